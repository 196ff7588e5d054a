#ifndef BANDTILE_BAND_PRODUCT_HPP
#define BANDTILE_BAND_PRODUCT_HPP

// Y = op(B) X + beta Y for B = bandtile(A, n, k), from A alone: B is never
// stored. Block row r of B X is the sum over |d| <= K, 0 <= r + d < L, of
// A_d times block row r + d of X; only A's 2K+1 central blocks (copied
// once), X and Y are touched.

#include "bandtile/Geometry.hpp"
#include "bandtile/Layout.hpp"
#include "bandtile/MatrixView.hpp"
#include "bandtile/SortedCopy.hpp"
#include "bandtile/storageCheck.hpp"
#include "bandtile/detail/productBlocks.hpp"
#include "bandtile/detail/productKernels.hpp"
#include "bandtile/detail/productPanels.hpp"
#include "bandtile/detail/productTeam.hpp"
#include "bandtile/detail/runInParallel.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace bandtile {

/* op(B) in a product: B itself, its transpose, its conjugate transpose */
enum class Op { Plain, Transpose, Adjoint };

/* A dense column-major panel (X or Y): element (i, j) at values position
   i + j * ld, ld >= rows (ld may be anything >= 1 when cols <= 1). Real,
   split or interleaved complex, as ValuesIn/ValuesOut (MatrixView.hpp). */
template <typename Real>
struct PanelIn {
    ValuesIn<Real> values;
    std::int64_t rows = 0, cols = 0, ld = 0;
};
template <typename Real>
struct PanelOut {
    ValuesOut<Real> values;
    std::int64_t rows = 0, cols = 0, ld = 0;
};

/* The rows of X beyond a range `rows` of B's rows that op(B)'s rows `rows`
   read: `before` = [max(0, (rows.first/M - K) M), rows.first), `after` =
   [rows.last, min(D, (ceil(rows.last/M) + K) M)) — a rank's halo. */
struct Halo {
    Range before, after;
};

/* The product with B = bandtile(A, n, k), B never stored.

   Sums: entry (i, j) of op(B) X + beta Y, i in block row r = i / M at row
   ii = i % M, is one running sum in Real. It starts from beta Y(i, j)
   (from +0 when beta == 0, and Y is not read) and adds, for d = -K .. K in
   increasing order (only 0 <= r + d < L), the terms of row ii of op(A_d)
   times block row r + d of X, over the block's columns jj = 0 .. M-1 in
   increasing order (a sparse block: its stored entries, columns
   increasing; an empty one: none). A complex term adds re(a) re(x), then
   -im(a) im(x) to the real part, and im(a) re(x), then re(a) im(x) to the
   imaginary part; a term with one real factor adds only its products.
   Every kernel (the plain loop, the tiled GEMM, the real 2M x 2M form of a
   complex block on interleaved values) keeps that order, and adds each
   term a b with one rounding where the build has a fused multiply-add
   (every term of every kernel fused, written out rather than left to the
   compiler) and two where it has none: so an entry's bits do not depend on
   which kernel or tile computes it, nor on how rows are split among
   threads. The same bits for any thread count, and a range's rows are
   the whole product's, bit for bit.
   op(A_d) is A_d (Plain), A_{-d} transposed (Transpose) or conjugated too
   (Adjoint). NaN and Inf propagate as that arithmetic gives; a compressed
   A's block held dense (by cost) multiplies its absent entries as zeros.

   Cost: O(D cols (2K+1) M) operations for a full A (fewer for sparse
   blocks) on `threads` threads; X is read and Y written once, with A's
   copy and the kernels' strips (about 3 (2K+1) M^2 values for a real A,
   20 (2K+1) M^2 for a complex one) in cache. The kernels vectorise for the instruction set
   the including code is built for (-march=native pays for M >= 16). */
