// BandProduct, Y = op(B) X + beta Y from A alone: against the product of B
// built from its definition (B stored whole, multiplied by a plain loop
// here), over a table of shapes, ops, column counts, ranges with their halo,
// value forms and thread counts; the same bits for any thread count and any
// split into ranges; B's diagonal; and every refusal with its message.

#include "bandtile/BandProduct.hpp"
#include "bandtile/bandedSparse.hpp"
#include "denseMatrix.hpp"
#include "heldMatrix.hpp"
#include "storedTwice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace bandtile;

namespace {

using cd = std::complex<double>;

/* An M x N matrix of values in [-1, 1], every position stored or a random
   subset of them (some explicit zeros among those stored). */
DenseMatrix randomMatrix(std::int64_t M, std::int64_t N, bool sparse, unsigned seed, double keep = 0.4) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // The second generator is consulted only when sparse is true, because the test below
    // short-circuits. After the first position a full and a sparse matrix therefore draw different
    // values from the same seed.
    std::bernoulli_distribution kept(keep), zero(0.1);
    DenseMatrix A(M, N);
    for (std::int64_t j = 0; j < N; ++j) {
        for (std::int64_t i = 0; i < M; ++i) {
            // A drawn zero still goes through set like any other value, so it stays apart from a
            // position that is skipped and left unstored.
            const cd v = zero(rng) ? cd(0.0, 0.0) : cd(value(rng), value(rng));
            if (!sparse || kept(rng)) {
                A.set(i, j, v);
            }
        }
    }
    return A;
}

/* How a test holds a panel: real, complex split, complex interleaved. */
enum class Form { Real, Split, Interleaved };

/* X or Y as a caller holds it: ld >= rows, the slots between columns and
   after the last one filled with a mark that must survive a product. */
template <typename Real>
struct HeldPanel {
    // 12345 is exact in float as well as double, so marksKept can compare with plain equality, and
    // it lies far outside the [-1, 1] of the entries, so no entry written into a gap can pass for
    // it.
    static constexpr double kMark = 12345.0;
    std::int64_t rows = 0, cols = 0, ld = 1;
    Form form = Form::Real;
    std::vector<Real> re, im;  /* interleaved: pairs in re */

