#ifndef BANDTILE_TEST_FIXTURE_TABLE_HPP
#define BANDTILE_TEST_FIXTURE_TABLE_HPP

// The one reader of the fixtures' tables (fixtures/*.tsv): a row a line,
// tab-separated fields, empty lines and lines from '#' on skipped.

#include <cstddef>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

/* A row: its line as written, for a message, and its fields. */
struct FixtureRow {
    std::string line;
    std::vector<std::string> fields;
};

/* what a table's reader throws for a row it cannot take */
[[noreturn]] inline void garbledFixture(const std::string& path, const std::string& line, const char* why) {
    throw std::runtime_error(path + ": " + why + " in \"" + line + "\"");
}

/* a text split at `separator`, empty fields kept */
inline std::vector<std::string> splitFields(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

/* Every row of the table at `path`, in its order, each of `fields` fields.
   Throws std::runtime_error when the file cannot be read, a row has another
   count of fields or there is no row, so that no test passes on an empty or
   garbled table. */
inline std::vector<FixtureRow> fixtureRows(const std::string& path, std::size_t fields) {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<FixtureRow> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        rows.push_back({line, splitFields(line, '\t')});
        if (rows.back().fields.size() != fields) {
            garbledFixture(path, line, ("not " + std::to_string(fields) + " fields").c_str());
        }
    }
    if (rows.empty()) {
        throw std::runtime_error(path + " holds no row");
    }
    return rows;
}

#endif
