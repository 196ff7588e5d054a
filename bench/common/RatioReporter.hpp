#ifndef BANDTILE_BENCH_RATIO_REPORTER_HPP
#define BANDTILE_BENCH_RATIO_REPORTER_HPP

// Google Benchmark's console output (the aggregates only, when there are
// repetitions), each benchmark's median kept by name for the ratio tables
// every native benchmark prints, and the spread of its repetitions: a
// median can hide a slow tail (page faults that compact memory, a shared
// machine's other work), so the 90th percentile is printed beside it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchreport {

/* The q-quantile of samples (0 <= q <= 1), interpolated linearly between
   the two nearest order statistics; 0 for none. */
inline double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) {
        return 0.0;
    }
    std::sort(samples.begin(), samples.end());
    const double at = q * static_cast<double>(samples.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, samples.size() - 1);
    return samples[below] + (at - static_cast<double>(below)) * (samples[above] - samples[below]);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    /* seconds, by benchmark name (without the repetition suffixes) */
    std::map<std::string, double> medianSeconds;
    /* each repetition's seconds, by benchmark name, in the order run */
    std::map<std::string, std::vector<double>> repetitionSeconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                repetitionSeconds[name].push_back(seconds);
                if (run.repetitions > 1) {
                    continue;  // its aggregates follow
                }
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medianSeconds[name] = seconds;
            }
            shown.push_back(run);
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    /* A markdown table: each benchmark of several repetitions, its median,
       90th percentile and their ratio; "" when none had repetitions. */
    std::string spreadTable() const {
        std::string table;
        for (const auto& [name, samples] : repetitionSeconds) {
            const auto median = medianSeconds.find(name);
            if (samples.size() < 2 || median == medianSeconds.end() || median->second <= 0) {
                continue;
            }
            const double p90 = quantile(samples, 0.9);
            char row[512];
            std::snprintf(row, sizeof row, "| %s | %zu | %.4g | %.4g | %.2f |\n", name.c_str(), samples.size(),
                          median->second * 1e3, p90 * 1e3, p90 / median->second);
            table += row;
        }
        return table.empty() ? table
                             : "| benchmark | repetitions | median ms | p90 ms | p90 / median |\n"
                               "|---|---:|---:|---:|---:|\n" +
                                   table;
    }
};

/* The file given as --spread_out=..., taken out of argv as takeOutDir takes
   --out_dir; "" without one. */
inline std::string takeSpreadOut(int& argc, char** argv) {
    std::string file;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--spread_out=", 13) == 0) {
            file = argv[i] + 13;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return file;
}

/* The benchmarks registered, run as the command line asks, their medians
   into *medians; false for an argument Google Benchmark does not know. The
   medians and 90th percentiles of every benchmark are printed after the run,
   and with --spread_out=FILE written to FILE as well. */
inline bool runBenchmarks(int& argc, char** argv, std::map<std::string, double>* medians) {
    const std::string spreadFile = takeSpreadOut(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return false;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::string spread = reporter.spreadTable();
    if (!spread.empty()) {
        std::printf("\nMedian and 90th percentile of each benchmark's repetitions:\n\n%s", spread.c_str());
        if (!spreadFile.empty()) {
            if (std::FILE* f = std::fopen(spreadFile.c_str(), "w")) {
                std::fputs(spread.c_str(), f);
                std::fclose(f);
            }
        }
    }
    *medians = std::move(reporter.medianSeconds);
    return true;
}

}  // namespace benchreport

#endif