    // ld is held at 1 or more even for a panel of no rows, since marksKept divides by it and an
    // empty range still needs a usable panel.
    HeldPanel(std::int64_t r, std::int64_t c, std::int64_t pad, Form f, unsigned seed)
        : rows(r), cols(c), ld(std::max<std::int64_t>(1, r + pad)), form(f) {
        // Counted in entries, not in Reals. There is at least one slot past the last column: 10
        // rows, 2 columns and pad 1 give ld 11 and 11 * 2 + 1 + 1 = 24 slots, the last two behind
        // both columns.
        const std::size_t slots = static_cast<std::size_t>(ld * std::max<std::int64_t>(c, 1) + pad + 1);
        re.assign(slots * (f == Form::Interleaved ? 2 : 1), static_cast<Real>(kMark));
        if (f == Form::Split) {
            im.assign(slots, static_cast<Real>(kMark));
        }
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        // Entries are written over the marks, so only the gaps and the tail keep them. Two numbers
        // are drawn per entry in each form, and set drops the imaginary one for Form::Real.
        for (std::int64_t j = 0; j < cols; ++j) {
            for (std::int64_t i = 0; i < rows; ++i) {
                set(i, j, cd(value(rng), value(rng)));
            }
        }
    }
    // The index counts entries. An interleaved panel doubles it to reach a pair in re, while a
    // split panel uses it as it is for both re and im.
    std::size_t at(std::int64_t i, std::int64_t j) const { return static_cast<std::size_t>(i + j * ld); }
    bool complex() const { return form != Form::Real; }
    // For Form::Real the imaginary part is dropped without notice, so a caller that needs it must
    // pick one of the complex forms.
    void set(std::int64_t i, std::int64_t j, cd v) {
        const std::size_t q = at(i, j);
        if (form == Form::Interleaved) {
            re[2 * q] = static_cast<Real>(v.real());
            re[2 * q + 1] = static_cast<Real>(v.imag());
        } else {
            re[q] = static_cast<Real>(v.real());
            if (form == Form::Split) {
                im[q] = static_cast<Real>(v.imag());
            }
        }
    }
    // Widening to double is exact for float, so comparing through get adds no rounding of its own.
    // A real panel reports an imaginary part of 0, which lets the reference treat all forms alike.
    cd get(std::int64_t i, std::int64_t j) const {
        const std::size_t q = at(i, j);
        if (form == Form::Interleaved) {
            return {static_cast<double>(re[2 * q]), static_cast<double>(re[2 * q + 1])};
        }
        return {static_cast<double>(re[q]), form == Form::Split ? static_cast<double>(im[q]) : 0.0};
    }
    // The view points into this panel's vectors and owns nothing, so the panel must outlive it.
    // The third member is the step between values: 1 for real and split, 2 for interleaved with
    // the imaginary pointer one Real further on. ld stays in entries in each form and isn't
    // doubled.
    PanelIn<Real> in() const {
        ValuesIn<Real> v{re.data(), nullptr, 1};
        if (form == Form::Split) {
            v.im = im.data();
        } else if (form == Form::Interleaved) {
            v = {re.data(), re.data() + 1, 2};
        }
        return {v, rows, cols, ld};
    }
    // Built like in(), but writable. Taking it from a copied panel gives pointers into the copy,
    // which is how the tests run several products from the same starting Y.
    PanelOut<Real> out() {
        ValuesOut<Real> v{re.data(), nullptr, 1};
        if (form == Form::Split) {
            v.im = im.data();
        } else if (form == Form::Interleaved) {
            v = {re.data(), re.data() + 1, 2};
        }
        return {v, rows, cols, ld};
    }
    /* every slot that is no entry still holds the mark */
    ::testing::AssertionResult marksKept() const {
        // One loop over re serves the three forms: an interleaved index is halved to its slot, and
        // for a split panel im has as many slots as re, so q indexes both.
        for (std::size_t q = 0; q < re.size(); ++q) {
            const std::size_t slot = form == Form::Interleaved ? q / 2 : q;
            // With rows 3 and ld 5, slot 8 gives i = 3, j = 1 and is a gap. The tail after the
            // last column comes out with j >= cols, so the same test covers it, and a panel of no
            // columns must be marks throughout.
            const auto i = static_cast<std::int64_t>(slot) % ld, j = static_cast<std::int64_t>(slot) / ld;
            const bool entry = i < rows && j < cols;
            if (!entry && (re[q] != static_cast<Real>(kMark) || (form == Form::Split && im[q] != static_cast<Real>(kMark)))) {
                return ::testing::AssertionFailure() << "slot " << slot << " written";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

/* op(B)'s entry (i, q) from B stored whole */
cd opEntry(const DenseMatrix& B, Op op, std::int64_t i, std::int64_t q) {
    // The stored flag has to be asked before the value is used: caseMatrix clears flags but leaves
    // the old numbers in values, so an unstored position may hold a nonzero number.
    if (op == Op::Plain) {
        return B.stored[B.at(i, q)] ? B.values[B.at(i, q)] : cd(0, 0);
    }
    const cd v = B.stored[B.at(q, i)] ? B.values[B.at(q, i)] : cd(0, 0);
    return op == Op::Adjoint ? std::conj(v) : v;
}

/* The expected product, entry by entry over op(B)'s stored entries, in
   double with the textbook complex product; and the sum of the terms'
   magnitudes, which bounds the rounding. */
struct Expected {
    // Column-major over the requested rows only: entry (i - rows.first) + j * R, the same order in
    // which matches reads it.
    std::vector<cd> value;
    std::vector<double> scale;
};

// X must hold all D rows of each column without padding, while Y0 holds just the rows of the
// range. Y0 is read only when beta is nonzero, so callers with beta 0 may pass an empty vector.
Expected referenceProduct(const DenseMatrix& B, bool sparse, Op op, Range rows, const std::vector<cd>& X,
                          std::int64_t cols, const std::vector<cd>& Y0, double beta) {
    const std::int64_t D = B.rows, R = rows.size();
    Expected e;
    e.value.assign(static_cast<std::size_t>(R * cols), cd(0, 0));
    e.scale.assign(e.value.size(), 0.0);
    for (std::int64_t j = 0; j < cols; ++j) {
        for (std::int64_t i = rows.first; i < rows.last; ++i) {
            double sr = 0, si = 0, scale = 0;
            for (std::int64_t q = 0; q < D; ++q) {
                const std::size_t stored = op == Op::Plain ? B.at(i, q) : B.at(q, i);
                // For a compressed A an unstored position contributes no term at all. Otherwise it
                // is multiplied as a 0, which changes nothing for a finite x.
                if (sparse && !B.stored[stored]) {
                    continue;
                }
                const cd a = opEntry(B, op, i, q), x = X[static_cast<std::size_t>(q + j * D)];
                // Written out by hand because the operator of std::complex may turn a NaN result
                // back into an infinity, and the NaN and Inf test needs what the plain four
                // products give.
                sr += a.real() * x.real() - a.imag() * x.imag();
                si += a.real() * x.imag() + a.imag() * x.real();
                // The product of the magnitudes bounds the real and the imaginary contribution of
                // a term, so one scale serves both parts. It keeps growing where terms cancel,
                // which is where the relative error of the sum itself would be useless.
                scale += std::abs(a) * std::abs(x);
            }
            const std::size_t at = static_cast<std::size_t>((i - rows.first) + j * R);
            // beta 0 means that the old Y isn't read, not that it is multiplied by 0: a NaN in Y0
            // would otherwise survive as 0 * NaN. beta is real, so both parts scale independently.
            if (beta != 0) {
                sr += beta * Y0[at].real();
                si += beta * Y0[at].imag();
                scale += std::abs(beta) * std::abs(Y0[at]);
            }
            e.value[at] = {sr, si};
            e.scale[at] = scale;
        }
    }
    return e;
}

::testing::AssertionResult closeTo(double expected, double actual, double bound) {
    // NaN must meet NaN, and an infinity must meet one of the same sign. For a finite expected
    // value the comparison is negated, so an infinite actual value fails, and so does a bound that
    // is itself NaN.
    if (std::isnan(expected) != std::isnan(actual) || (std::isinf(expected) && expected != actual) ||
        (std::isfinite(expected) && !(std::abs(expected - actual) <= bound))) {
        return ::testing::AssertionFailure() << actual << " where " << expected << " (bound " << bound << ")";
    }
    return ::testing::AssertionSuccess();
}

// The stride into e is Y.rows, so e must have been made for a range of exactly that many rows and
// as many columns. The marks are looked at last, so a wrong value is reported before a stray
// write.
template <typename Real>
::testing::AssertionResult matches(const Expected& e, const HeldPanel<Real>& Y, std::int64_t terms) {
    const double eps = std::numeric_limits<Real>::epsilon();
    for (std::int64_t j = 0; j < Y.cols; ++j) {
        for (std::int64_t i = 0; i < Y.rows; ++i) {
            const std::size_t at = static_cast<std::size_t>(i + j * Y.rows);
            // The tolerance follows the precision of the panel while the reference is in double.
            // For terms = 48 it is 100 eps times the scale of the entry. The smallest normal
            // number is added so that entries with a scale of 0 or near underflow still have a
            // nonzero allowance.
            const double bound = 2.0 * eps * static_cast<double>(terms + 2) * e.scale[at] +
                                 std::numeric_limits<Real>::min();
            const cd got = Y.get(i, j), want = e.value[at];
            auto re = closeTo(want.real(), got.real(), bound);
            if (!re) {
                return re << " at (" << i << "," << j << ") real part";
            }
            // A real Y has nowhere to keep an imaginary part, so only its real part is compared.
            if (Y.complex()) {
                auto im = closeTo(want.imag(), got.imag(), bound);
                if (!im) {
                    return im << " at (" << i << "," << j << ") imaginary part";
                }
            }
        }
    }
    return Y.marksKept();
}

/* One block column of A per block: A_{-p} .. A_{p}. `density` of each
   block's positions stored, by block, cycling (empty, sparse, dense... as
   a compressed A gives them); a full A stores every position. */
DenseMatrix caseMatrix(std::int64_t M, std::int64_t p, bool compressed, const std::vector<double>& density,
                       unsigned seed) {
    // All values are drawn first, and a compressed A then loses only stored flags. For the same M,
    // p and seed both kinds thus carry the same numbers at the positions they share.
    DenseMatrix A = randomMatrix(M, (2 * p + 1) * M, false, seed);
    if (!compressed) {
        return A;
    }
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::int64_t j = 0; j < A.cols; ++j) {
        // j / M is the block a column belongs to. With densities 0, 0.15, 0.7 and p = 1 the middle
        // block A_0 gets 0.15; with p = 2 the five blocks get 0, 0.15, 0.7, 0, 0.15 and A_0 gets
        // 0.7.
        const double keep = density[static_cast<std::size_t>(j / M) % density.size()];
        for (std::int64_t i = 0; i < M; ++i) {
            // u lies in [0, 1), so a density of 1 stores every position and a density of 0 stores
            // none, without any chance involved.
            A.stored[A.at(i, j)] = u(rng) < keep ? 1 : 0;
        }
    }
    return A;
}

/* X's rows of the whole as a list of columns, column-major, D rows each */
template <typename Real>
std::vector<cd> entriesOf(const HeldPanel<Real>& P) {
    // Leaves out the padding, so the stride of the result is P.rows and not ld. referenceProduct
    // relies on that for both X and Y0.
    std::vector<cd> v;
    for (std::int64_t j = 0; j < P.cols; ++j) {
        for (std::int64_t i = 0; i < P.rows; ++i) {
            v.push_back(P.get(i, j));
        }
    }
    return v;
}

/* rows `rows` of P as a panel of their own (pad slots of ld beyond) */
template <typename Real>
HeldPanel<Real> rowsOf(const HeldPanel<Real>& P, Range rows, std::int64_t pad, Form form) {
    // The random fill is overwritten entry by entry. What remains of it is the marks around the
    // entries, so the cut-out panel can be checked for stray writes like any other.
    HeldPanel<Real> out(rows.size(), P.cols, pad, form, 1u);
    for (std::int64_t j = 0; j < P.cols; ++j) {
        for (std::int64_t i = rows.first; i < rows.last; ++i) {
            out.set(i - rows.first, j, P.get(i, j));
        }
    }
    return out;
}

// The whole storage is compared, marks and tail included, so the two panels must agree in form, ld
// and pad. memcmp is stricter than ==, as it tells -0.0 from 0.0, and it accepts equal NaN
// patterns, which == would not. The empty check keeps a possibly null im pointer out of memcmp.
template <typename Real>
bool sameBits(const HeldPanel<Real>& a, const HeldPanel<Real>& b) {
    return a.re.size() == b.re.size() && a.im.size() == b.im.size() &&
           std::memcmp(a.re.data(), b.re.data(), a.re.size() * sizeof(Real)) == 0 &&
           (a.im.empty() || std::memcmp(a.im.data(), b.im.data(), a.im.size() * sizeof(Real)) == 0);
}

// One row of the table. Y must be a complex form whenever A or X is complex, since apply refuses a
// real Y there; a complex Y with real A and real X is allowed and covered too.
struct Case {
    const char* name;
    std::int64_t M, p;
    int n, k;
    HeldLayout layout;
    std::vector<double> density;  /* of a compressed A's blocks, cycling */
    bool complexA, interleavedA;
    Form x, y;
    std::int64_t cols;
    double beta;
};

/* A case's A held, its product and everything the checks need */
template <typename Real>
struct Setup {
    // Members are initialised in the order declared here, and each needs the ones before it: P
    // reads held, D comes from P, the panels need D, and x and y0 are read from the panels.
    // Reordering the declarations would use members before they are built.
    HeldA<Real> held;
    BandProduct<Real> P;
    std::int64_t D;
    HeldPanel<Real> X, Y0;
    std::vector<cd> x, y0;

    static HeldA<Real> holdCase(const Case& c) {
        const bool compressed = c.layout == HeldLayout::Compressed || c.layout == HeldLayout::CompressedDecreasing;
        // The seed depends on M only, so the double and the float run of a case, and its whole and
        // range checks, start from the same A.
        DenseMatrix A = caseMatrix(c.M, c.p, compressed, c.density, 11u + static_cast<unsigned>(c.M));
        if (c.layout == HeldLayout::CompressedDecreasing) {
            // Makes sure that the first position of A_0 is stored, whatever the density drew,
            // before it is stored again below. The two values, -0.25 + 1.5i and 0.375 - 0.5i, sum
            // to 0.125 + 1i, which is exact in float too.
            A.set(0, c.p * c.M, cd(-0.25, 1.5));
        }
        HeldA<Real> held = holdA<Real>(A, c.layout, c.complexA, c.interleavedA);
        if (c.layout == HeldLayout::CompressedDecreasing) {
            /* one position of A_0 stored twice: it means the two summed */
            storeAgain<Real, std::int32_t>(held, 0, c.p * c.M, {Real(0.375), Real(-0.5)}, c.complexA,
                                           c.interleavedA);
        }
        return held;
    }
    // The body runs after x and y0 have been copied out, so the NaN written below reaches only the
    // panel handed to the product and not the vectors the reference uses.
    explicit Setup(const Case& c)
        : held(holdCase(c)),
          P(held.view, c.n, c.k),
          D(P.geometry().D),
          X(D, c.cols, 3, c.x, 5u),
          Y0(D, c.cols, 2, c.y, 6u),
          x(entriesOf(X)),
          y0(entriesOf(Y0)) {
        if (c.beta == 0) {
            /* not read: NaN there must not reach Y */
            for (std::int64_t j = 0; j < c.cols; ++j) {
                for (std::int64_t i = 0; i < D; ++i) {
                    Y0.set(i, j, cd(std::nan(""), std::nan("")));
                }
            }
        }
    }
    bool compressed(const Case& c) const { return c.layout == HeldLayout::Compressed || c.layout == HeldLayout::CompressedDecreasing; }
    // B is built anew on every call from what held says is stored, with no use of P, so the
    // expected values don't depend on the product under test.
    Expected expected(const Case& c, Op op, Range rows) const {
        const DenseMatrix B = bandedByDefinition(held.seen, compressed(c), c.n, c.k);
        std::vector<cd> y0rows;
        for (std::int64_t j = 0; j < c.cols; ++j) {
            for (std::int64_t i = rows.first; i < rows.last; ++i) {
                // y0 has stride D, but the reference wants the rows of the range packed with
                // stride rows.size(), so they are copied out column by column.
                y0rows.push_back(y0[static_cast<std::size_t>(i + j * D)]);
            }
        }
        return referenceProduct(B, compressed(c), op, rows, x, c.cols, y0rows, c.beta);
    }
    // An upper bound on the rounding steps behind one entry: 2K + 1 blocks of M entries meet a
    // row, times 4 for the real products of a complex term. M = 4 and K = 1 give 3 * 4 * 4 = 48.
    std::int64_t terms(const Case& c) const { return (2 * P.geometry().K + 1) * c.M * 4; }
};

const Op kOps[] = {Op::Plain, Op::Transpose, Op::Adjoint};
const char* opName(Op op) { return op == Op::Plain ? "B" : op == Op::Transpose ? "B^T" : "B^H"; }

/* all of B on one thread and on several, against the reference; the
   threads' bits the same */
template <typename Real>
void checkWhole(const Case& c) {
    // Shared by all ops and thread counts, and const so that no run can change what the next one
    // starts from.
    const Setup<Real> s(c);
    for (const Op op : kOps) {
        SCOPED_TRACE(opName(op));
        const Expected e = s.expected(c, op, Range{0, s.D});
        // Each run takes a fresh copy of Y0, because apply reads Y when beta is nonzero and
        // overwrites it in any case.
        HeldPanel<Real> one = s.Y0;
        s.P.apply(op, s.X.in(), one.out(), static_cast<Real>(c.beta), 1);
        EXPECT_TRUE(matches(e, one, s.terms(c)));
        // Only the single-threaded result is held against the reference with a tolerance. The
        // other counts must equal it bit for bit, which is the stronger demand and also rules out
        // writes to the padding.
        for (const int threads : {2, 3, 7}) {
            HeldPanel<Real> Y = s.Y0;
            s.P.apply(op, s.X.in(), Y.out(), static_cast<Real>(c.beta), threads);
            EXPECT_TRUE(sameBits(one, Y)) << threads << " threads";
        }
    }
}

/* ranges of B's rows with their halo apart, against the reference, the
   same bits on one thread and on three and as the whole product's rows */
template <typename Real>
void checkRanges(const Case& c) {
    const Setup<Real> s(c);
    const std::int64_t D = s.D, M = c.M;
    // For M = 4 the fourth range is 3 .. 9, which starts and ends inside a block. The last two are
    // empty, at a third of the rows and at the very end. The min and max keep the ranges valid for
    // the smallest B: with M = 3 and D = 3 the fourth becomes 2 .. 3.
    const Range ranges[] = {{0, D}, {0, M}, {D - M, D}, {std::min(M - 1, D), std::min(2 * M + 1, D)},
                            {1, std::max<std::int64_t>(1, D - 1)}, {D / 2, D}, {D / 3, D / 3}, {D, D}};
    for (const Op op : kOps) {
        HeldPanel<Real> whole = s.Y0;
        // The whole product is computed once per op and serves every range below as the source of
        // the exact bits.
        s.P.apply(op, s.X.in(), whole.out(), static_cast<Real>(c.beta), 1);
        for (const Range rows : ranges) {
            SCOPED_TRACE(std::string(opName(op)) + " rows " + std::to_string(rows.first) + " .. " +
                         std::to_string(rows.last));
            const Halo h = s.P.haloOf(rows);
            /* the halo as its definition gives it */
            const std::int64_t K = s.P.geometry().K, L = s.P.geometry().L;
            // The start is rounded down and the end up to whole blocks before K blocks are added
            // on either side. With M = 4, K = 1 and rows 3 .. 9 in a B of 13 block rows, the halo
            // is 0 .. 3 before and 9 .. 16 after. An empty range can have a halo too.
            EXPECT_EQ(h.before.first, std::max<std::int64_t>(0, rows.first / M - K) * M);
            EXPECT_EQ(h.before.last, rows.first);
            EXPECT_EQ(h.after.first, rows.last);
            EXPECT_EQ(h.after.last, std::min(L, (rows.last + M - 1) / M + K) * M);
            // The three pieces get pads 1, 2 and 0, so each has a leading dimension of its own,
            // and each lies in separate memory. A product that stepped from the middle piece into
            // its halo by pointer would not find the values.
            const HeldPanel<Real> before = rowsOf(s.X, h.before, 1, c.x), mid = rowsOf(s.X, rows, 2, c.x),
                                  after = rowsOf(s.X, h.after, 0, c.x);
            // three is copied while one still holds the starting values, since with a nonzero beta
            // both runs must read the same old Y.
            HeldPanel<Real> one = rowsOf(s.Y0, rows, 1, c.y), three = one;
            s.P.apply(op, rows, before.in(), mid.in(), after.in(), one.out(), static_cast<Real>(c.beta), 1);
            // The reference takes the full X and only the rows of the range, so a halo piece used
            // at the wrong offset shows up as a wrong value here.
            EXPECT_TRUE(matches(s.expected(c, op, rows), one, s.terms(c)));
            s.P.apply(op, rows, before.in(), mid.in(), after.in(), three.out(), static_cast<Real>(c.beta), 3);
            EXPECT_TRUE(sameBits(one, three));
            /* each kernel's terms fused alike (or none): a rank's rows are the whole product's */
            EXPECT_TRUE(sameBits(one, rowsOf(whole, rows, 1, c.y)));
        }
    }
}

// Carries no state; each test builds its own Setup from the parameter.
class ProductMatchesDefinition : public ::testing::TestWithParam<Case> {};

// Every row of the table goes through the four tests below: the whole product and the ranges, each
// in double and in float.
TEST_P(ProductMatchesDefinition, WholeDouble) { checkWhole<double>(GetParam()); }
TEST_P(ProductMatchesDefinition, WholeFloat) { checkWhole<float>(GetParam()); }
TEST_P(ProductMatchesDefinition, RangesDouble) { checkRanges<double>(GetParam()); }
TEST_P(ProductMatchesDefinition, RangesFloat) { checkRanges<float>(GetParam()); }

const HeldLayout kFull = HeldLayout::ColumnMajor;
const HeldLayout kSparse = HeldLayout::Compressed;
/* empty, sparse (applied entry by entry), dense (held dense) blocks */
const std::vector<double> kMixed{0.0, 0.15, 0.7};
// For a full layout caseMatrix returns before it reads the densities, so this is a mere filler
// there. With the compressed layout it stores every position.
const std::vector<double> kAll{1.0};

// The numbers after the name are M, p, n and k; the last two members are the column count and
// beta. kMixed and kAll must stay above this table, because each row copies its densities while
// the file's globals are initialised from top to bottom.
const Case kCases[] = {
    {"m1_p1", 1, 1, 3, 1, kFull, kAll, false, false, Form::Real, Form::Real, 1, 0.0},
    {"m1_k0_beta", 1, 2, 2, 0, kFull, kAll, false, false, Form::Real, Form::Real, 2, 2.5},
    {"m2_p2_k1_several_columns", 2, 2, 3, 1, kFull, kAll, false, false, Form::Real, Form::Real, 3, 0.0},
    {"m3_complex_split", 3, 1, 2, 2, HeldLayout::RowMajor, kAll, true, false, Form::Split, Form::Split, 2, 0.0},
    {"m4_complex_interleaved_beta", 4, 1, 3, 1, kFull, kAll, true, true, Form::Interleaved, Form::Interleaved, 3,
     0.5},
    {"m4_complex_a_split_x_interleaved_y", 4, 1, 2, 1, kFull, kAll, true, false, Form::Split, Form::Interleaved, 2,
     0.0},
    {"m4_real_a_complex_x", 4, 1, 2, 1, HeldLayout::Strided, kAll, false, false, Form::Interleaved, Form::Split, 2,
     -1.0},
    {"m4_complex_a_real_x", 4, 2, 2, 2, kFull, kAll, true, false, Form::Real, Form::Interleaved, 2, 0.0},
    {"m3_real_in_complex_y", 3, 1, 2, 1, kFull, kAll, false, false, Form::Real, Form::Split, 1, 2.0},
    {"m5_mixed_blocks", 5, 1, 2, 1, kSparse, kMixed, false, false, Form::Real, Form::Real, 2, 1.0},
    {"m4_mixed_complex_a_real_x", 4, 1, 3, 1, kSparse, kMixed, true, false, Form::Real, Form::Split, 2, -2.0},
    {"m4_mixed_real_a_complex_x", 4, 2, 2, 2, kSparse, kMixed, false, false, Form::Interleaved, Form::Split, 1, 0.0},
    {"m5_compressed_dense", 5, 2, 2, 2, kSparse, kAll, true, true, Form::Interleaved, Form::Interleaved, 1, 0.0},
    {"m3_n0", 3, 2, 0, 5, kFull, kAll, false, false, Form::Real, Form::Real, 1, 0.0},
    {"m2_n0_k0", 2, 0, 0, 0, kFull, kAll, true, false, Form::Split, Form::Split, 1, 0.0},
    {"m16", 16, 1, 2, 1, kFull, kAll, false, false, Form::Real, Form::Real, 7, 0.0},
    {"m16_complex_interleaved", 16, 2, 2, 2, kFull, kAll, true, true, Form::Interleaved, Form::Interleaved, 2,
     0.25},
    {"m17_k_below_p", 17, 3, 2, 1, kFull, kAll, false, false, Form::Real, Form::Real, 2, -0.5},
    {"m17_mixed_complex", 17, 1, 1, 1, kSparse, kMixed, true, true, Form::Interleaved, Form::Interleaved, 1, 0.0},
    /* rows past the tiled kernel's full panels, in a last panel padded with
       zeros: a few rows or most of one, for 2, 4 and 8 values a vector */
    {"m7_last_panel", 7, 1, 3, 1, kFull, kAll, false, false, Form::Real, Form::Real, 2, 0.5},
    {"m20_last_panel", 20, 1, 2, 1, kFull, kAll, false, false, Form::Real, Form::Real, 1, 0.0},
    {"m12_complex_interleaved_last_panel", 12, 1, 2, 1, kFull, kAll, true, true, Form::Interleaved,
     Form::Interleaved, 1, 0.0},
    {"m30_last_panel", 30, 2, 2, 2, kFull, kAll, false, false, Form::Real, Form::Real, 2, -1.0},
    {"m3_unsorted_stored_twice", 3, 1, 2, 1, HeldLayout::CompressedDecreasing, {0.5}, true, false, Form::Split,
     Form::Split, 2, 0.0},
    {"m2_zero_columns", 2, 1, 1, 1, kFull, kAll, false, false, Form::Real, Form::Real, 0, 0.0},
};

// The name of the row becomes the last part of the test's name, so each row needs a name of its
// own made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ProductMatchesDefinition, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

/* NaN and Inf in A reach exactly the entries whose sums meet them, as the
   stored B's product gives */
TEST(Product, NaNAndInfinityPropagateAsArithmeticGives) {
    for (const bool complexA : {false, true}) {
        // 3 rows and 9 columns are three blocks of order 3, so p = 1.
        const DenseMatrix A = awkwardMatrix(3, 9, false, 3u);
        const HeldA<double> held = holdA<double>(A, HeldLayout::ColumnMajor, complexA);
        const BandProduct<double> P(held.view, 2, 1);
        const std::int64_t D = P.geometry().D;
        // X is complex for the real A as well, so a NaN or Inf in A has to reach both parts of the
        // affected entries. X itself is finite, which leaves A as the only source.
        const HeldPanel<double> X(D, 2, 0, Form::Interleaved, 9u);
        HeldPanel<double> Y(D, 2, 0, Form::Interleaved, 10u);
        P.apply(Op::Plain, X.in(), Y.out());
        const DenseMatrix B = bandedByDefinition(held.seen, false, 2, 1);
        // Y held random numbers before the call and the reference is made with beta 0, so this
        // also checks that apply without a beta discards the old Y. 36 is (2 * 1 + 1) * 3 * 4, the
        // count Setup::terms would give.
        EXPECT_TRUE(matches(referenceProduct(B, false, Op::Plain, Range{0, D}, entriesOf(X), 2, {}, 0.0), Y, 36));
    }
}

/* a thread count beyond the block rows, and one block row per thread */
TEST(Product, MoreThreadsThanBlockRowsGiveTheSameBits) {
    // Blocks of order 2 with n = 1 give the 10 rows used below, that is five block rows.
    const DenseMatrix A = randomMatrix(2, 6, false, 4u);
    const HeldA<double> held = holdA<double>(A, HeldLayout::ColumnMajor, false);
    const BandProduct<double> P(held.view, 1, 1);
    const HeldPanel<double> X(10, 1, 0, Form::Real, 1u);
    HeldPanel<double> one(10, 1, 0, Form::Real, 2u), many = one;
    P.apply(Op::Plain, X.in(), one.out(), 0.0, 1);
    // 5 is exactly one block row per thread, 64 leaves most of the threads asked for without any.
    // many can be reused because beta 0 discards what the last call left.
    for (const int threads : {5, 64}) {
        P.apply(Op::Plain, X.in(), many.out(), 0.0, threads);
        EXPECT_TRUE(sameBits(one, many)) << threads;
    }
}

/* the threads are kept from call to call: calls at the same time from
   several of the caller's threads, and copies and moves of a product, give
   the bits of one thread */
TEST(Product, CallsAtOnceCopiesAndMovesGiveTheSameBits) {
    const DenseMatrix A = randomMatrix(4, 12, false, 5u);
    const HeldA<double> held = holdA<double>(A, HeldLayout::ColumnMajor, true);
    // 644 rows are 161 block rows of 4, enough for several callers to have work in progress at
    // once.
    const BandProduct<double> P(held.view, 40, 1);  /* D = 644 */
    const std::int64_t D = P.geometry().D;
    const HeldPanel<double> X(D, 3, 1, Form::Interleaved, 6u);
    HeldPanel<double> one(D, 3, 1, Form::Interleaved, 7u);
    P.apply(Op::Adjoint, X.in(), one.out(), 0.0, 1);
    std::vector<HeldPanel<double>> Ys(4, one);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < Ys.size(); ++c) {
        // c is captured by value because the loop moves on while the thread runs. The rest is
        // captured by reference and stays alive until the joins below.
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round) {
                // The callers ask for 2, 3, 4 and 5 threads, so calls of different widths compete
                // for the same product. Each writes only its own Y; P and X are shared and only
                // read through const.
                P.apply(Op::Adjoint, X.in(), Ys[c].out(), 0.0, 2 + static_cast<int>(c));
            }
        });
    }
    // All callers must be joined before any Y is compared, and before the locals they refer to go
    // out of scope.
    for (std::thread& t : callers) {
        t.join();
    }
    for (const HeldPanel<double>& Y : Ys) {
        EXPECT_TRUE(sameBits(one, Y));
    }
    // Copied after P has already run on several threads, so the copy is taken from a product in
    // use and not from a fresh one.
    BandProduct<double> copy = P;
    HeldPanel<double> Y = one;
    copy.apply(Op::Adjoint, X.in(), Y.out(), 0.0, 5);
    EXPECT_TRUE(sameBits(one, Y));
    // From here on only moved is used. Its result must still match bits computed by P, two steps
    // back.
    const BandProduct<double> moved = std::move(copy);
    moved.apply(Op::Adjoint, X.in(), Y.out(), 0.0, 4);
    EXPECT_TRUE(sameBits(one, Y));
}

