// The whole mexFunction call, B = bandtile(A, n, k), against the fill floor:
// fresh zeroed arrays of B's exact sizes written once, in order, which no
// writer of B can beat. Timings go to the console; the medians are printed
// again as ratios (call/floor), and written as Markdown with --ratio_out=FILE.

#include "benchCases.hpp"
#include "testHost.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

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

struct Inputs {
    testhost::ArrayPtr A, n, k;
};

Inputs inputsOf(const BenchCase& c) {
    return {benchInput(c), testhost::scalar(c.n), testhost::scalar(c.k)};
}

void benchCall(benchmark::State& state, const BenchCase& c) {
    const Inputs in = inputsOf(c);
    {
        testhost::CallResult first = testhost::call(1, {in.A.get(), in.n.get(), in.k.get()});
        require(!first.raised, c, first.message.c_str());
        checkAgainstDefinition(c, in.A.get(), first.outputs[0].get());
    }
    for (auto _ : state) {
        /* B is released inside the loop: a caller in a loop pays for that too */
        testhost::CallResult result = testhost::call(1, {in.A.get(), in.n.get(), in.k.get()});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(benchEntries(c)));
}

template <typename T>
std::unique_ptr<T[]> zeroed(std::uint64_t count) {
    return std::unique_ptr<T[]>(new T[count == 0 ? 1 : count]());
}

void benchFloor(benchmark::State& state, const BenchCase& c) {
    const std::uint64_t D = benchOrder(c), E = benchEntries(c);
    const bool complex = c.kind == Kind::FullComplex;
    for (auto _ : state) {
        auto jc = zeroed<mwIndex>(D + 1);
        auto ir = zeroed<mwIndex>(E);
        auto pr = zeroed<double>(E);
        auto pi = complex ? zeroed<double>(E) : nullptr;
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

/* The console output as usual, plus the medians kept for the ratio table. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medianSeconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medianSeconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }
};

std::string ratioTable(const std::map<std::string, double>& medians) {
    std::ostringstream out;
    out << "| case | stored entries E | call (ms) | fill floor (ms) | entries/s | call/floor |\n"
        << "|---|---:|---:|---:|---:|---:|\n";
    for (const BenchCase& c : benchCases()) {
        const auto call = medians.find("call/" + c.name);
        const auto floor = medians.find("floor/" + c.name);
        if (call == medians.end() || floor == medians.end()) {
            continue;
        }
        char row[256];
        std::snprintf(row, sizeof row, "| %s | %llu | %.2f | %.2f | %.3g | %.3f |\n", c.name.c_str(),
                      static_cast<unsigned long long>(benchEntries(c)), call->second * 1e3,
                      floor->second * 1e3, static_cast<double>(benchEntries(c)) / call->second,
                      call->second / floor->second);
        out << row;
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string ratioOut;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ratio_out=", 12) == 0) {
            ratioOut = argv[i] + 12;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;

    for (const BenchCase& c : benchCases()) {
        benchmark::RegisterBenchmark(("call/" + c.name).c_str(), benchCall, c)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("floor/" + c.name).c_str(), benchFloor, c)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::string table = ratioTable(reporter.medianSeconds);
    if (table.find("| full") == std::string::npos && table.find("| sparse") == std::string::npos) {
        std::fprintf(stderr, "bandtile_bench: no medians; run with --benchmark_repetitions=N (N > 1)\n");
        return 0;
    }
    std::printf("\nNative, medians of the repetitions (call = whole mexFunction call):\n\n%s", table.c_str());
    if (!ratioOut.empty()) {
        std::ofstream(ratioOut) << table;
    }
    return 0;
}
