#ifndef BANDTILE_SUBBLOCKS_2_STRIP_HPP
#define BANDTILE_SUBBLOCKS_2_STRIP_HPP

#include "ComplexSparse.hpp"

/* The block strip of A: the (2K+1)M x M matrix [A_{K}; A_{K-1}; ...; A_{-K}],
   where A = [A_{-p} ... A_{p}] has M x M blocks and 0 <= K <= p. Stored
   entries (zeros too) are kept, rows strictly increase within each column,
   and the result is compressed. Throws std::bad_alloc when memory runs out. */
ComplexSparse subblocks2Strip(const ComplexSparse& A, int M, int p, int K);

#endif
