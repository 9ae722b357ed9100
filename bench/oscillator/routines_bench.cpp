// audio_osc_a's block routines per sample, through the host library, beside STK's BlitSaw
// rendering 440 Hz into a float block of the same size; ends with a table of ns per sample and
// the ratios the speed targets name, all from this run.
#include <benchmark/benchmark.h>

#include <stk/BlitSaw.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "routine_cases.h"

namespace {

using namespace oscbench;

const char* kBlitSawName = "STK BlitSaw, 440 Hz";

void perSample(benchmark::State& state) {
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void routine(benchmark::State& state, const Case* c) {
    std::string error;
    auto o = openOscillator(*c, &error);
    if (!o) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        o->process(0, kBlock);
        benchmark::ClobberMemory();
    }
    perSample(state);
}

void blitSaw(benchmark::State& state) {
    stk::Stk::setSampleRate(kRate);
    stk::BlitSaw saw(440.0);
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; ++i) out[i] = static_cast<float>(saw.tick());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

// Passes everything to the console and keeps ns per sample of each benchmark (the median when
// repeated).
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerSample;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (!median && !single) continue;
            auto it = r.counters.find("ns/sample");
            if (it != r.counters.end()) nsPerSample[r.run_name.function_name] = it->second.value * 1e9;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) benchmark::RegisterBenchmark(c.name, routine, &c);
    benchmark::RegisterBenchmark(kBlitSawName, blitSaw);

    // Nine repetitions, interleaved so that a drift of the machine's speed hits every case alike,
    // unless asked otherwise: medians for the table.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repetitionsGiven = true;
    char repetitions[] = "--benchmark_repetitions=9";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(aggregatesOnly);
        args.push_back(interleave);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto ns = [&](const char* name) {
        auto it = collector.nsPerSample.find(name);
        return it == collector.nsPerSample.end() ? 0.0 : it->second;
    };
    const double blit = ns(kBlitSawName);
    std::printf("\naudio_osc_a, ns per sample on %d-sample blocks at %.0f Hz (medians of this run)\n", kBlock, kRate);
    std::printf("%-46s %10s %14s\n", "case", "ns/sample", "BlitSaw/case");
    for (const Case& c : kCases) {
        const double t = ns(c.name);
        if (t > 0) std::printf("%-46s %10.3f %13.2fx\n", c.name, t, blit / t);
    }
    std::printf("%-46s %10.3f\n", kBlitSawName, blit);
    const double single = ns(kCases[0].name), oct = ns(kCases[1].name), dual = ns(kCases[2].name);
    if (single <= 0 || oct <= 0 || dual <= 0 || blit <= 0) return 0;  // a filtered run: no verdict
    const bool met = blit / single >= 10.0 && blit / oct >= 5.0 && dual / single <= 1.4;
    std::printf("targets: Single per call >= 10x BlitSaw: %.2fx; Single per sample Oct >= 5x: %.2fx; "
                "Dual+ <= 1.4x Single: %.2fx -> %s\n",
                blit / single, blit / oct, dual / single, met ? "met" : "NOT MET");
    return 0;
}