template <typename Real>
class BandProduct {
    static_assert(std::is_same_v<Real, float> || std::is_same_v<Real, double>, "Real is float or double");

public:
    /* From any view the core reads (full or compressed, real or complex; a
       compressed A unsorted or with duplicates is summed as elsewhere),
       checked as bandedSparse checks A, n, k (std::invalid_argument,
       std::overflow_error). Holds its own copy of A's 2K+1 central blocks
       (dense, or sparse where that is cheaper): A may go after. O(A's
       central entries) time; holds at most T M^2 values (full A) or 3x
       A's central entries (compressed). */
    template <typename AIndex>
    BandProduct(const MatrixView<Real, AIndex>& A, std::int64_t n, std::int64_t k)
        : g_(bandGeometryOf(A.rows, A.cols, n, k)) {
        const Storage storage = inspectColumns(A, g_);
        if (storage == Storage::Malformed) {
            throw std::invalid_argument("bandtile: A's column starts or row indices are out of range");
        }
        if (storage == Storage::Unsorted) {
            /* the copy reads every column: all of them must be in range */
            if (inspectColumns(A) == Storage::Malformed) {
                throw std::invalid_argument("bandtile: A's column starts or row indices are out of range");
            }
            SortedCopy<Real> copy;
            copyBlocks(copy.make(A, A.isComplex()));
        } else {
            copyBlocks(A);
        }
        makeStrips();
    }

    const Geometry& geometry() const { return g_; }
    bool isComplex() const { return b_.complex; }

    Halo haloOf(Range rows) const {
        checkRange(rows);
        const std::int64_t M = g_.M;
        const std::int64_t lowBlock = std::max<std::int64_t>(0, rows.first / M - g_.K);
        const std::int64_t highBlock = std::min<std::int64_t>(g_.L, ceilDivide(rows.last, M) + g_.K);
        return {{lowBlock * M, rows.first}, {rows.last, std::max(rows.last, highBlock * M)}};
    }

    /* Y = op(B) X + beta Y over all of B: X and Y have D rows and the same
       column count (any, 0 too). Y must be complex where A or X is (X may
       be real with a complex A and the other way round). beta == 0: Y is
       not read (NaN there does not propagate), as BLAS. The same bits for
       any thread count. Refused (std::invalid_argument): shapes that do not
       match B, ld < rows, a Y lacking the imaginary part it needs, X and Y
       overlapping in memory; std::overflow_error for a panel whose extent
       passes 64 bits. threads: how many to run on (0 or 1: the calling
       thread alone, as the fill's). Nothing is written before every check
       has passed. */
    void apply(Op op, const PanelIn<Real>& X, const PanelOut<Real>& Y, Real beta = 0, int threads = 1) const {
        const Range all{0, g_.D};
        const PanelIn<Real> none{X.values, 0, X.cols, 1};
        detail::checkPanel(X, "X", g_.D, "B's order");
        applyChecked(op, all, none, X, none, Y, beta, threads, true);
    }

    /* The same for B's rows `rows` only (a rank's share): X holds those rows
       of X, `before` and `after` the halo rows haloOf(rows) (their rows
       equal to the halo ranges' sizes; either may have 0 rows), Y holds
       rows.size() rows. */
    void apply(Op op, Range rows, const PanelIn<Real>& before, const PanelIn<Real>& X, const PanelIn<Real>& after,
               const PanelOut<Real>& Y, Real beta = 0, int threads = 1) const {
        const Halo h = haloOf(rows);
        detail::checkPanel(X, "X", rows.size(), "the range's rows");
        detail::checkPanel(before, "the halo before", h.before.size(), "the halo's rows");
        detail::checkPanel(after, "the halo after", h.after.size(), "the halo's rows");
        applyChecked(op, rows, before, X, after, Y, beta, threads, false);
    }

    /* B's diagonal entries of rows `rows` (op-independent but for Adjoint,
       whose diagonal is the conjugate: pass op), rows.size() values to d.
       d needs an imaginary part when A is complex (std::invalid_argument
       otherwise); a complex d from a real A gets imaginary parts 0. */
    void diagonal(Op op, Range rows, const ValuesOut<Real>& d) const {
        checkRange(rows);
        if (rows.size() > 0 && d.re == nullptr) {
            throw std::invalid_argument("bandtile: the diagonal's target has no values");
        }
        if (rows.size() > 0 && b_.complex && d.im == nullptr) {
            throw std::invalid_argument("bandtile: the diagonal of a complex A needs an imaginary part");
        }
        const std::int64_t M = g_.M;
        for (std::int64_t i = rows.first; i < rows.last; ++i) {
            const std::int64_t ii = i % M;
            Real re = 0, im = 0;
            diagonalOf(ii, re, im);
            const std::ptrdiff_t q = static_cast<std::ptrdiff_t>(i - rows.first) * d.step;
            d.re[q] = re;
            if (d.im != nullptr) {
                d.im[q] = op == Op::Adjoint ? -im : im;
            }
        }
    }

private:
    Geometry g_;
    detail::ProductBlocks<Real> b_;
    std::vector<detail::ProductStrips<Real>> strips_;  /* by op, when every block is dense */
    std::vector<detail::Stencil<Real>> stencils_;     /* by op, when some block is not */
    detail::TeamHolder team_;                          /* threads kept from call to call */

