/*
 * Turns each row that fixtureRows has split into four fields into a named error. The first bad row
 * ends the reading, since garbled throws.
 */
#include "errorTexts.hpp"

#include "fixtureTable.hpp"

namespace {

const char kFixture[] = BANDTILE_FIXTURES_DIR "/matlab_errors.tsv";

[[noreturn]] void garbled(const std::string& line, const char* why) { garbledFixture(kFixture, line, why); }

/* the fixture's "\n" as the line break it stands for */
std::string unescaped(const std::string& text, const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            // Skips the n as well: the four characters a\nb come out as three.
            ++i;
        } else {
            // A doubled backslash or one ending the text lands here too, so no message can hold a
            // backslash.
            garbled(line, "a backslash not before n");
        }
    }
    return out;
}

}  // namespace

std::vector<NamedErrorText> fixtureErrorTexts() {
    std::vector<NamedErrorText> texts;
    for (const FixtureRow& row : fixtureRows(kFixture, 4)) {
        const std::vector<std::string>& f = row.fields;
        if (f[0].empty() || f[1].empty() || f[3].empty()) {
            garbled(row.line, "an empty field");
        }
        if (f[2] != "0" && f[2] != "1") {
            garbled(row.line, "a usage mark other than 0 or 1");
        }
        // The table has the usage mark before the message, ErrorText after it.
        texts.push_back({f[0], {f[1], unescaped(f[3], row.line), f[2] == "1"}});
    }
    return texts;
}
