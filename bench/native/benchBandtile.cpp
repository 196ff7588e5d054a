// The whole mexFunction call, B = bandtile(A, n, k), on our test host with
// untouched fresh storage, against two baselines: the fill floor, fresh
// zeroed arrays of B's exact sizes, allocated and written once, in order, by
// one thread, which no single writer of B can beat; and the all-core limit,
// fresh memory of B's bytes written once by every core, one slice each (see
// allCoreWrite.hpp), which no writer of B on this machine can beat. Four
// tables: the large cases at several thread counts, the small cases at the
// default count, pairs of calls that give one B from a k far beyond 4n and
// from the smallest such k, and one family of B from 1e3 to 1e8 entries.
// Timings go to the console; the medians are printed again as ratios, and
// with --out_dir=DIR written as Markdown tables and threads.dat for the plot.

#include "RatioReporter.hpp"
#include "outDir.hpp"
#include "allCoreWrite.hpp"
#include "benchCases.hpp"
#include "testHost.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

/* Ends the run when B differs from its definition: a fast wrong B is no result. */
void require(bool ok, const BenchCase& c, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bandtile_bench: %s: %s\n", c.name.c_str(), what);
        std::exit(1);
    }
}

/* B, column by column, against its definition. */
void checkAgainstDefinition(const BenchCase& c, const mxArray* A, const mxArray* B) {
    const std::uint64_t D = benchOrder(c), M = static_cast<std::uint64_t>(c.M);
    const definition::Banded banded = benchBanded(c);
    require(B != nullptr && mxIsSparse(B) && mxGetM(B) == D && mxGetN(B) == D, c, "B has the wrong size");
    const bool complex = c.kind == Kind::FullComplex;
    require((mxGetPi(B) != nullptr) == complex, c, "B has the wrong complexity");
    const mwIndex* jc = mxGetJc(B);
    const mwIndex* ir = mxGetIr(B);
    const double* pr = mxGetPr(B);
    const double* pi = mxGetPi(B);
    const double* apr = mxGetPr(A);
    const double* api = mxGetPi(A);
    const bool sparseA = mxIsSparse(A);
    const mwIndex* ajc = sparseA ? mxGetJc(A) : nullptr;
    const mwIndex* air = sparseA ? mxGetIr(A) : nullptr;
    require(jc[0] == 0 && jc[D] == benchEntries(c), c, "B holds the wrong number of entries");
    std::uint64_t e = 0;
    for (std::uint64_t col = 0; col < D; ++col) {
        for (const definition::Copy& copy : definition::columnOfB(banded, static_cast<std::int64_t>(col))) {
            const auto acol = static_cast<std::uint64_t>(copy.aColumn);
            const std::uint64_t first = sparseA ? ajc[acol] : acol * M;
            const std::uint64_t last = sparseA ? ajc[acol + 1] : (acol + 1) * M;
            for (std::uint64_t q = first; q < last; ++q, ++e) {
                const std::uint64_t i = sparseA ? air[q] : q - acol * M;
                require(e < jc[col + 1], c, "a column of B is short");
                require(ir[e] == static_cast<std::uint64_t>(copy.rowOffset) + i, c, "a row index of B is wrong");
                require(pr[e] == apr[q] && (!complex || pi[e] == api[q]), c, "a value of B is wrong");
            }
        }
        require(e == jc[col + 1], c, "a column of B is long");
    }
}

/* 0 leaves the module's own choice; any other count is forced on it. */
void setThreads(int threads) {
    if (threads == 0) {
        unsetenv("BANDTILE_NUM_THREADS");
    } else {
        setenv("BANDTILE_NUM_THREADS", std::to_string(threads).c_str(), 1);
    }
}

/* What the runs share: every A is built once, and every case is checked
   once for each thread count it runs with (repetitions come back here). */
class Prepared {
public:
    const mxArray* input(const BenchCase& c) {
        const std::string key = std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(c.M) + "/" +
                                std::to_string(c.p);
        testhost::ArrayPtr& A = inputs_[key];
        if (!A) {
            A = benchInput(c);
        }
        return A.get();
    }

