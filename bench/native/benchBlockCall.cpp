// B in block form (BSR: block rows of M x M blocks, row-major within a
// block), built as a front end builds it: the call flow every front end
// shares (checks, block strip, block layout, B's arrays created fresh and
// advised huge pages, the fill on the default thread count), through a
// front end whose create() hands out untouched memory from malloc, placed
// on huge-page boundaries (see fresh()). Against the all-core limit of B's
// bytes (allCoreWrite.hpp), and on one thread against the same limit
// written by one thread. Full A,
// p = k = 1, M = 2, 4, 8, 16, real and complex (values interleaved, as
// NumPy and PETSc keep them), each B about 200 MB of values (real) or 400
// MB (complex). Timings go to the console; with repetitions the medians
// are printed as ratios, and with --out_dir=DIR written to
// DIR/native_blocks.md.

#include "RatioReporter.hpp"
#include "outDir.hpp"
#include "allCoreWrite.hpp"

#include "bandtile/bandtile.hpp"
#include "call/FrontEnd.hpp"
#include "call/runCall.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct BlockCase {
    std::string name;
    bool complex;
    int M, n;
};

constexpr int kP = 1, kK = 1;

/* L = 4n + 1 block rows of three blocks (two at the ends): 200 MB of real
   values at 96 M^2 n bytes */
const std::vector<BlockCase>& blockCases() {
    static const std::vector<BlockCase> cases = [] {
        std::vector<BlockCase> made;
        for (const bool complex : {false, true}) {
            for (const int M : {2, 4, 8, 16}) {
                const int n = 2080000 / (M * M);
                made.push_back({std::string(complex ? "complex" : "real") + "_M" + std::to_string(M) + "_p1_k1_n" +
                                    std::to_string(n),
                                complex, M, n});
            }
        }
        return made;
    }();
    return cases;
}

std::int64_t blockRowsOf(const BlockCase& c) { return 4 * std::int64_t{c.n} + 1; }

std::int64_t blocksOf(const BlockCase& c) { return 3 * blockRowsOf(c) - 2; }

std::int64_t valuesOf(const BlockCase& c) { return blocksOf(c) * c.M * c.M; }

/* B's three arrays: int32 starts and block columns, as SciPy keeps them */
std::uint64_t bytesOf(const BlockCase& c) {
    return static_cast<std::uint64_t>(valuesOf(c)) * (c.complex ? 16 : 8) +
           static_cast<std::uint64_t>(blocksOf(c) + blockRowsOf(c) + 1) * 4;
}

/* A, M x 3M, column-major, interleaved when complex; no two blocks alike */
struct BlockInput {
    int M = 0;
    bool complex = false;
    std::vector<double> re;                 /* real A */
    std::vector<std::complex<double>> z;    /* complex A */

    std::complex<double> at(std::int64_t i, std::int64_t j) const {
        const std::size_t q = static_cast<std::size_t>(j * M + i);
        return complex ? z[q] : std::complex<double>(re[q], 0.0);
    }
};

BlockInput blockInput(const BlockCase& c) {
    BlockInput in;
    in.M = c.M;
    in.complex = c.complex;
    const std::size_t count = static_cast<std::size_t>(c.M) * static_cast<std::size_t>((2 * kP + 1) * c.M);
    for (std::size_t q = 0; q < count; ++q) {
        const double v = 1.0 + static_cast<double>((q * 37) % 101) / 8.0;
        if (c.complex) {
            in.z.emplace_back(v, -v / 2);
        } else {
            in.re.push_back(v);
        }
    }
    return in;
}

struct Freed {
    void operator()(void* p) const { std::free(p); }
};
using Memory = std::unique_ptr<void, Freed>;

/* what a host's fresh array is: malloc'd, untouched. An array past 4 MiB
   is asked for in a size that makes glibc map whole 2 MiB pages, which
   Linux then places on a 2 MiB boundary, as B's arrays from NumPy come in
   the Python benchmark: from an arbitrary 4 KiB offset, the huge pages cut
   at the head and tail are faulted 4 KiB at a time and the threads writing
   them finish last (M = 16: 1.19x the limit against 0.92x). */
Memory fresh(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t{2} << 20, kPage = 4096;
    if (bytes > 2 * kHuge) {
        /* glibc's mapping is the request and its header rounded up to 4 KiB */
        bytes = (bytes + kPage + kHuge - 1) / kHuge * kHuge - kPage;
    }
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return Memory(p);
}