/* The team's threads, asleep between calls (each call after a pause past
   their busy wait) and woken as a tree: every part runs once, on at most
   the caller and the helpers asked for, whichever threads sleep; the
   first failure in part order is the one rethrown. */
TEST(ProductTeam, WakesFromSleepAndRunsEachPartOnce) {
    const std::size_t teams[] = {1, 4, 5, 14, 20};
    for (const std::size_t size : teams) {
        bandtile::detail::Team team(size);
        // Asks for all threads of the team and then for at most 3 of them, so with the larger
        // teams some threads have to stay out of the work. For a team of 1 both values are 1.
        for (const std::size_t helpers : {size, std::size_t{3} < size ? std::size_t{3} : size}) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(std::to_string(size) + " threads, " + std::to_string(helpers) + " helping, round " +
                             std::to_string(round));
                // Without the pause a round would find the threads still spinning from the one
                // before, and the wake-up would go untested.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const std::size_t count = 37;
                // Plain ints are enough: each part touches only its own element, and the results
                // are read after run has returned. A std::vector<bool> would not do, as
                // neighbouring elements share a byte.
                std::vector<int> runs(count, 0);
                std::vector<std::thread::id> by(count);
                const std::function<void(std::size_t)> work = [&](std::size_t i) {
                    ++runs[i];
                    by[i] = std::this_thread::get_id();
                };
                team.run(count, helpers, work);
                // Counts the elements equal to 1, so a part that was left out and a part that ran
                // twice both bring the number below 37.
                EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), static_cast<std::ptrdiff_t>(count));
                std::sort(by.begin(), by.end());
                // Sorting puts equal ids side by side, so unique leaves the number of distinct
                // threads. The 1 is the caller, who may work along with the helpers.
                EXPECT_LE(std::unique(by.begin(), by.end()) - by.begin(), static_cast<std::ptrdiff_t>(helpers + 1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Two of the 12 parts throw. Which of them fails first in time depends on the scheduling,
        // yet the text expected below is that of part 5, the lower index.
        const std::function<void(std::size_t)> failing = [](std::size_t i) {
            if (i == 9 || i == 5) {
                throw std::runtime_error("part " + std::to_string(i));
            }
        };
        try {
            team.run(12, size, failing);
            // Reached only when run returns normally, which would mean that the exception was lost
            // on a helper thread.
            ADD_FAILURE() << "no failure rethrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "part 5");
        }
    }
}