    template <typename AIndex>
    void copyBlocks(const MatrixView<Real, AIndex>& A) {
        b_.M = g_.M;
        b_.K = g_.K;
        b_.T = g_.T;
        b_.complex = A.isComplex();
        b_.form.assign(static_cast<std::size_t>(g_.T), detail::StoredForm::Empty);
        b_.denseAt.assign(static_cast<std::size_t>(g_.T), 0);
        if (A.compressed()) {
            detail::copyCompressedBlocks(A, g_, b_.complex, b_);
        } else {
            if (A.values.re == nullptr) {
                throw std::invalid_argument("bandtile: A has entries but no values");
            }
            detail::copyFullBlocks(A, g_, b_.complex, b_);
        }
    }

    void checkRange(Range rows) const {
        if (rows.first < 0 || rows.first > rows.last || rows.last > g_.D) {
            throw std::invalid_argument("bandtile: rows " + std::to_string(rows.first) + " .. " +
                                        std::to_string(rows.last) + " are not a range of B's " +
                                        std::to_string(g_.D) + " rows");
        }
    }

    void diagonalOf(std::int64_t ii, Real& re, Real& im) const {
        const std::size_t t = static_cast<std::size_t>(g_.K);
        switch (b_.form[t]) {
        case detail::StoredForm::Empty:
            return;
        case detail::StoredForm::Dense: {
            const std::size_t at = static_cast<std::size_t>(b_.denseAt[t] + ii + ii * g_.M);
            re = b_.re[at];
            im = b_.complex ? b_.im[at] : Real(0);
            return;
        }
        case detail::StoredForm::Sparse: {
            const detail::SparseBlock<Real>& s = b_.byColumns[t];
            for (std::int64_t e = s.starts[static_cast<std::size_t>(ii)]; e < s.starts[static_cast<std::size_t>(ii) + 1]; ++e) {
                if (s.minors[static_cast<std::size_t>(e)] == ii) {
                    re = s.re[static_cast<std::size_t>(e)];
                    im = b_.complex ? s.im[static_cast<std::size_t>(e)] : Real(0);
                }
            }
            return;
        }
        }
    }

    void applyChecked(Op op, Range rows, const PanelIn<Real>& before, const PanelIn<Real>& X,
                      const PanelIn<Real>& after, const PanelOut<Real>& Y, Real beta, int threads,
                      bool whole) const {
        const std::int64_t cols = X.cols;
        detail::checkPanel(Y, rows.size(), whole ? "B's order" : "the range's rows");
        if (Y.cols != cols || before.cols != cols || after.cols != cols) {
            throw std::invalid_argument("bandtile: X, its halo and Y must have the same number of columns (Y has " +
                                        std::to_string(Y.cols) + ", X " + std::to_string(cols) + ")");
        }
        const detail::Source<Real> source{before, X, after, haloOf(rows).before.first, rows.first, rows.last};
        if ((b_.complex || source.complex()) && Y.rows > 0 && cols > 0 && Y.values.im == nullptr) {
            throw std::invalid_argument("bandtile: Y needs an imaginary part: A or X is complex");
        }
        for (const PanelIn<Real>* in : {&before, &X, &after}) {
            if (detail::overlaps(*in, Y)) {
                throw std::invalid_argument("bandtile: X and Y overlap in memory");
            }
        }
        if (rows.size() == 0 || cols == 0) {
            return;
        }
        /* parts of whole block rows (but at the range's ends), fixed by the
           thread count alone (a few a thread, so that one slow to start
           leaves its share to the others); each entry's sum does not
           depend on them */
        const std::int64_t M = g_.M;
        const std::int64_t firstBlock = rows.first / M, endBlock = ceilDivide(rows.last, M);
        const std::int64_t blocks = endBlock - firstBlock;
        const std::int64_t wanted = std::min<std::int64_t>(std::max(threads, 1), blocks);
        const std::int64_t parts = wanted == 1 ? 1 : std::min(wanted * detail::kPartsPerThread, blocks);
        const std::int64_t each = blocks / parts, extra = blocks % parts;
        const auto part = [&](std::size_t i) {
            const std::int64_t s = static_cast<std::int64_t>(i);
            const std::int64_t b0 = firstBlock + s * each + std::min(s, extra);
            const std::int64_t b1 = b0 + each + (s < extra ? 1 : 0);
            const Range share{std::max(rows.first, b0 * M), std::min(rows.last, b1 * M)};
            for (std::int64_t j = 0; j < cols; ++j) {
                productColumn(op, source, share, rows.first, Y, beta, j);
            }
        };
        if (parts == 1) {
            part(0);
            return;
        }
        const std::function<void(std::size_t)> work = part;
        const auto count = static_cast<std::size_t>(parts), on = static_cast<std::size_t>(wanted);
        team_.run(count, on, work, [&] { detail::runInParallel(count, on, work); });
    }

