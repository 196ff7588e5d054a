#include "strip2BandedSparse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

/* The strip as B's writer reads it: each column's entries sorted by row, so
   the entries of block rows t .. u-1 of column j are one contiguous range,
   from start(j, t) to start(j, u). Values are split into real and imaginary
   parts, so a real B reads 8 bytes per entry instead of 16. */
struct StripRuns {
    int blockRows;                  /* 2K + 1 */
    std::vector<int> starts;        /* per column, blockRows + 1 positions into rows and values */
    std::vector<int> rows;          /* strip row of each entry, in storage order */
    std::vector<double> re, im;     /* im only when B is complex */
    std::vector<std::int64_t> perBlockRow;  /* entries of each block row, all columns */

    int start(int j, int t) const {
        return starts[static_cast<std::size_t>(j) * static_cast<std::size_t>(blockRows + 1) +
                      static_cast<std::size_t>(t)];
    }
};

StripRuns runsOf(const ComplexSparse& S, int M, int K, bool isComplex) {
    StripRuns runs;
    runs.blockRows = 2 * K + 1;
    const int T = runs.blockRows;
    const std::size_t stored = static_cast<std::size_t>(S.nonZeros());
    runs.starts.resize(static_cast<std::size_t>(M) * static_cast<std::size_t>(T + 1));
    runs.rows.reserve(stored);
    runs.re.reserve(stored);
    if (isComplex) {
        runs.im.reserve(stored);
    }
    runs.perBlockRow.assign(static_cast<std::size_t>(T), 0);

    std::size_t s = 0;
    for (int j = 0; j < M; ++j) {
        int t = 0;
        for (ComplexSparse::InnerIterator it(S, j); it; ++it) {
            const int I = static_cast<int>(it.row());
            /* block rows up to I's start here */
            while (std::int64_t{t} * M <= I) {
                runs.starts[s++] = static_cast<int>(runs.rows.size());
                ++t;
            }
            ++runs.perBlockRow[static_cast<std::size_t>(t - 1)];
            runs.rows.push_back(I);
            runs.re.push_back(it.value().real());
            if (isComplex) {
                runs.im.push_back(it.value().imag());
            }
        }
        for (; t <= T; ++t) {
            runs.starts[s++] = static_cast<int>(runs.rows.size());
        }
    }
    return runs;
}

/* Block rows of the strip that block column c of B receives: first .. last-1. */
struct Window {
    int first;
    int last;
};

Window windowOf(int c, int K, int L) {
    return {std::max(K - c, 0), std::min(2 * K + 1, L + K - c)};
}

/* ir[q] = rows[q] + shift for count entries: strip rows moved to B's rows */
void shiftRows(mwIndex* ir, const int* rows, std::size_t count, std::int64_t shift) {
    for (std::size_t q = 0; q < count; ++q) {
        ir[q] = static_cast<mwIndex>(std::int64_t{rows[q]} + shift);
    }
}

}  // namespace

mxArray* strip2BandedSparse(const ComplexSparse& S, int M, int K, int n, bool isComplex) {
    eigen_assert(M >= 1 && K >= 0 && n >= 0 && n <= (std::int64_t{2147483647} - 1) / 4);
    eigen_assert(S.rows() == (2 * K + 1) * M && S.cols() == M);

    const int L = 4 * n + 1;
    const std::int64_t D = std::int64_t{L} * M;
    const StripRuns runs = runsOf(S, M, K, isComplex);

    /* exact number of entries B receives, so the capacity is never oversized */
    std::uint64_t entries = 0;
    for (int c = 0; c < L; ++c) {
        const Window w = windowOf(c, K, L);
        for (int t = w.first; t < w.last; ++t) {
            entries += static_cast<std::uint64_t>(runs.perBlockRow[static_cast<std::size_t>(t)]);
        }
    }

    mxArray* B = mxCreateSparse(static_cast<mwSize>(D), static_cast<mwSize>(D),
                                static_cast<mwSize>(entries), isComplex ? mxCOMPLEX : mxREAL);
    double* pr = mxGetPr(B);
    double* pi = isComplex ? mxGetPi(B) : nullptr;
    mwIndex* ir = mxGetIr(B);
    mwIndex* jc = mxGetJc(B);

    const int T = runs.blockRows;
    const std::size_t stored = runs.rows.size();
    std::uint64_t e = 0;
    std::int64_t col = 0;
    jc[0] = 0;
    for (int c = 0; c < L; ++c) {
        const Window w = windowOf(c, K, L);
        const std::int64_t shift = std::int64_t{M} * (c - K);
        if (w.first == 0 && w.last == T) {
            /* the whole strip: its columns, one after another, are one run */
            std::copy_n(runs.re.data(), stored, pr + e);
            if (pi != nullptr) {
                std::copy_n(runs.im.data(), stored, pi + e);
            }
            shiftRows(ir + e, runs.rows.data(), stored, shift);
            for (int j = 0; j < M; ++j) {
                jc[++col] = static_cast<mwIndex>(e + static_cast<std::uint64_t>(runs.start(j, T)));
            }
            e += stored;
            continue;
        }
        /* near the corners of B: a run per strip column, clipped to the window */
        for (int j = 0; j < M; ++j) {
            const int from = runs.start(j, w.first);
            const std::size_t count = static_cast<std::size_t>(runs.start(j, w.last) - from);
            std::copy_n(runs.re.data() + from, count, pr + e);
            if (pi != nullptr) {
                std::copy_n(runs.im.data() + from, count, pi + e);
            }
            shiftRows(ir + e, runs.rows.data() + from, count, shift);
            e += count;
            jc[++col] = static_cast<mwIndex>(e);
        }
    }
    return B;
}
