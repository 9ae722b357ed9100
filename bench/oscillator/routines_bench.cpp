// audio_osc_a's block routines per sample, through the host library, beside STK's BlitSaw
// rendering 440 Hz into a float block of the same size; ends with a table of ns per sample and
// the ratios the speed targets name, all from this run.
#include <benchmark/benchmark.h>

#include "../common/median_runner.h"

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
    // Inverting the rate gives seconds per sample, not nanoseconds: 1000 iterations of 1024
    // samples in 2.048 ms yield 2e-9, which main scales by 1e9 for its table.
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The oscillator is opened, and run for four blocks by openOscillator, before the timed loop
// starts, so set-up stays out of the figure.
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
    // The rate is set before the constructor runs, because BlitSaw works out its period from the
    // global STK rate when given its frequency.
    stk::Stk::setSampleRate(kRate);
    stk::BlitSaw saw(440.0);
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; ++i) out[i] = static_cast<float>(saw.tick());
        // Letting the pointer escape is what makes ClobberMemory keep the stores into out.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}

}  // namespace

int main(int argc, char** argv) {
    // The names double as lookup keys for the medians, so they must stay distinct; &c stays valid
    // because kCases is static.
    for (const Case& c : kCases) benchmark::RegisterBenchmark(c.name, routine, &c);
    benchmark::RegisterBenchmark(kBlitSawName, blitSaw);

    std::map<std::string, double> medians;
    if (!bench::runForMedians(argc, argv, 9, &medians)) return 1;

    // A name without a median gives 0, and the table then leaves that case out instead of dividing
    // by zero.
    auto ns = [&](const char* name) {
        auto it = medians.find(name);
        return it == medians.end() ? 0.0 : it->second * 1e9;
    };
    const double blit = ns(kBlitSawName);
    std::printf("\naudio_osc_a, ns per sample on %d-sample blocks at %.0f Hz (medians of this run)\n", kBlock, kRate);
    std::printf("%-46s %10s %14s\n", "case", "ns/sample", "BlitSaw/case");
    for (const Case& c : kCases) {
        const double t = ns(c.name);
        // Above 1 the oscillator is the cheaper one: 6 ns for BlitSaw against 2 ns prints 3.00x.
        if (t > 0) std::printf("%-46s %10.3f %13.2fx\n", c.name, t, blit / t);
    }
    std::printf("%-46s %10.3f\n", kBlitSawName, blit);
    std::printf("(speed targets and verdicts: the timing drivers, see scripts/run-bench.sh)\n");
    return 0;
}