    /* Rows `share` of column j of op(B) X: the interior block rows whose
       window of X lies in X's own rows by the real kernels, in chunks that
       keep a chunk's window in cache across the kernels' passes; the rest
       entry by entry. */
    void productColumn(Op op, const detail::Source<Real>& x, Range share, std::int64_t yFirst,
                       const PanelOut<Real>& Y, Real beta, std::int64_t j) const {
        const std::int64_t M = g_.M, K = g_.K;
        std::int64_t fa = 0, fb = 0;  /* interior block rows */
        const detail::ProductStrips<Real>* strips = strips_.empty() ? nullptr : &strips_[stripOf(op)];
        const bool complexX = x.complex();
        const PanelIn<Real>& X = x.mid;
        const bool hat = b_.complex && complexX;
        const bool interleaved = X.values.step == 2 && X.values.im == X.values.re + 1 && Y.values.step == 2 &&
                                 Y.values.im == Y.values.re + 1;
        /* the window of block row r, rows (r - K) M .. (r + K + 1) M, within X's rows and B's */
        fa = std::max({ceilDivide(share.first, M), K, ceilDivide(x.first, M) + K});
        fb = std::min({share.last / M, g_.L - K, x.last / M - K});
        if (fa >= fb) {
            productRows(op, x, share, yFirst, Y, beta, j);
            return;
        }
        productRows(op, x, Range{share.first, fa * M}, yFirst, Y, beta, j);
        productRows(op, x, Range{fb * M, share.last}, yFirst, Y, beta, j);
        if (strips == nullptr) {
            stencilRows(op, X, x.first, complexX, Range{fa, fb}, yFirst, Y, beta, j);
            return;
        }
        if (hat && !interleaved) {
            /* X's own rows read where they lie, without asking which part holds them */
            const detail::Direct<Real> direct{X.values.re, X.values.im, x.first, X.values.step, X.ld, complexX};
            productRows(op, direct, Range{fa * M, fb * M}, yFirst, Y, beta, j);
            return;
        }
        const std::ptrdiff_t xstep = X.values.step, ystep = Y.values.step;
        const auto xAt = [&](const Real* base, std::int64_t row) {
            return base + static_cast<std::ptrdiff_t>(row - x.first + j * X.ld) * xstep;
        };
        const auto yAt = [&](Real* base, std::int64_t row) {
            return base + static_cast<std::ptrdiff_t>(row - yFirst + j * Y.ld) * ystep;
        };
        const std::int64_t chunk = std::max<std::int64_t>(1, detail::kChunkValues / (M * (hat ? 2 : 1)));
        for (std::int64_t c0 = fa; c0 < fb; c0 += chunk) {
            const std::int64_t n = std::min(chunk, fb - c0);
            const std::int64_t xRow = (c0 - K) * M, yRow = c0 * M;
            if (hat) {
                detail::denseRun(strips->hat, {xAt(X.values.re, xRow), 1, yAt(Y.values.re, yRow), 1, n, beta});
                continue;
            }
            const detail::RealStrip<Real>& real = b_.complex ? strips->re : strips->real;
            detail::denseRun(real, {xAt(X.values.re, xRow), xstep, yAt(Y.values.re, yRow), ystep, n, beta});
            if (Y.values.im == nullptr) {
                continue;
            }
            if (b_.complex) {
                detail::denseRun(strips->im, {xAt(X.values.re, xRow), xstep, yAt(Y.values.im, yRow), ystep, n, beta});
            } else if (complexX) {
                detail::denseRun(strips->real, {xAt(X.values.im, xRow), xstep, yAt(Y.values.im, yRow), ystep, n, beta});
            } else {
                Real* yi = yAt(Y.values.im, yRow);
                for (std::int64_t q = 0; q < n * M; ++q) {
                    yi[q * ystep] = beta != Real(0) ? beta * yi[q * ystep] : Real(0);
                }
            }
        }
    }

