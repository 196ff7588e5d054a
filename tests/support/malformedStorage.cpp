/*
 * Reads the table into StorageCase values and builds the matrix a valid row stands for. Reading
 * checks the syntax, the sizes and the number of column starts; decreasing starts or rows outside
 * the matrix pass through as the table gives them, whatever the outcome field says. matrixOf
 * therefore relies on the row's valid mark before it indexes anything.
 */
#include "malformedStorage.hpp"

#include "fixtureTable.hpp"

#include <stdexcept>

namespace {

const char kTable[] = BANDTILE_FIXTURES_DIR "/malformed_storage.tsv";

[[noreturn]] void garbled(const std::string& line, const char* why) { garbledFixture(kTable, line, why); }

std::int64_t integer(const std::string& text, const std::string& line) {
    std::size_t used = 0;
    std::int64_t v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (const std::exception&) {
        // Both text without a leading number and a number too large for stoll end here.
        garbled(line, "not an integer");
    }
    // stoll stops at the first character it cannot use: "3x" gives 3 with used at 1, short of the
    // size 2.
    if (used != text.size()) {
        garbled(line, "not an integer");
    }
    return v;
}

/* an empty field is an empty list */
std::vector<std::int64_t> integers(const std::string& field, const std::string& line) {
    std::vector<std::int64_t> list;
    if (!field.empty()) {
        // Empty parts are kept, so "1,,2" is refused by integer rather than read as two numbers.
        for (const std::string& part : splitFields(field, ',')) {
            list.push_back(integer(part, line));
        }
    }
    return list;
}

}  // namespace

std::vector<StorageCase> malformedStorageCases() {
    std::vector<StorageCase> cases;
    for (const FixtureRow& row : fixtureRows(kTable, 6)) {
        const std::string& line = row.line;
        const std::vector<std::string>& f = row.fields;
        StorageCase c;
        c.behaviour = f[0];
        c.rows = integer(f[1], line);
        c.cols = integer(f[2], line);
        c.starts = integers(f[3], line);
        c.indices = integers(f[4], line);
        if (f[5] != "valid" && f[5] != "malformed") {
            garbled(line, "an outcome neither valid nor malformed");
        }
        c.valid = f[5] == "valid";
        if (c.rows < 0 || c.cols < 0 || static_cast<std::int64_t>(c.starts.size()) != c.cols + 1) {
            garbled(line, "not cols + 1 column starts");
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::complex<double> storedValue(std::size_t q, bool complex) {
    const double v = static_cast<double>(q + 1);
    return {v, complex ? v / 2 : 0.0};
}

DenseMatrix matrixOf(const StorageCase& c, bool complex) {
    if (!c.valid) {
        throw std::invalid_argument("matrixOf: " + c.behaviour + " stands for no matrix");
    }
    DenseMatrix A(c.rows, c.cols);
    for (std::int64_t j = 0; j < c.cols; ++j) {
        // Indices from the last column start on are slack and never reached.
        for (std::int64_t e = c.starts[static_cast<std::size_t>(j)]; e < c.starts[static_cast<std::size_t>(j) + 1];
             ++e) {
            const std::int64_t i = c.indices[static_cast<std::size_t>(e)];
            const std::size_t at = A.at(i, j);
            // set overwrites, so the sum is formed first: positions 0 and 1 on one element give 1
            // + 2 = 3.
            A.set(i, j, (A.stored[at] ? A.values[at] : std::complex<double>()) + storedValue(static_cast<std::size_t>(e), complex));
        }
    }
    return A;
}
