#include "testHost.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

/* The 45-line block of the help text, kept as a file beside the tests. */
std::vector<std::string> helpBlock() {
    std::ifstream in(BANDTILE_FIXTURES_DIR "/usage_block.txt");
    std::stringstream text;
    text << in.rdbuf();
    return linesOf(text.str());
}

}  // namespace

TEST(UsageText, NoInputCallPrintsTheWholeTextOnce) {
    const auto result = testhost::call(0, {});
    ASSERT_FALSE(result.raised);
    const std::string& text = result.printed;

    const std::vector<std::string> block = helpBlock();
    ASSERT_EQ(block.size(), 45u);
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    EXPECT_EQ(lines[0], "");
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(lines[1 + i], block[i]) << "line " << 2 + i;
    }
    EXPECT_EQ(lines[46], "");
    EXPECT_EQ(lines[47], "Authors:");
    const std::regex author(R"(  \S(.*\S)? \([^()\s]+@[^()\s]+\))");
    EXPECT_TRUE(std::regex_match(lines[48], author)) << lines[48];
    EXPECT_TRUE(std::regex_match(lines[49], author)) << lines[49];
    EXPECT_EQ(lines[50], "");

    EXPECT_EQ(text.find_first_of("\t\r%"), std::string::npos);
    EXPECT_EQ(text.find(" \n"), std::string::npos);
}

TEST(UsageText, NoInputCallAnswersEveryRequestedOutputWithAnEmptyRealDouble) {
    const long before = testhost::liveArrays();
    for (const int nlhs : {0, 1, 3}) {
        auto result = testhost::call(nlhs, {});
        EXPECT_FALSE(result.raised);
        EXPECT_FALSE(result.printed.empty());
        for (int i = 0; i < nlhs; ++i) {
            ASSERT_NE(result.outputs[i], nullptr) << i;
            const auto out = testhost::readSparse(result.outputs[i].get());
            EXPECT_TRUE(out.isDouble);
            EXPECT_FALSE(out.isSparse);
            EXPECT_FALSE(out.isComplex);
            EXPECT_EQ(out.rows, 0u);
            EXPECT_EQ(out.cols, 0u);
        }
        if (nlhs == 0) {
            EXPECT_EQ(result.outputs[0], nullptr);
        }
    }
    EXPECT_EQ(testhost::liveArrays(), before);
}