/* a product's threads asleep before each call give the bits of one thread */
TEST(Product, CallsAfterTheThreadsSleepGiveTheSameBits) {
    const DenseMatrix A = randomMatrix(3, 9, false, 12u);
    const HeldA<double> held = holdA<double>(A, HeldLayout::ColumnMajor, false);
    const BandProduct<double> P(held.view, 60, 1);
    const std::int64_t D = P.geometry().D;
    const HeldPanel<double> X(D, 2, 0, Form::Real, 13u);
    HeldPanel<double> one(D, 2, 0, Form::Real, 14u);
    P.apply(Op::Transpose, X.in(), one.out(), 0.0, 1);
    for (int round = 0; round < 4; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Starts from other random values than one did, so the bits can agree only if this call
        // wrote every entry.
        HeldPanel<double> Y(D, 2, 0, Form::Real, 15u);
        // 15 threads are asked for in each round, after a pause long enough for those of the round
        // before to fall asleep.
        P.apply(Op::Transpose, X.in(), Y.out(), 0.0, 15);
        EXPECT_TRUE(sameBits(one, Y)) << "round " << round;
    }
}

/* A may go once the product holds its blocks */
TEST(Product, HoldsItsOwnCopyOfA) {
    const DenseMatrix A = randomMatrix(4, 12, false, 8u);
    // Held through a pointer so that A's memory can be released while the product lives on.
    auto held = std::make_unique<HeldA<double>>(holdA<double>(A, HeldLayout::ColumnMajor, true));
    // Has to be built before the reset below, as it reads held->seen.
    const DenseMatrix B = bandedByDefinition(held->seen, false, 2, 1);
    const BandProduct<double> P(held->view, 2, 1);
    // Freed memory often still shows its old contents. Overwriting the values first means that a
    // product which kept a pointer to A would compute with NaN and not with numbers that happen to
    // be right.
    std::fill(held->re.begin(), held->re.end(), std::nan(""));
    held.reset();
    const HeldPanel<double> X(36, 1, 0, Form::Split, 3u);
    HeldPanel<double> Y(36, 1, 0, Form::Split, 4u);
    P.apply(Op::Transpose, X.in(), Y.out());
    // 36 rows are nine block rows of 4, and 48 is (2 * 1 + 1) * 4 * 4 as in Setup::terms.
    EXPECT_TRUE(matches(referenceProduct(B, false, Op::Transpose, Range{0, 36}, entriesOf(X), 1, {}, 0.0), Y, 48));
}