/* A front end for the benchmark: A read where it lies, B's arrays its own
   (released with it), a failure the end of the run. */
class BenchBlockCall : public bandtile::FrontEndBase {
public:
    static constexpr bool kBlocks = true;
    using Parts = bandtile::BandedParts<std::int32_t, double>;

    BenchBlockCall(const BlockInput& in, int n, int k, int workers) : in_(in), n_(n), k_(k), workers_(workers) {}

    bandtile::MatrixView<double> readA() const {
        const std::int64_t M = in_.M, N = (2 * kP + 1) * M;
        return bandtile::columnMajorView<double>(
            M, N, in_.complex ? bandtile::interleavedValues(in_.z.data()) : bandtile::realValues(in_.re.data()));
    }
    bool isComplex() const { return in_.complex; }
    std::int64_t readScalar(int i) const { return i == 1 ? n_ : k_; }
    int workers() const { return workers_; }

    Parts create(const bandtile::BlockLayout& layout, bool isComplex) {
        if (!bandtile::blockIndexFits<std::int32_t>(layout)) {
            std::fprintf(stderr, "bandtile_block_bench: B's indices do not fit int32\n");
            std::exit(1);
        }
        const std::size_t values = static_cast<std::size_t>(layout.valuesOf(layout.blocks));
        starts_ = fresh(static_cast<std::size_t>(layout.blockRows.size() + 1) * sizeof(std::int32_t));
        indices_ = fresh(static_cast<std::size_t>(layout.blocks) * sizeof(std::int32_t));
        values_ = fresh(values * (isComplex ? 16 : 8));
        Parts parts;
        parts.inside.starts = static_cast<std::int32_t*>(starts_.get());
        parts.inside.indices = static_cast<std::int32_t*>(indices_.get());
        parts.inside.values = isComplex ? bandtile::interleavedTarget(static_cast<std::complex<double>*>(values_.get()))
                                        : bandtile::realTarget(static_cast<double*>(values_.get()));
        return parts;
    }

    [[noreturn]] void raise(const bandtile::CallFailure& failure) const {
        std::fprintf(stderr, "bandtile_block_bench: the call failed (%d) %s\n", static_cast<int>(failure.kind()),
                     failure.what());
        std::exit(1);
    }

    const std::int32_t* starts() const { return static_cast<const std::int32_t*>(starts_.get()); }
    const std::int32_t* indices() const { return static_cast<const std::int32_t*>(indices_.get()); }
    const double* values() const { return static_cast<const double*>(values_.get()); }

private:
    const BlockInput& in_;
    std::int64_t n_, k_;
    int workers_;
    Memory starts_, indices_, values_;
};

void require(bool ok, const BlockCase& c, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bandtile_block_bench: %s: %s\n", c.name.c_str(), what);
        std::exit(1);
    }
}

/* B against its definition: block row r holds blocks r-1 .. r+1 inside B,
   block (r, c) = A_{c-r} whole, row-major. A fast wrong B is no result. */
void checkAgainstDefinition(const BlockCase& c, const BlockInput& in, const BenchBlockCall& B) {
    const std::int64_t L = blockRowsOf(c), M = c.M, step = c.complex ? 2 : 1;
    std::int64_t q = 0;
    require(B.starts()[0] == 0, c, "the first block row does not start at 0");
    for (std::int64_t r = 0; r < L; ++r) {
        for (std::int64_t col = std::max<std::int64_t>(0, r - kK); col <= std::min(L - 1, r + kK); ++col, ++q) {
            require(B.indices()[q] == col, c, "a block column is wrong");
            const double* v = B.values() + q * M * M * step;
            for (std::int64_t i = 0; i < M; ++i) {
                for (std::int64_t j = 0; j < M; ++j) {
                    const std::complex<double> a = in.at(i, (col - r + kP) * M + j);
                    const double* e = v + (i * M + j) * step;
                    require(e[0] == a.real() && (!c.complex || e[1] == a.imag()), c, "a value is wrong");
                }
            }
        }
        require(B.starts()[r + 1] == q, c, "a block row's start is wrong");
    }
    require(q == blocksOf(c), c, "B holds the wrong number of blocks");
}

