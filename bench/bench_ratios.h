#pragma once
// Keeps every result of a run, so each benchmark can print its ratios against a peer from the
// very run that measured both sides: the adjusted real and CPU time per iteration (-1 for a run
// that failed), and the counters under "name:counter".
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const bool failed = r.error_occurred || r.iterations == 0;
            times[r.benchmark_name()] = failed ? -1 : r.GetAdjustedRealTime();
            cpu_times[r.benchmark_name()] = failed ? -1 : r.GetAdjustedCPUTime();
            for (const auto& c : r.counters)
                counters[r.benchmark_name() + ":" + c.first] = c.second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpu_times;
    std::map<std::string, double> counters;
};

// Runs the benchmarks the command line selects, then prints the ratios from their results.
inline int runWithRatios(int argc, char** argv, const std::function<void(const RatioReporter&)>& printRatios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
