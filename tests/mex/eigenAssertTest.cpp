#include "ComplexSparse.hpp"

#include <gtest/gtest.h>

#include <string>

/* Built like the module (Release builds included): a failed check of the
   matrix library throws, naming the condition, instead of aborting. */
TEST(LibraryAssertions, ThrowALogicErrorInEveryBuildType) {
    ComplexSparse S(2, 2);
    try {
        S.insert(5, 0) = 1.0;
        ADD_FAILURE() << "an out-of-range insert was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Eigen assertion failed: ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("row"), std::string::npos) << e.what();
    }
}