TEST(Product, GeometryAndComplexity) {
    const DenseMatrix A = randomMatrix(3, 15, false, 1u);
    const HeldA<float> held = holdA<float>(A, HeldLayout::ColumnMajor, true);
    // 15 columns over 3 rows are five blocks, so p = 2. The k of 9 lies far beyond that, and K is
    // expected to come out as 2.
    const BandProduct<float> P(held.view, 1, 9);
    EXPECT_EQ(P.geometry().M, 3);
    EXPECT_EQ(P.geometry().K, 2);
    EXPECT_EQ(P.geometry().D, 15);
    EXPECT_TRUE(P.isComplex());
}

/* B's diagonal: A_0's, conjugated for the adjoint, over any range */
TEST(Product, DiagonalIsBsOwn) {
    for (const HeldLayout layout : {kFull, kSparse}) {
        // With a density of 0.5 some diagonal positions of the compressed A may be unstored.
        // opEntry gives 0 for those, so diagonal has to write the zero and may not leave the slot
        // alone.
        const DenseMatrix A = caseMatrix(3, 1, layout == kSparse, {0.5}, 2u);
        const HeldA<double> held = holdA<double>(A, layout, true, true);
        const BandProduct<double> P(held.view, 1, 1);
        const DenseMatrix B = bandedByDefinition(held.seen, layout == kSparse, 1, 1);
        for (const Op op : kOps) {
            // With blocks of order 3, 4 .. 11 begins and ends inside a block, and 7 .. 7 is empty.
            for (const Range rows : {Range{0, 15}, Range{4, 11}, Range{7, 7}}) {
                // One element more than the range has, filled with a value no entry can take. It
                // catches a write past the end and gives the empty range a real address to pass.
                std::vector<std::complex<double>> d(static_cast<std::size_t>(rows.size()) + 1, cd(99, 99));
                P.diagonal(op, rows, interleavedTarget(d.data()));
                for (std::int64_t i = rows.first; i < rows.last; ++i) {
                    const cd v = opEntry(B, op, i, i);
                    // Compared exactly, with no bound: a diagonal entry is a stored value, at most
                    // conjugated, so there is nothing to round.
                    EXPECT_EQ(d[static_cast<std::size_t>(i - rows.first)], v) << opName(op) << " row " << i;
                }
                EXPECT_EQ(d.back(), cd(99, 99));
            }
        }
    }
    /* a real A into a complex target: imaginary parts 0 */
    const DenseMatrix A = randomMatrix(2, 6, false, 3u);
    // The columns of A_0 are the third and fourth of the six, so its diagonal sits at (0, 2) and
    // (1, 3).
    const HeldA<double> held = holdA<double>(A, kFull, false);
    const BandProduct<double> P(held.view, 0, 1);
    // Filled with 5 so that the zeros expected in im must have been written by the call.
    std::vector<double> re(2, 5.0), im(2, 5.0);
    P.diagonal(Op::Adjoint, Range{0, 2}, splitTarget(re.data(), im.data()));
    EXPECT_EQ(re[0], held.seen.values[held.seen.at(0, 2)].real());
    EXPECT_EQ(re[1], held.seen.values[held.seen.at(1, 3)].real());
    EXPECT_EQ(im, (std::vector<double>{0.0, 0.0}));
}

