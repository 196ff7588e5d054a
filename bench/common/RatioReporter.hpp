#ifndef BANDTILE_BENCH_RATIO_REPORTER_HPP
#define BANDTILE_BENCH_RATIO_REPORTER_HPP

// Google Benchmark's console output as usual, plus each benchmark's median
// kept by name, for the ratio tables every native benchmark prints.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchreport {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    /* seconds, by benchmark name (without the repetition suffixes) */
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

/* The benchmarks registered, run as the command line asks, their medians
   into *medians; false for an argument Google Benchmark does not know. */
inline bool runBenchmarks(int& argc, char** argv, std::map<std::string, double>* medians) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return false;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    *medians = std::move(reporter.medianSeconds);
    return true;
}

}  // namespace benchreport

#endif