    bool firstRun(const BenchCase& c, int threads) {
        return checked_.insert(c.name + "/" + std::to_string(threads)).second;
    }

private:
    std::map<std::string, testhost::ArrayPtr> inputs_;
    std::set<std::string> checked_;
};

void benchCall(benchmark::State& state, Prepared& prepared, const BenchCase& c, int threads) {
    setThreads(threads);
    const mxArray* A = prepared.input(c);
    const testhost::ArrayPtr n = testhost::scalar(c.n), k = testhost::scalar(c.k);
    if (prepared.firstRun(c, threads)) {
        testhost::CallResult first = testhost::call(1, {A, n.get(), k.get()});
        require(!first.raised, c, first.message.c_str());
        checkAgainstDefinition(c, A, first.outputs[0].get());
    }
    for (auto _ : state) {
        /* B is released inside the loop: a caller in a loop pays for that too */
        testhost::CallResult result = testhost::call(1, {A, n.get(), k.get()});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(benchEntries(c)));
}

struct Freed {
    void operator()(void* p) const { std::free(p); }
};

/* calloc: large arrays come as untouched zero pages, as a host's fresh array */
template <typename T>
std::unique_ptr<T[], Freed> freshZeroed(std::uint64_t count) {
    void* p = std::calloc(count == 0 ? 1 : count, sizeof(T));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return std::unique_ptr<T[], Freed>(static_cast<T*>(p));
}

