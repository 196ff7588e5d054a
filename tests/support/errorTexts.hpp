#ifndef BANDTILE_TEST_ERROR_TEXTS_HPP
#define BANDTILE_TEST_ERROR_TEXTS_HPP

// The MATLAB and Octave errors as their users read them. The exact texts are
// written once, in fixtures/matlab_errors.tsv, and checked against the error
// table by one test (call/errorTableTest.cpp); every other test takes its
// expected errors from the table itself (tableError.hpp), so that a text is
// never retyped.

#include <string>
#include <vector>

/* An error as raised: identifier, whole message, usage text printed first. */
struct ErrorText {
    std::string identifier, message;
    bool usageFirst = false;
};

/* One line of the fixture: its name, and the error. */
struct NamedErrorText {
    std::string name;
    ErrorText error;
};

/* Every line of fixtures/matlab_errors.tsv, in its order. Throws
   std::runtime_error when the file cannot be read or a line is not a row, so
   that no test passes on an empty or garbled fixture. */
std::vector<NamedErrorText> fixtureErrorTexts();

#endif
