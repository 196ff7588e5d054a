#ifndef BANDTILE_BENCH_RATIO_REPORTER_HPP
#define BANDTILE_BENCH_RATIO_REPORTER_HPP

// Google Benchmark's console output as usual, plus each benchmark's median
// kept by name, for the ratio tables every native benchmark prints.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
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

}  // namespace benchreport

#endif
