// Runs the registered Google Benchmark cases and returns each one's "ns/sample" counter, the
// median when repeated, by benchmark name. Unless the command line sets the repetitions, every case
// runs `repetitions` times, interleaved, so that a drift of the machine's speed hits all alike.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perSample;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (!median && !single) continue;
            auto it = r.counters.find("ns/sample");
            if (it != r.counters.end()) perSample[r.run_name.function_name] = it->second.value;
        }
    }
};

// False when the command line held arguments Google Benchmark does not know.
inline bool runForMedians(int argc, char** argv, int repetitions, std::map<std::string, double>* perSample) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repetitionsGiven = true;
    std::string repetitionsArg = "--benchmark_repetitions=" + std::to_string(repetitions);
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        args.push_back(&repetitionsArg[0]);
        args.push_back(aggregatesOnly);
        args.push_back(interleave);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    *perSample = collector.perSample;
    return true;
}

}  // namespace bench
