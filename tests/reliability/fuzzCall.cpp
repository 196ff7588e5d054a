#include "fuzzCall.hpp"

#include "bandedDefinition.hpp"
#include "tableError.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

using bandtile::ConversionReason;
using bandtile::ErrorKind;
using testhost::ClassId;

namespace fuzz {
namespace {

constexpr std::uint64_t kInt32Max = 2147483647;
constexpr std::uint64_t kLargestAffordable = std::uint64_t{1} << 14;  /* sizes plus stored entries */

/* Reads the input byte by byte; zeros once it runs out. */
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint64_t bytes(int count) {
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i) {
            v = (v << 8) | byte();
        }
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

/* Sizes: mostly small, sometimes at or beyond the 32-bit limits. */
std::uint64_t sizeFrom(Reader& in) {
    static const std::uint64_t big[] = {4096,          46341,         65536,         100000,
                                        2147483647ull, 2147483648ull, 4294967297ull, 1ull << 62,
                                        std::numeric_limits<std::uint64_t>::max()};
    const std::uint8_t v = in.byte();
    return v < 224 ? v % 8 : big[v % std::size(big)];
}

double valueFrom(Reader& in) {
    const double inf = std::numeric_limits<double>::infinity();
    static const double pool[] = {0.0,  -0.0,       1.0,        2.0,          3.0,         4.0,        5.0,
                                  0.5,  -0.5,       -1.0,       2.9,          -1e-300,     1e300,      1e10,
                                  inf,  -inf,       std::numeric_limits<double>::quiet_NaN(),
                                  536870911.0, 536870912.0, 2147483647.0, 2147483648.0, -2147483648.0,
                                  -2147483649.0, 7.0};
    const std::uint8_t v = in.byte();
    if (v < 240) {
        return pool[v % std::size(pool)];
    }
    const std::uint64_t bits = in.bytes(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

/* What the host will report of an argument, and its stored entries. */
struct ArgSpec {
    ClassId cls = ClassId::Double;
    std::vector<std::uint64_t> dims;
    bool sparse = false, complex = false;
    bool withoutData = false;     /* sizes only: rejected before any value is read */
    std::uint64_t claimedStored = 0;
    Columns columns;              /* stored entries of a double matrix with data */
    /* A sparse A's storage when it is not the host's own layout of
       `columns`: jc as it stands (cols + 1 values, whatever they say), and
       the index and value slots the host allocated, as many as its capacity
       (at least one, as MATLAB allocates), slack beyond jc[N] included. */
    bool raw = false;
    std::vector<std::uint64_t> jc, ir;
    std::vector<std::complex<double>> slots;

    std::uint64_t rows() const { return dims[0]; }
    std::uint64_t cols() const {
        /* as the host counts columns: every dimension after the first (N-D sizes are small) */
        return std::accumulate(dims.begin() + 1, dims.end(), std::uint64_t{1}, std::multiplies<>());
    }
    std::uint64_t stored() const {
        if (withoutData) {
            return claimedStored;
        }
        if (raw) {
            return jc.back();  /* what the host's jc says, as the reader takes it */
        }
        std::uint64_t count = 0;
        for (const auto& c : columns) {
            count += c.size();
        }
        return count;
    }
};

/* A start or an index for a fault: small, or far beyond anything allocated,
   or negative when read as signed, or one that wraps to a small one in 32 bits. */
std::uint64_t farFrom(Reader& in) {
    static const std::uint64_t pool[] = {1,           2,           3,           7,           1000,
                                         10000000,    2147483647,  2147483648ull, 4294967296ull, 4294967297ull,
                                         1ull << 62,  1ull << 63,  std::numeric_limits<std::uint64_t>::max()};
    return pool[in.byte() % std::size(pool)];
}

/* slots beyond the stored count, which hold anything at all */
void addSlack(ArgSpec& a, Reader& in) {
    const int extra = 1 + in.byte() % 4;
    for (int s = 0; s < extra; ++s) {
        const std::uint8_t v = in.byte();
        a.ir.push_back(v < 128 ? v % 8 : farFrom(in));
        a.slots.push_back({valueFrom(in), a.complex ? valueFrom(in) : 0.0});
    }
}

/* One way the storage is made wrong (`how` 2 .. 6): every one but slack
   leaves no matrix, unless the A is too small for it to apply. */
void breakStorage(ArgSpec& a, int how, Reader& in) {
    const std::size_t N = a.jc.size() - 1;
    switch (how) {
        case 2: {  /* the allocation ends before the stored count: by one or a few */
            const std::size_t drop = std::min<std::size_t>(1 + in.byte() % 4, a.ir.size() > 0 ? a.ir.size() - 1 : 0);
            if (drop > 0 && a.jc.back() >= a.ir.size()) {
                a.ir.resize(a.ir.size() - drop);
                a.slots.resize(a.slots.size() - drop);
            } else {
                a.jc.back() += 1 + in.byte() % 4;
            }
            break;
        }
        case 3: {  /* the starts from one column on raised: past the capacity, or wrapping */
            const std::size_t from = N > 0 ? 1 + in.byte() % N : 0;
            const std::uint64_t by = farFrom(in);
            for (std::size_t c = from; c <= N; ++c) {
                a.jc[c] += by;
            }
            break;
        }
        case 4:  /* starts not from zero */
            a.jc[0] = farFrom(in);
            break;
        case 5:  /* one start in the middle past the capacity, so that the next falls */
            if (N >= 2) {
                a.jc[1 + in.byte() % (N - 1)] = a.ir.size() + farFrom(in);
            }
            break;
        case 6:  /* one stored index at or beyond the rows, or negative */
            if (a.jc.back() > 0 && a.jc.back() <= a.ir.size()) {
                const std::size_t e = in.byte() % a.jc.back();
                const std::uint8_t v = in.byte();
                a.ir[e] = v < 128 ? a.rows() + v % 3 : a.ir[e] + farFrom(in);
            }
            break;
        default: break;
    }
}

/* A sparse A's storage from its columns as the host lays them out, then
   changed as `how` (1 .. 7) says: 1 slack beyond the stored count (a
   well-formed A still), 2 .. 6 a fault of breakStorage, 7 slack and a
   fault. */
void storeApart(ArgSpec& a, int how, Reader& in) {
    a.raw = true;
    a.jc.push_back(0);
    for (const auto& column : a.columns) {
        for (const Entry& e : column) {
            a.ir.push_back(e.row);
            a.slots.push_back(e.value);
        }
        a.jc.push_back(a.ir.size());
    }
    if (how == 1 || how == 7) {
        addSlack(a, in);
    }
    if (how == 7) {
        how = 2 + in.byte() % 5;
    }
    if (a.ir.empty()) {
        /* room for one, as MATLAB allocates: what it holds is never stored */
        a.ir.push_back(farFrom(in));
        a.slots.push_back({valueFrom(in), 0.0});
    }
    breakStorage(a, how, in);
    a.columns.clear();
}

ArgSpec argFrom(Reader& in, bool matrixFirst) {
    static const ClassId others[] = {ClassId::Single, ClassId::Logical, ClassId::Char,  ClassId::Int8,
                                     ClassId::UInt8,  ClassId::Int32,   ClassId::UInt64, ClassId::Cell,
                                     ClassId::Struct, ClassId::FunctionHandle};
    ArgSpec a;
    const std::uint8_t head = in.byte();
    const int layout = (head >> 4) & 3;
    a.complex = ((head >> 6) & 1) != 0;
    const bool claimHuge = (head >> 7) != 0;
    const bool scrambled = (head & 1) != 0;  /* sparse: rows out of order or repeated */
    const int apart = (head >> 1) & 7;       /* sparse A: its capacity drawn apart from jc (storeApart) */

    std::uint64_t rows = 1, cols = 1;
    if (matrixFirst || in.byte() >= 200) {
        rows = sizeFrom(in);
        cols = sizeFrom(in);
    }

    if ((head & 0x0F) == 15) {
        a.cls = others[in.byte() % std::size(others)];
        a.dims = {rows % 5, cols % 5};
        a.sparse = layout == 1 && a.cls == ClassId::Logical;
        return a;
    }
    if (layout == 3) {  /* N-D double */
        const int nd = 3 + in.byte() % 2;
        a.dims = {rows % 4, cols % 4};
        for (int d = 2; d < nd; ++d) {
            a.dims.push_back(in.byte() % 3);
        }
        return a;
    }

    a.sparse = layout == 1;
    if (a.sparse) {
        cols = cols > 65536 ? cols % 8 : cols;  /* jc is allocated: keep it small */
        a.dims = {rows, cols};
        /* a claim beyond 32 bits only where the size leaves room for it */
        const bool roomy = rows > kInt32Max || (cols > 0 && rows * cols > 2 * kInt32Max);
        if (claimHuge && roomy) {
            a.withoutData = true;
            a.complex = false;
            a.claimedStored = kInt32Max + 1 + in.bytes(2);
            return a;
        }
        a.columns.resize(cols);
        const bool fewRows = rows <= 8;
        for (std::uint64_t j = 0; j < cols && rows > 0; ++j) {
            std::vector<std::uint64_t> at;
            if (fewRows) {
                const std::uint8_t mask = in.byte();
                for (std::uint64_t i = 0; i < rows; ++i) {
                    if ((mask >> i) & 1) {
                        at.push_back(i);
                    }
                }
            } else if (j < 64) {
                const int count = in.byte() % 4;
                for (int e = 0; e < count; ++e) {
                    at.push_back(in.bytes(4) % std::min<std::uint64_t>(rows, kInt32Max));
                }
                std::sort(at.begin(), at.end());
                at.erase(std::unique(at.begin(), at.end()), at.end());
            }
            for (std::uint64_t i : at) {
                const double re = valueFrom(in);
                const double im = a.complex ? valueFrom(in) : 0.0;
                a.columns[j].push_back({i, {re, im}});
            }
            auto& column = a.columns[j];
            if (scrambled && !column.empty()) {
                /* a layout other than the host's usual one, which the module must sort and sum */
                const std::uint8_t how = in.byte();
                if (how & 1) {
                    std::reverse(column.begin(), column.end());
                }
                for (int extra = 0; extra < ((how >> 1) & 3); ++extra) {
                    const std::uint64_t i = column[in.byte() % column.size()].row;
                    const double re = valueFrom(in);
                    const double im = a.complex ? valueFrom(in) : 0.0;
                    column.insert(column.begin() + in.byte() % (column.size() + 1), Entry{i, {re, im}});
                }
            }
        }
        if (matrixFirst && apart != 0) {
            storeApart(a, apart, in);
        }
        return a;
    }

    /* full: data only where it is small; beyond 32 bits sizes alone */
    if (rows > kInt32Max || cols > kInt32Max || rows * cols > kInt32Max) {
        a.dims = {rows, cols};
        a.withoutData = true;
        a.complex = false;
        return a;
    }
    if (rows * cols > 4096) {
        rows %= 8;
        cols %= 8;
    }
    a.dims = {rows, cols};
    if (rows == 0) {
        return a;  /* an empty full array: its column count may be huge */
    }
    a.columns.resize(cols);
    for (std::uint64_t j = 0; j < cols; ++j) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            const double re = valueFrom(in);
            const double im = a.complex ? valueFrom(in) : 0.0;
            a.columns[j].push_back({i, {re, im}});
        }
    }
    return a;
}

testhost::ArrayPtr hostArrayOf(const ArgSpec& a) {
    if (a.cls != ClassId::Double || a.dims.size() != 2) {
        return testhost::ofClass(a.cls, a.dims, a.sparse, a.complex);
    }
    if (a.withoutData) {
        return a.sparse ? testhost::sparseWithoutData(a.rows(), a.cols(), a.claimedStored)
                        : testhost::fullWithoutData(a.rows(), a.cols());
    }
    if (a.raw) {
        std::vector<mwIndex> jc(a.jc.begin(), a.jc.end()), ir(a.ir.begin(), a.ir.end());
        std::vector<double> re, im;
        for (const auto& v : a.slots) {
            re.push_back(v.real());
            im.push_back(v.imag());
        }
        return testhost::sparseFromStorage(a.rows(), a.cols(), jc, ir, re, a.complex ? im : std::vector<double>{},
                                           a.complex);
    }
    std::vector<mwIndex> jc{0}, ir;
    std::vector<double> re, im;
    for (const auto& column : a.columns) {
        for (const Entry& e : column) {
            ir.push_back(static_cast<mwIndex>(e.row));
            re.push_back(e.value.real());
            im.push_back(e.value.imag());
        }
        jc.push_back(static_cast<mwIndex>(ir.size()));
    }
    if (a.sparse) {
        return testhost::sparseDouble(a.rows(), a.cols(), jc, ir, re, a.complex ? im : std::vector<double>{},
                                      a.complex);
    }
    return testhost::fullDouble(a.rows(), a.cols(), re, a.complex ? im : std::vector<double>{});
}

/* The scalar a double 1 x 1 stands for: truncated, or the most negative
   int when it has no 32-bit value. */
std::int64_t scalarValue(const ArgSpec& a) {
    double v = 0.0;
    if (a.dims.size() == 2 && !a.columns.empty() && !a.columns[0].empty()) {
        v = a.columns[0][0].value.real();
    }
    const double t = std::trunc(v);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<std::int64_t>(t);
}

/* the call's error for a check's failure, from the error table (whose
   texts errorTableTest.cpp checks) */
Expected error(ErrorKind kind, ConversionReason reason = ConversionReason::None) {
    const ErrorText text = tableError(kind, reason);
    Expected e;
    e.identifier = text.identifier;
    e.message = text.message;
    e.usagePrinted = text.usageFirst;
    return e;
}

/* n or k: why its conversion fails, or None */
ConversionReason scalarProblem(const ArgSpec& a) {
    if (a.cls != ClassId::Double) {
        return ConversionReason::ScalarNotDouble;
    }
    if (a.rows() != 1 || a.cols() != 1) {
        return ConversionReason::ScalarNotOneByOne;
    }
    return ConversionReason::None;
}

/* Whether a sparse A's storage is one no matrix can have: starts not from
   0, falling, or past the capacity; a row index outside the rows at a
   position below the stored count. Slots beyond it are never looked at. */
bool malformed(const ArgSpec& a) {
    if (!a.raw) {
        return false;  /* the host's own layout of well-placed entries */
    }
    if (a.jc[0] != 0) {
        return true;
    }
    for (std::size_t c = 0; c + 1 < a.jc.size(); ++c) {
        if (a.jc[c + 1] < a.jc[c] || a.jc[c + 1] > a.ir.size()) {
            return true;
        }
    }
    for (std::uint64_t e = 0; e < a.jc.back(); ++e) {
        if (a.ir[e] >= a.rows()) {
            return true;
        }
    }
    return false;
}

/* The stored entries of each column as a well-formed storage holds them. */
Columns storedColumns(const ArgSpec& a) {
    if (!a.raw) {
        return a.columns;
    }
    Columns columns(a.jc.size() - 1);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (std::uint64_t e = a.jc[c]; e < a.jc[c + 1]; ++e) {
            columns[c].push_back({a.ir[e], a.slots[e]});
        }
    }
    return columns;
}

/* The matrix a stored layout stands for: rows ascending in each column, and
   the values at one position added in the order they are stored. */
Columns canonical(const Columns& stored) {
    Columns result(stored.size());
    for (std::size_t j = 0; j < stored.size(); ++j) {
        std::vector<Entry> column;
        for (const Entry& e : stored[j]) {
            auto same = std::find_if(column.begin(), column.end(), [&](const Entry& x) { return x.row == e.row; });
            if (same == column.end()) {
                column.push_back(e);
            } else {
                same->value += e.value;
            }
        }
        std::stable_sort(column.begin(), column.end(), [](const Entry& x, const Entry& y) { return x.row < y.row; });
        result[j] = std::move(column);
    }
    return result;
}

/* B from its definition, with A's entries as the canonical layout holds them. */
Columns bandedByDefinition(const Columns& A, const definition::Banded& b) {
    Columns B(static_cast<std::size_t>(b.order()));
    for (std::int64_t col = 0; col < b.order(); ++col) {
        auto& column = B[static_cast<std::size_t>(col)];
        for (const definition::Copy& copy : definition::columnOfB(b, col)) {
            for (const Entry& e : A[static_cast<std::size_t>(copy.aColumn)]) {
                column.push_back({static_cast<std::uint64_t>(copy.rowOffset) + e.row, e.value});
            }
        }
    }
    return B;
}

Expected expect(int nlhs, const std::vector<ArgSpec>& args, bool& affordable) {
    if (args.empty()) {
        Expected e;
        e.usagePrinted = true;
        return e;
    }
    if (args.size() != 3) {
        return error(ErrorKind::InvalidNumInputs);
    }
    if (nlhs > 1) {
        return error(ErrorKind::InvalidNumOutputs);
    }
    const ArgSpec& A = args[0];
    if (A.cls != ClassId::Double) {
        return error(ErrorKind::InvalidA, ConversionReason::MatrixNotDouble);
    }
    if (A.dims.size() != 2) {
        return error(ErrorKind::InvalidA, ConversionReason::MatrixNotTwoDimensional);
    }
    if (A.rows() > kInt32Max || A.cols() > kInt32Max || A.stored() > kInt32Max ||
        (!A.sparse && A.rows() * A.cols() > kInt32Max)) {
        return error(ErrorKind::InvalidA, ConversionReason::MatrixBeyond32Bits);
    }
    if (malformed(A)) {
        return error(ErrorKind::InvalidA, ConversionReason::MatrixMalformed);
    }
    /* the conversion's working storage grows with rows and columns, even
       when A stores nothing: keep each run small */
    if (A.rows() + A.cols() + A.stored() > kLargestAffordable) {
        affordable = false;
        return Expected();
    }
    const auto M = static_cast<std::int64_t>(A.rows());
    const auto N = static_cast<std::int64_t>(A.cols());
    if (M == 0 || N % M != 0 || (N / M) % 2 == 0) {
        return error(ErrorKind::ADimension);
    }
    if (const ConversionReason problem = scalarProblem(args[1]); problem != ConversionReason::None) {
        return error(ErrorKind::InvalidN, problem);
    }
    const std::int64_t n = scalarValue(args[1]);
    if (n < 0) {
        return error(ErrorKind::NNegative);
    }
    if (4 * n + 1 > std::int64_t{2147483647}) {
        return error(ErrorKind::NTooLarge);
    }
    if (const ConversionReason problem = scalarProblem(args[2]); problem != ConversionReason::None) {
        return error(ErrorKind::InvalidK, problem);
    }
    const std::int64_t k = scalarValue(args[2]);
    if (k < 0) {
        return error(ErrorKind::KNegative);
    }

    const Columns canonicalA = canonical(storedColumns(A));
    const definition::Banded b = definition::banded(M, N, n, k);
    const std::int64_t p = b.p, K = b.K, L = b.L;
    /* cost of B: its columns plus its entries, A_d appearing L - |d| times */
    std::uint64_t cost = static_cast<std::uint64_t>(L) * static_cast<std::uint64_t>(M);
    for (std::int64_t d = -K; d <= K && cost <= kLargestAffordable; ++d) {
        std::uint64_t inBlock = 0;
        for (std::int64_t j = 0; j < M; ++j) {
            inBlock += canonicalA[static_cast<std::size_t>((d + p) * M + j)].size();
        }
        cost += inBlock * static_cast<std::uint64_t>(L - (d < 0 ? -d : d));
    }
    Expected e;
    if (cost > kLargestAffordable) {
        affordable = false;
        return e;
    }
    e.D = static_cast<std::uint64_t>(L * M);
    e.complex = A.complex;
    e.B = bandedByDefinition(canonicalA, b);
    return e;
}

}  // namespace

FuzzCall decodeCall(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint8_t inputsByte = in.byte();
    const std::uint8_t outputsByte = in.byte();
    const int nrhs = inputsByte < 200 ? 3 : inputsByte % 5;
    FuzzCall call;
    call.nlhs = outputsByte < 160 ? 1 : outputsByte % 4;

    std::vector<ArgSpec> args;
    for (int i = 0; i < nrhs; ++i) {
        args.push_back(argFrom(in, i == 0));
    }
    call.expected = expect(call.nlhs, args, call.affordable);
    if (call.affordable) {
        for (const ArgSpec& a : args) {
            call.inputs.push_back(hostArrayOf(a));
        }
    }
    return call;
}

}  // namespace fuzz