/* ---- refusals: each with its exception and text, nothing written ---- */

template <typename E, typename F>
void expectRefusal(F&& call, const std::string& text) {
    // E has to be named by the caller. Its handler stands first because the one for std::exception
    // would also take an E; there it serves to report a refusal of the wrong class with its text.
    try {
        call();
        ADD_FAILURE() << "no exception; expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another exception: " << e.what() << "; expected: " << text;
    }
}

/* A and n, k refused as bandedSparse refuses them, with its texts */
TEST(ProductRefuses, WhatBandedSparseRefuses) {
    const DenseMatrix A = randomMatrix(2, 6, true, 1u);
    HeldA<double> held = holdA<double>(A, kSparse, false);
    // The refusal text is not listed here. It is taken from bandedSparse at run time, so the two
    // must agree word for word even when the wording changes.
    struct Bad {
        const char* name;
        std::int64_t rows, cols, n, k;
        bool malformed;
    };
    // 4 columns over 2 rows are two blocks, an even number. The other rows keep the valid shape of
    // 2 by 6 and spoil one thing each.
    const Bad bad[] = {{"cols_not_odd_multiple", 2, 4, 1, 1, false},
                       {"negative_n", 2, 6, -1, 1, false},
                       {"negative_k", 2, 6, 1, -1, false},
                       {"huge_n", 2, 6, std::int64_t{1} << 62, 1, false},
                       {"malformed", 2, 6, 1, 1, true}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        HeldA<double> h = held;
        // A copied HeldA has vectors of its own, but its view would still point at the original's,
        // so the view is built again on the copy with the shape of the case.
        h.view = compressedColumnsView<double, std::int32_t>(b.rows, b.cols, h.starts.data(), h.indices.data(),
                                                             realValues(h.re.data()),
                                                             static_cast<std::int64_t>(h.indices.size()));
        if (b.malformed && !h.indices.empty()) {
            // Row 7 doesn't exist in a matrix of 2 rows. The view refers to this vector, so
            // changing it after the view was made is enough.
            h.indices[0] = 7;
        }
        std::string expected;
        bool overflow = false;
        try {
            (void)bandedSparse<std::int64_t>(h.view, b.n, b.k);
            ADD_FAILURE() << "bandedSparse took it";
        } catch (const std::overflow_error& e) {
            expected = e.what();
            overflow = true;
        } catch (const std::invalid_argument& e) {
            expected = e.what();
        }
        // The exception class is a template argument and can't be chosen at run time, hence the
        // two branches.
        if (overflow) {
            expectRefusal<std::overflow_error>([&] { BandProduct<double>(h.view, b.n, b.k); }, expected);
        } else {
            expectRefusal<std::invalid_argument>([&] { BandProduct<double>(h.view, b.n, b.k); }, expected);
        }
    }
}

