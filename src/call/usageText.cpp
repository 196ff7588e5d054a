/*
 * Keeps the help text as one constant character array in static storage and hands out a pointer to
 * its start. Nothing is built or formatted at run time, so fetching the text allocates nothing and
 * cannot fail.
 */
#include "call/usageText.hpp"

namespace bandtile {

namespace {

// The adjacent literals join into one string, so each piece must carry its own \n or two lines run
// together. The size rule for A is also worded in the ADimension row of the error table; change
// both together. As an example of the rules, a 2 x 6 A gives p = 1, since 6 = (1 + 2*1) * 2; k = 3
// is then cut to K = min(1, 3) = 1, and n = 2 gives 4*2+1 = 9 block rows, so B is 18 x 18.
constexpr char kUsageText[] =
    "\n"
    "help for MEX function 'bandtile':\n"
    "\n"
    "Usage:\n"
    "  B = bandtile( A, n, k )\n"
    "\n"
    "Input:\n"
    "\n"
    "  A: double, [M x N], real/complex, full/sparse.\n"
    "    The size [M x N] of the input matrix must obey: N = (1 + 2*p) * M\n"
    "    for some p in {0,1,2,...}. Hence, we may picture A as:\n"
    "\n"
    "      [ A_{-p}  A_{-p+1}  ...  A_{0}  ...  A_{p-1}  A_{p} ],\n"
    "\n"
    "    where A_{i} has size [M x M] for i in {-p, ..., p}.\n"
    "\n"
    "  n: double, [1 x 1], non-negative integer.\n"
    "    Number of copies of (subblocks of) A to make in B is\n"
    "    given by 4*n+1, see illustration of B below.\n"
    "\n"
    "  k: double, [1 x 1], non-negative integer.\n"
    "    Index of the subblocks of A to copy, i.e. copy\n"
    "\n"
    "      [ A_{-K} ... A_{0] ... A_{K} ],\n"
    "\n"
    "    where K = min( p, k ).\n"
    "\n"
    "Output:\n"
    "\n"
    "  B: double, [ M*(4*n+1) x  M*(4*n+1)], real/complex, sparse.\n"
    "    The output matrix contains copies of (subblocks of) the input\n"
    "    matrix. The structure/pattern of the output matrix is:\n"
    "\n"
    "      [  A_{ 0 }  A_{ 1  }    .     A_{ K }     0        .        .     ]  <1>\n"
    "      [  A_{-1 }  A_{ 0  }    .     A_{K-1}  A_{ K }     0        .     ]  <2>\n"
    "      [     .        .        .        .        .        .        .     ]\n"
    "      [  A_{-K }  A_{-K+1}    .        .        .        .        .     ]\n"
    "      [     0        .        .        .        .        .        .     ]\n"
    "      [     .        .        .        .        .        .        .     ]\n"
    "      [     .        .        .        .        .        .        0     ]\n"
    "      [     .        .        .        .        .     A_{K-1}  A_{ K }  ]\n"
    "      [     .        .        .        .        .        .        .     ]\n"
    "      [     .        0     A_{-K }  A_{-K+1}    .     A_{ 0 }  A_{ 1 }  ]  <4*n>\n"
    "      [     .        .        0     A_{-K  }    .     A_{-1 }  A_{ 0 }  ]  <4*n+1>\n"
    "\n"
    "           <1>      <2>                                <4*n>   <4*n+1>\n"
    "\n"
    "Authors:\n"
    "  bandtile maintainers (maintainers@bandtile.example)\n"
    "  bandtile contributors (contributors@bandtile.example)\n"
    "\n";

}  // namespace

// The pointer stays valid for as long as the module is loaded, and the caller must not free it.
const char* usageText() { return kUsageText; }

}  // namespace bandtile