    std::size_t stripOf(Op op) const {
        if (!b_.complex) {
            return op == Op::Plain ? 0 : 1;
        }
        return op == Op::Plain ? 0 : op == Op::Transpose ? 1 : 2;
    }

    /* op(A_d)(i, jj), d = t - K, from a dense block */
    void opEntry(Op op, std::int64_t t, std::int64_t i, std::int64_t jj, Real& re, Real& im) const {
        const bool transposed = op != Op::Plain;
        const std::size_t ts = static_cast<std::size_t>(transposed ? g_.T - 1 - t : t);
        const std::size_t at =
            static_cast<std::size_t>(b_.denseAt[ts] + (transposed ? jj + i * g_.M : i + jj * g_.M));
        re = b_.re[at];
        im = b_.complex ? (op == Op::Adjoint ? -b_.im[at] : b_.im[at]) : Real(0);
    }

    /* Interior block rows `blocks` of column j over the stencils: each row
       ii of a block row a list of (offset from the block row's first row
       of X, value), in the order of the sum, A's every stored block merged. */
    void stencilRows(Op op, const PanelIn<Real>& X, std::int64_t xFirst, bool complexX, Range blocks,
                     std::int64_t yFirst, const PanelOut<Real>& Y, Real beta, std::int64_t j) const {
        const detail::Stencil<Real>& st = stencils_[stripOf(op)];
        const std::int64_t M = g_.M;
        const std::ptrdiff_t xs = X.values.step, ys = Y.values.step;
        const Real* xr = X.values.re + static_cast<std::ptrdiff_t>(j * X.ld - xFirst) * xs;
        const Real* xi = complexX ? X.values.im + static_cast<std::ptrdiff_t>(j * X.ld - xFirst) * xs : nullptr;
        Real* yr = Y.values.re + static_cast<std::ptrdiff_t>(j * Y.ld - yFirst) * ys;
        Real* yi = Y.values.im != nullptr ? Y.values.im + static_cast<std::ptrdiff_t>(j * Y.ld - yFirst) * ys : nullptr;
        const std::int64_t* starts = st.starts.data();
        const std::int64_t* offsets = st.offsets.data();
        const Real* are = st.re.data();
        const Real* aim = st.im.data();
        const bool complexA = b_.complex;
        for (std::int64_t r = blocks.first; r < blocks.last; ++r) {
            const std::int64_t base = r * M;
            for (std::int64_t ii = 0; ii < M; ++ii) {
                const std::ptrdiff_t q = static_cast<std::ptrdiff_t>(base + ii) * ys;
                Real sr = beta != Real(0) ? beta * yr[q] : Real(0);
                Real si = beta != Real(0) && yi != nullptr ? beta * yi[q] : Real(0);
                const std::int64_t e0 = starts[ii], e1 = starts[ii + 1];
                if (!complexA && !complexX) {
                    for (std::int64_t e = e0; e < e1; ++e) {
                        sr = detail::termOf(are[e], xr[(base + offsets[e]) * xs], sr);
                    }
                } else {
                    for (std::int64_t e = e0; e < e1; ++e) {
                        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(base + offsets[e]) * xs;
                        const Real ar = are[e], vr = xr[at];
                        if (complexX) {
                            const Real vi = xi[at];
                            sr = detail::termOf(ar, vr, sr);
                            if (complexA) {
                                const Real ai = aim[e];
                                sr = detail::termOf(-ai, vi, sr);
                                si = detail::termOf(ai, vr, si);
                            }
                            si = detail::termOf(ar, vi, si);
                        } else {
                            sr = detail::termOf(ar, vr, sr);
                            si = detail::termOf(aim[e], vr, si);
                        }
                    }
                }
                yr[q] = sr;
                if (yi != nullptr) {
                    yi[q] = si;
                }
            }
        }
    }