/* every refusal of apply and diagonal; Y as it was after each */
TEST(ProductRefuses, ShapesFormsAndOverlap) {
    const DenseMatrix A = randomMatrix(2, 6, false, 1u);
    const HeldA<double> real = holdA<double>(A, kFull, false), complex = holdA<double>(A, kFull, true);
    // Both products have the same shape, so C differs from P only in that A is complex.
    const BandProduct<double> P(real.view, 1, 1), C(complex.view, 1, 1);  /* D = 10 */
    const HeldPanel<double> X(10, 2, 1, Form::Real, 1u), Xc(10, 2, 1, Form::Split, 1u);
    HeldPanel<double> Y(10, 2, 1, Form::Real, 2u), Yc(10, 2, 1, Form::Split, 2u);
    const HeldPanel<double> Y0 = Y;
    // Changes only the numbers that describe a panel and keeps its pointers, so a wrong shape can
    // be presented without any storage to match it.
    const auto with = [](PanelIn<double> p, std::int64_t rows, std::int64_t cols, std::int64_t ld) {
        p.rows = rows;
        p.cols = cols;
        p.ld = ld;
        return p;
    };
    const auto withOut = [](PanelOut<double> p, std::int64_t rows, std::int64_t cols, std::int64_t ld) {
        p.rows = rows;
        p.cols = cols;
        p.ld = ld;
        return p;
    };
    /* X lying inside Y's values, and Y's imaginary part in X's */
    PanelIn<double> inY{ValuesIn<double>{Y.re.data() + 5, nullptr, 1}, 10, 1, 10};
    // Y has ld 11, so its last entry (9, 1) lies at 9 + 11 = 20. This X begins there and shares
    // just that entry.
    PanelIn<double> atYsLast{ValuesIn<double>{Y.re.data() + 20, nullptr, 1}, 10, 1, 10};
    // X's imaginary part has its last entries at 19 and 20, and Y's starts at 19. The real parts
    // are apart, so an overlap test that looked at real parts alone would miss it. The const_cast
    // is needed because an output panel takes writable pointers.
    PanelOut<double> imInX{ValuesOut<double>{Yc.re.data(), const_cast<double*>(Xc.im.data()) + 19, 1}, 10, 2, 11};
    struct Bad {
        const char* name;
        const BandProduct<double>* P;
        PanelIn<double> x;
        PanelOut<double> y;
        std::string text;
        bool overflow;
    };
    // With three columns the last one starts at 2 * 2^62 = 2^63, just past the largest 64-bit
    // signed integer. Two columns would still fit, so that case needs the third.
    const std::int64_t huge = std::int64_t{1} << 62;
    const Bad bad[] = {
        {"x_rows", &P, with(X.in(), 9, 2, 11), Y.out(), "bandtile: X has 9 rows, not the 10 of B's order", false},
        {"y_rows", &P, X.in(), withOut(Y.out(), 11, 2, 11), "bandtile: Y has 11 rows, not the 10 of B's order",
         false},
        {"x_negative", &P, with(X.in(), 10, -1, 11), Y.out(), "bandtile: X's rows and columns must not be negative",
         false},
        {"columns", &P, with(X.in(), 10, 1, 11), Y.out(),
         "bandtile: X, its halo and Y must have the same number of columns (Y has 2, X 1)", false},
        {"x_ld", &P, with(X.in(), 10, 2, 9), Y.out(), "bandtile: X's leading dimension 9 is below its 10 rows", false},
        {"y_ld", &P, X.in(), withOut(Y.out(), 10, 2, 0), "bandtile: Y's leading dimension must be at least 1", false},
        {"x_no_values", &P, PanelIn<double>{{}, 10, 2, 11}, Y.out(), "bandtile: X has entries but no values", false},
        {"y_step", &P, X.in(), PanelOut<double>{{Y.re.data(), nullptr, 0}, 10, 2, 11},
         "bandtile: Y's values must have a step of at least 1", false},
        {"complex_x_real_y", &P, Xc.in(), Y.out(), "bandtile: Y needs an imaginary part: A or X is complex", false},
        {"complex_a_real_y", &C, X.in(), Y.out(), "bandtile: Y needs an imaginary part: A or X is complex", false},
        {"x_in_y", &P, with(inY, 10, 2, 11), Y.out(), "bandtile: X and Y overlap in memory", false},
        {"x_meets_y_last_entry", &P, with(atYsLast, 10, 2, 10), Y.out(),
         "bandtile: X and Y overlap in memory", false},
        {"y_im_in_x", &C, Xc.in(), imInX, "bandtile: X and Y overlap in memory", false},
        {"x_extent", &P, with(X.in(), 10, 3, huge), withOut(Y.out(), 10, 3, 11),
         "bandtile: X's extent in memory does not fit 64-bit integers", true},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // The two branches also vary op, beta and the thread count, so the refusals are seen with
        // the default arguments as well as on three threads.
        if (b.overflow) {
            expectRefusal<std::overflow_error>([&] { b.P->apply(Op::Plain, b.x, b.y); }, b.text);
        } else {
            expectRefusal<std::invalid_argument>([&] { b.P->apply(Op::Transpose, b.x, b.y, 1.0, 3); }, b.text);
        }
        // Compares Y's full storage after each case, so a refusal has to come before the first
        // write, padding included.
        EXPECT_TRUE(sameBits(Y, Y0));
    }
    /* a panel just beside another is no overlap */
    PanelIn<double> next{ValuesIn<double>{Y.re.data() + 10, nullptr, 1}, 10, 1, 10};
    // The X here takes slots 10 to 19 and Y, seen as one column, 0 to 9: they touch but share
    // nothing. This call really writes Y, so it has to follow the loop that compares Y with Y0.
    EXPECT_NO_THROW(P.apply(Op::Plain, next, withOut(Y.out(), 10, 1, 10)));
}