void benchFloor(benchmark::State& state, const BenchCase& c) {
    const std::uint64_t D = benchOrder(c), E = benchEntries(c);
    const bool complex = c.kind == Kind::FullComplex;
    for (auto _ : state) {
        auto jc = freshZeroed<mwIndex>(D + 1);
        auto ir = freshZeroed<mwIndex>(E);
        auto pr = freshZeroed<double>(E);
        auto pi = complex ? freshZeroed<double>(E) : nullptr;
        /* E entries spread evenly over the D columns, each column's rows ascending */
        std::uint64_t e = 0;
        jc[0] = 0;
        for (std::uint64_t col = 0; col < D; ++col) {
            const std::uint64_t end = (col + 1) * E / D;
            for (std::uint64_t row = 0; e < end; ++e, ++row) {
                ir[e] = row;
                pr[e] = 1.0;
                if (complex) {
                    pi[e] = -1.0;
                }
            }
            jc[col + 1] = e;
        }
        benchmark::DoNotOptimize(jc.get());
        benchmark::DoNotOptimize(ir.get());
        benchmark::DoNotOptimize(pr.get());
        benchmark::DoNotOptimize(pi.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(E));
}

/* The all-core limit: B's bytes of fresh memory written once by every core. */
void benchLimit(benchmark::State& state, const BenchCase& c) {
    const std::uint64_t bytes = benchBytes(c);
    for (auto _ : state) {
        benchlimit::allCoreWrite(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(benchEntries(c)));
}

std::string callName(const BenchCase& c, int threads) {
    return threads == 0 ? "call/" + c.name : "call/T=" + std::to_string(threads) + "/" + c.name;
}

std::string floorName(const BenchCase& c) { return "floor/" + c.name; }

std::string limitName(const BenchCase& c) { return "limit/" + c.name; }

/* T = 1, 2, 4, 8 and every core, without repeats on a smaller machine */
std::vector<int> sweptThreads() {
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (int t : {1, 2, 4, 8}) {
        if (t < all) {
            counts.push_back(t);
        }
    }
    counts.push_back(all);
    return counts;
}

/* The medians as ratios; empty when a run lacks a median (one repetition). */
class Tables {
public:
    explicit Tables(const std::map<std::string, double>& medians) : medians_(medians) {}

    bool complete() const { return complete_; }

    std::string threads() {
        std::ostringstream out;
        out << "| case | stored entries E | floor (ms) |";
        for (int t : sweptThreads()) {
            out << " T=" << t << " |";
        }
        const int all = sweptThreads().back();
        out << " T=" << all << " (ms) | all-core limit (ms) | T=" << all << " / limit |\n|---|---:|---:|";
        for (std::size_t i = 0; i <= sweptThreads().size() + 2; ++i) {
            out << "---:|";
        }
        out << "\n";
        for (const BenchCase& c : benchCases()) {
            const double floor = median(floorName(c)), limit = median(limitName(c));
            const double call = median(callName(c, all));
            out << "| " << c.name << " | " << benchEntries(c) << " | " << fixed(floor * 1e3, 2) << " |";
            for (int t : sweptThreads()) {
                out << " " << fixed(median(callName(c, t)) / floor, 3) << " |";
            }
            out << " " << fixed(call * 1e3, 2) << " | " << fixed(limit * 1e3, 2) << " | " << fixed(call / limit, 3)
                << " |\n";
        }
        return out.str();
    }

    /* threads, then call/floor of each large case: one column per case */
    std::string threadsData() {
        std::ostringstream out;
        out << "threads";
        for (const BenchCase& c : benchCases()) {
            out << " " << c.name;
        }
        out << "\n";
        for (int t : sweptThreads()) {
            out << t;
            for (const BenchCase& c : benchCases()) {
                out << " " << fixed(median(callName(c, t)) / median(floorName(c)), 4);
            }
            out << "\n";
        }
        return out.str();
    }

    std::string small() {
        std::ostringstream out;
        out << "| case | stored entries E | call (us) | floor (us) | call/floor | call at T=1 / floor |\n"
            << "|---|---:|---:|---:|---:|---:|\n";
        for (const BenchCase& c : smallCases()) {
            const double call = median(callName(c, 0)), floor = median(floorName(c));
            out << "| " << c.name << " | " << benchEntries(c) << " | " << fixed(call * 1e6, 1) << " | "
                << fixed(floor * 1e6, 1) << " | " << fixed(call / floor, 3) << " | "
                << fixed(median(callName(c, 1)) / floor, 3) << " |\n";
        }
        return out.str();
    }

    /* time against B's entries: the call at the default thread count, the
       one-thread floor, the all-core limit */
    std::string sweep() {
        std::ostringstream out;
        out << "| case | stored entries E | call (ms) | floor (ms) | limit (ms) | call/floor | call/limit |\n"
            << "|---|---:|---:|---:|---:|---:|---:|\n";
        for (const BenchCase& c : sweepCases()) {
            const double call = median(callName(c, 0)), floor = median(floorName(c)), limit = median(limitName(c));
            out << "| " << c.name << " | " << benchEntries(c) << " | " << fixed(call * 1e3, 4) << " | "
                << fixed(floor * 1e3, 4) << " | " << fixed(limit * 1e3, 4) << " | " << fixed(call / floor, 3)
                << " | " << fixed(call / limit, 3) << " |\n";
        }
        return out.str();
    }

    std::string sweepData() {
        std::ostringstream out;
        out << "# E call floor limit (seconds, medians)\n";
        for (const BenchCase& c : sweepCases()) {
            out << benchEntries(c) << " " << median(callName(c, 0)) << " " << median(floorName(c)) << " "
                << median(limitName(c)) << "\n";
        }
        return out.str();
    }

    std::string beyondUse() {
        std::ostringstream out;
        out << "| same B from | stored entries E | smallest k (us) | k beyond (us) | beyond/smallest |\n"
            << "|---|---:|---:|---:|---:|\n";
        for (const BeyondUsePair& pair : beyondUsePairs()) {
            const double smallest = median(callName(pair.smallest, 0)), beyond = median(callName(pair.beyond, 0));
            out << "| " << pair.beyond.name << " vs k=" << pair.smallest.k << " | " << benchEntries(pair.beyond)
                << " | " << fixed(smallest * 1e6, 1) << " | " << fixed(beyond * 1e6, 1) << " | "
                << fixed(beyond / smallest, 3) << " |\n";
        }
        return out.str();
    }

private:
    double median(const std::string& name) {
        const auto found = medians_.find(name);
        if (found == medians_.end()) {
            complete_ = false;
            return 0.0;
        }
        return found->second;
    }

    static std::string fixed(double value, int digits) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", digits, value);
        return text;
    }

    const std::map<std::string, double>& medians_;
    bool complete_ = true;
};

void registerCall(Prepared& prepared, const BenchCase& c, int threads, benchmark::TimeUnit unit) {
    benchmark::RegisterBenchmark(callName(c, threads).c_str(),
                                 [&prepared, c, threads](benchmark::State& state) {
                                     benchCall(state, prepared, c, threads);
                                 })
        ->Unit(unit)->UseRealTime();
}

void registerFloor(const BenchCase& c, benchmark::TimeUnit unit) {
    benchmark::RegisterBenchmark(floorName(c).c_str(), benchFloor, c)->Unit(unit)->UseRealTime();
}

void registerLimit(const BenchCase& c, benchmark::TimeUnit unit) {
    benchmark::RegisterBenchmark(limitName(c).c_str(), benchLimit, c)->Unit(unit)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string outDir = takeOutDir(argc, argv);

    /* a host that hands over untouched memory: the filling threads take B's page faults */
    testhost::setFreshStorage(testhost::FreshStorage::Untouched);
#ifdef __GLIBC__
    /* a fixed threshold: every array beyond it is fresh pages from the kernel,
       for the floor and the call alike, whatever ran before (glibc would
       raise it after the first large free, so small cases would reuse
       touched heap or not depending on the order of the runs) */
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    Prepared prepared;
    for (const BenchCase& c : benchCases()) {
        registerFloor(c, benchmark::kMillisecond);
        registerLimit(c, benchmark::kMillisecond);
        for (int t : sweptThreads()) {
            registerCall(prepared, c, t, benchmark::kMillisecond);
        }
    }
    for (const BenchCase& c : smallCases()) {
        registerFloor(c, benchmark::kMicrosecond);
        registerCall(prepared, c, 0, benchmark::kMicrosecond);
        registerCall(prepared, c, 1, benchmark::kMicrosecond);
    }
    for (const BeyondUsePair& pair : beyondUsePairs()) {
        registerCall(prepared, pair.smallest, 0, benchmark::kMicrosecond);
        registerCall(prepared, pair.beyond, 0, benchmark::kMicrosecond);
    }
    for (const BenchCase& c : sweepCases()) {
        registerFloor(c, benchmark::kMicrosecond);
        registerLimit(c, benchmark::kMicrosecond);
        registerCall(prepared, c, 0, benchmark::kMicrosecond);
    }
    std::map<std::string, double> medians;
    if (!benchreport::runBenchmarks(argc, argv, &medians)) {
        return 1;
    }

    Tables tables(medians);
    const std::string threads = tables.threads(), data = tables.threadsData(), small = tables.small(),
                      beyond = tables.beyondUse(), sweep = tables.sweep(), sweepData = tables.sweepData();
    if (!tables.complete()) {
        std::fprintf(stderr, "bandtile_bench: no tables; run every case with --benchmark_repetitions=N (N > 1)\n");
        return 0;
    }
    std::printf("\nLarge cases, call/floor at T threads (medians):\n\n%s", threads.c_str());
    std::printf("\nSmall cases, default threads and one (medians):\n\n%s", small.c_str());
    std::printf("\nOne B from two k, default threads (medians):\n\n%s", beyond.c_str());
    std::printf("\nTime against B's entries, default threads (medians):\n\n%s", sweep.c_str());
    if (!outDir.empty()) {
        std::ofstream(outDir + "/native_threads.md") << threads;
        std::ofstream(outDir + "/threads.dat") << data;
        std::ofstream(outDir + "/native_small.md") << small;
        std::ofstream(outDir + "/native_beyond.md") << beyond;
        std::ofstream(outDir + "/native_sweep.md") << sweep;
        std::ofstream(outDir + "/sweep.dat") << sweepData;
    }
    return 0;
}