    /* the stencils of every op, when some block is not dense */
    void makeStencils() {
        const std::int64_t M = g_.M, K = g_.K;
        const Op ops[] = {Op::Plain, Op::Transpose, Op::Adjoint};
        stencils_.resize(b_.complex ? 3 : 2);
        for (std::size_t s = 0; s < stencils_.size(); ++s) {
            const Op op = ops[s];
            const bool transposed = op != Op::Plain;
            detail::Stencil<Real>& st = stencils_[s];
            st.starts.assign(static_cast<std::size_t>(M) + 1, 0);
            for (std::int64_t ii = 0; ii < M; ++ii) {
                for (std::int64_t t = 0; t < g_.T; ++t) {
                    const std::size_t ts = static_cast<std::size_t>(transposed ? g_.T - 1 - t : t);
                    const std::int64_t offset = (t - K) * M;
                    const auto add = [&](std::int64_t jj, Real re, Real im) {
                        st.offsets.push_back(offset + jj);
                        st.re.push_back(re);
                        if (b_.complex) {
                            st.im.push_back(im);
                        }
                    };
                    if (b_.form[ts] == detail::StoredForm::Dense) {
                        for (std::int64_t jj = 0; jj < M; ++jj) {
                            Real re = 0, im = 0;
                            opEntry(op, t, ii, jj, re, im);  /* conjugated for Adjoint */
                            add(jj, re, im);
                        }
                    } else if (b_.form[ts] == detail::StoredForm::Sparse) {
                        const detail::SparseBlock<Real>& sb = transposed ? b_.byColumns[ts] : b_.byRows[ts];
                        for (std::int64_t e = sb.starts[static_cast<std::size_t>(ii)];
                             e < sb.starts[static_cast<std::size_t>(ii) + 1]; ++e) {
                            const std::size_t es = static_cast<std::size_t>(e);
                            const Real im = b_.complex ? sb.im[es] : Real(0);
                            add(sb.minors[es], sb.re[es], op == Op::Adjoint ? -im : im);
                        }
                    }
                }
                st.starts[static_cast<std::size_t>(ii) + 1] = static_cast<std::int64_t>(st.offsets.size());
            }
        }
    }

    /* the real strips of every op, when every block is dense; else the stencils */
    void makeStrips() {
        for (const detail::StoredForm f : b_.form) {
            if (f != detail::StoredForm::Dense) {
                makeStencils();
                return;
            }
        }
        const std::int64_t M = g_.M, T = g_.T;
        const Op ops[] = {Op::Plain, Op::Transpose, Op::Adjoint};
        strips_.resize(b_.complex ? 3 : 2);
        for (std::size_t s = 0; s < strips_.size(); ++s) {
            const Op op = ops[s];
            detail::ProductStrips<Real>& st = strips_[s];
            const auto shape = [T](detail::RealStrip<Real>& w, std::int64_t Mo, std::int64_t Mi) {
                w.Mo = Mo;
                w.Mi = Mi;
                w.T = T;
                w.columns.assign(static_cast<std::size_t>(Mo * T * Mi), Real(0));
            };
            if (b_.complex) {
                shape(st.re, M, M);
                shape(st.im, M, M);
                shape(st.hat, 2 * M, 2 * M);
            } else {
                shape(st.real, M, M);
            }
            for (std::int64_t t = 0; t < T; ++t) {
                for (std::int64_t jj = 0; jj < M; ++jj) {
                    for (std::int64_t i = 0; i < M; ++i) {
                        Real re = 0, im = 0;
                        opEntry(op, t, i, jj, re, im);
                        const std::int64_t k = t * M + jj;
                        if (!b_.complex) {
                            st.real.columns[static_cast<std::size_t>(i + k * M)] = re;
                            continue;
                        }
                        st.re.columns[static_cast<std::size_t>(i + k * M)] = re;
                        st.im.columns[static_cast<std::size_t>(i + k * M)] = im;
                        const std::int64_t H = 2 * M;
                        st.hat.columns[static_cast<std::size_t>(2 * i + 2 * k * H)] = re;
                        st.hat.columns[static_cast<std::size_t>(2 * i + (2 * k + 1) * H)] = -im;
                        st.hat.columns[static_cast<std::size_t>(2 * i + 1 + 2 * k * H)] = im;
                        st.hat.columns[static_cast<std::size_t>(2 * i + 1 + (2 * k + 1) * H)] = re;
                    }
                }
            }
            for (detail::RealStrip<Real>* w : {&st.real, &st.re, &st.im, &st.hat}) {
                if (w->Mo > 0) {
                    w->pack();
                }
            }
        }
    }