/* A is built and B checked once per case and thread count */
class Prepared {
public:
    const BlockInput& input(const BlockCase& c) {
        std::unique_ptr<BlockInput>& in = inputs_[c.name];
        if (!in) {
            in = std::make_unique<BlockInput>(blockInput(c));
        }
        return *in;
    }
    bool firstRun(const std::string& name) { return checked_.insert(name).second; }

private:
    std::map<std::string, std::unique_ptr<BlockInput>> inputs_;
    std::set<std::string> checked_;
};

/* workers 0: the call's default rule (every core this process may run on) */
void benchCall(benchmark::State& state, Prepared& prepared, const BlockCase& c, int workers) {
    const BlockInput& in = prepared.input(c);
    if (prepared.firstRun(c.name + "/" + std::to_string(workers))) {
        BenchBlockCall first(in, c.n, kK, workers);
        const bandtile::CallFailure failed = bandtile::runCall(first);
        if (failed.failed()) {
            first.raise(failed);
        }
        checkAgainstDefinition(c, in, first);
    }
    for (auto _ : state) {
        /* B released inside the loop, as a caller in a loop pays for it */
        BenchBlockCall call(in, c.n, kK, workers);
        const bandtile::CallFailure failed = bandtile::runCall(call);
        benchmark::DoNotOptimize(call.values());
        if (failed.failed()) {
            call.raise(failed);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytesOf(c)));
}

void benchLimit(benchmark::State& state, const BlockCase& c, int threads) {
    for (auto _ : state) {
        benchlimit::allCoreWrite(bytesOf(c), threads);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytesOf(c)));
}

std::string callName(const BlockCase& c, int workers) {
    return (workers == 0 ? "blocks/" : "blocks/T=1/") + c.name;
}

std::string limitName(const BlockCase& c, int threads) {
    return (threads == 0 ? "limit/" : "limit/T=1/") + c.name;
}

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

/* the medians as ratios, a row for each case with all four; empty when
   none has them */
std::string table(const std::map<std::string, double>& medians) {
    std::ostringstream out;
    int rowsMade = 0;
    out << "| case | blocks | bytes of B (MB) | call (ms) | all-core limit (ms) | call / limit | call GB/s | "
           "1 thread (ms) | 1-thread limit (ms) | 1 thread / its limit |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const BlockCase& c : blockCases()) {
        const auto get = [&](const std::string& name) {
            const auto found = medians.find(name);
            return found == medians.end() ? -1.0 : found->second;
        };
        const double call = get(callName(c, 0)), limit = get(limitName(c, 0));
        const double one = get(callName(c, 1)), oneLimit = get(limitName(c, 1));
        if (call < 0 || limit < 0 || one < 0 || oneLimit < 0) {
            continue; /* not run (a filter), or one repetition only */
        }
        ++rowsMade;
        const double bytes = static_cast<double>(bytesOf(c));
        out << "| " << c.name << " | " << blocksOf(c) << " | " << fixed(bytes / 1e6, 1) << " | "
            << fixed(call * 1e3, 2) << " | " << fixed(limit * 1e3, 2) << " | " << fixed(call / limit, 3) << " | "
            << fixed(bytes / call / 1e9, 1) << " | " << fixed(one * 1e3, 1) << " | " << fixed(oneLimit * 1e3, 1)
            << " | " << fixed(one / oneLimit, 3) << " |\n";
    }
    return rowsMade == 0 ? "" : out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string outDir = takeOutDir(argc, argv);
    unsetenv("BANDTILE_NUM_THREADS");
#ifdef __GLIBC__
    /* every array beyond 128 KiB fresh pages, whatever ran before (see
       benchBandtile.cpp) */
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    Prepared prepared;
    for (const BlockCase& c : blockCases()) {
        for (const int threads : {0, 1}) {
            benchmark::RegisterBenchmark(callName(c, threads).c_str(),
                                         [&prepared, c, threads](benchmark::State& state) {
                                             benchCall(state, prepared, c, threads);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(limitName(c, threads).c_str(), benchLimit, c, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    std::map<std::string, double> medians;
    if (!benchreport::runBenchmarks(argc, argv, &medians)) {
        return 1;
    }

    const std::string blocks = table(medians);
    if (blocks.empty()) {
        std::fprintf(stderr, "bandtile_block_bench: no table; run every case with --benchmark_repetitions=N (N > 1)\n");
        return 0;
    }
    std::printf("\nB in block form against the write limit of its bytes (medians):\n\n%s", blocks.c_str());
    if (!outDir.empty()) {
        std::ofstream(outDir + "/native_blocks.md") << blocks;
    }
    return 0;
}