TEST(ProductRefuses, RangesAndTheirHalo) {
    const DenseMatrix A = randomMatrix(2, 6, false, 1u);
    const HeldA<double> held = holdA<double>(A, kFull, false);
    const BandProduct<double> P(held.view, 1, 1);  /* D = 10, K = 1 */
    const Range rows{3, 7};                          /* halo 0 .. 3 and 7 .. 10 */
    // after has 3 rows and so doubles as an X of the wrong height; two fits neither halo.
    const HeldPanel<double> before(3, 1, 0, Form::Real, 1u), X(4, 1, 0, Form::Real, 2u), after(3, 1, 0, Form::Real, 3u),
        two(2, 1, 0, Form::Real, 4u);
    HeldPanel<double> Y(4, 1, 0, Form::Real, 5u);
    const HeldPanel<double> Y0 = Y;
    struct Bad {
        const char* name;
        Range rows;
        const HeldPanel<double>* before;
        const HeldPanel<double>* X;
        const HeldPanel<double>* after;
        std::string text;
    };
    // In the first three cases the panels don't fit the bad range either. The text expected is
    // that of the range, so the range has to be checked before the shapes.
    const Bad bad[] = {
        {"range_beyond", {3, 11}, &before, &X, &after, "bandtile: rows 3 .. 11 are not a range of B's 10 rows"},
        {"range_negative", {-1, 4}, &before, &X, &after, "bandtile: rows -1 .. 4 are not a range of B's 10 rows"},
        {"range_falling", {5, 4}, &before, &X, &after, "bandtile: rows 5 .. 4 are not a range of B's 10 rows"},
        {"x_rows", rows, &before, &after, &after, "bandtile: X has 3 rows, not the 4 of the range's rows"},
        {"halo_before", rows, &two, &X, &after, "bandtile: the halo before has 2 rows, not the 3 of the halo's rows"},
        {"halo_after", rows, &before, &X, &two, "bandtile: the halo after has 2 rows, not the 3 of the halo's rows"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        expectRefusal<std::invalid_argument>(
            [&] { P.apply(Op::Plain, b.rows, b.before->in(), b.X->in(), b.after->in(), Y.out()); }, b.text);
        EXPECT_TRUE(sameBits(Y, Y0));
    }
    // haloOf must refuse a bad range by itself, since a caller asks it for the halo before calling
    // apply.
    expectRefusal<std::invalid_argument>([&] { (void)P.haloOf(Range{0, 12}); },
                                         "bandtile: rows 0 .. 12 are not a range of B's 10 rows");
    /* the halo overlapping Y */
    const PanelIn<double> inY{ValuesIn<double>{Y.re.data(), nullptr, 1}, 3, 1, 3};
    expectRefusal<std::invalid_argument>([&] { P.apply(Op::Plain, rows, inY, X.in(), after.in(), Y.out()); },
                                         "bandtile: X and Y overlap in memory");
}

TEST(ProductRefuses, DiagonalTargets) {
    const DenseMatrix A = randomMatrix(2, 6, false, 1u);
    const HeldA<double> held = holdA<double>(A, kFull, true);
    const BandProduct<double> C(held.view, 1, 1);
    std::vector<double> re(4, 1.0);
    expectRefusal<std::invalid_argument>([&] { C.diagonal(Op::Plain, Range{0, 4}, realTarget(re.data())); },
                                         "bandtile: the diagonal of a complex A needs an imaginary part");
    expectRefusal<std::invalid_argument>([&] { C.diagonal(Op::Plain, Range{0, 4}, ValuesOut<double>{}); },
                                         "bandtile: the diagonal's target has no values");
    // A is complex and this target real, so two refusals would apply. The range is the one
    // expected, which fixes the order of the checks.
    expectRefusal<std::invalid_argument>([&] { C.diagonal(Op::Plain, Range{8, 11}, realTarget(re.data())); },
                                         "bandtile: rows 8 .. 11 are not a range of B's 10 rows");
    // One comparison after all the refusals is enough, as none of them may have written to the
    // target.
    EXPECT_EQ(re, std::vector<double>(4, 1.0));
}

}  // namespace