    /* rows `part` of column j of op(B) X into Y's rows part - yFirst, each
       entry on its own, in the order the header gives */
    template <typename Access>
    void productRows(Op op, const Access& x, Range part, std::int64_t yFirst, const PanelOut<Real>& Y, Real beta,
                     std::int64_t j) const {
        const std::int64_t M = g_.M, K = g_.K;
        const bool conj = op == Op::Adjoint, transposed = op != Op::Plain;
        const bool complexX = x.complex();
        const bool complexY = Y.values.im != nullptr;
        for (std::int64_t i = part.first; i < part.last; ++i) {
            const std::int64_t r = i / M, ii = i % M;
            const std::ptrdiff_t q = static_cast<std::ptrdiff_t>((i - yFirst) + j * Y.ld) * Y.values.step;
            Real sr = beta != Real(0) ? beta * Y.values.re[q] : Real(0);
            Real si = beta != Real(0) && complexY ? beta * Y.values.im[q] : Real(0);
            for (std::int64_t d = -K; d <= K; ++d) {
                const std::int64_t c = r + d;
                if (c < 0 || c >= g_.L) {
                    continue;
                }
                /* op(A_d)(ii, jj): A_d(ii, jj), or A_{-d}(jj, ii) */
                const std::size_t t = static_cast<std::size_t>((transposed ? -d : d) + K);
                const auto term = [&](std::int64_t jj, Real ar, Real ai) {
                    const std::int64_t row = c * M + jj;
                    const Real xr = x.re(row, j);
                    if (conj) {
                        ai = -ai;
                    }
                    if (complexX) {
                        const Real xi = x.im(row, j);
                        sr = detail::termOf(ar, xr, sr);
                        if (b_.complex) {
                            sr = detail::termOf(-ai, xi, sr);
                            si = detail::termOf(ai, xr, si);
                        }
                        si = detail::termOf(ar, xi, si);
                    } else {
                        sr = detail::termOf(ar, xr, sr);
                        if (b_.complex) {
                            si = detail::termOf(ai, xr, si);
                        }
                    }
                };
                switch (b_.form[t]) {
                case detail::StoredForm::Empty:
                    break;
                case detail::StoredForm::Dense: {
                    const std::int64_t at0 = b_.denseAt[t];
                    for (std::int64_t jj = 0; jj < M; ++jj) {
                        const std::size_t at = static_cast<std::size_t>(at0 + (transposed ? jj + ii * M : ii + jj * M));
                        term(jj, b_.re[at], b_.complex ? b_.im[at] : Real(0));
                    }
                    break;
                }
                case detail::StoredForm::Sparse: {
                    /* row ii of op(A_d): a row of A_d, or a column of A_{-d} */
                    const detail::SparseBlock<Real>& s = transposed ? b_.byColumns[t] : b_.byRows[t];
                    for (std::int64_t e = s.starts[static_cast<std::size_t>(ii)];
                         e < s.starts[static_cast<std::size_t>(ii) + 1]; ++e) {
                        const std::size_t es = static_cast<std::size_t>(e);
                        term(s.minors[es], s.re[es], b_.complex ? s.im[es] : Real(0));
                    }
                    break;
                }
                }
            }
            Y.values.re[q] = sr;
            if (complexY) {
                Y.values.im[q] = si;
            }
        }
    }
};

}  // namespace bandtile

#endif
