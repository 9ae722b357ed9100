// panner2 per sample, through the host library, beside plain scalar loops of the same arithmetic;
// ends with a table of ns per sample and the ratios, all from this run.
#include <benchmark/benchmark.h>

#include "../common/median_runner.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panner_cases.h"

namespace {

using namespace panbench;

// Serves both as the registered benchmark name and as the key main looks up in the medians, so one
// constant is used in both places.
const char* kScalarBlockName = "scalar loop, block arithmetic";
const char* kScalarBalancedName = "scalar loop, Balanced per-sample arithmetic";

// Samples processed divided by elapsed time, then inverted, gives seconds per sample, which main
// scales by 1e9. With 1000 iterations of 1024 samples in 1.024 ms the counter is 1e-9, printed as
// 1.000. Called after the timing loop, when the iteration count is final.
void perSample(benchmark::State& state) {
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void routine(benchmark::State& state, const Case* c) {
    std::string error;
    // Opening the panner and filling its buffers happens before the loop and so stays out of the
    // timing.
    auto p = openPanner(*c, &error);
    if (!p) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        p->process(0, kBlock);
        benchmark::ClobberMemory();
    }
    perSample(state);
}

// The per-sample case's instance lends its buffers (all inputs hold random values).
std::unique_ptr<sehost::Instance> bufferOwner(benchmark::State& state) {
    std::string error;
    // Case 1 streams its controls, so the volume and pan buffers hold a full block of values for
    // the Balanced loop to read.
    auto p = openPanner(kCases[1], &error);
    if (!p) state.SkipWithError(error.c_str());
    return p;
}

void scalarBlockLoop(benchmark::State& state) {
    auto p = bufferOwner(state);
    if (!p) return;
    // Buffers holds bare pointers into the instance, so p must stay alive until the loop ends.
    Buffers b(*p);
    for (auto _ : state) {
        // These gains match volume 0.7 and pan 0.2 from openPanner: right is 0.7 * (0.2 + 0.5) =
        // 0.49, left is 0.7 - 0.49 = 0.21.
        scalarBlock(b.in, b.left, b.right, kBlock, 0.3 * 0.7, 0.7 * 0.7);
        benchmark::ClobberMemory();
    }
    perSample(state);
}

void scalarBalancedLoop(benchmark::State& state) {
    auto p = bufferOwner(state);
    if (!p) return;
    Buffers b(*p);
    for (auto _ : state) {
        scalarBalanced(b.in, b.volume, b.pan, b.left, b.right, kBlock);
        benchmark::ClobberMemory();
    }
    perSample(state);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) benchmark::RegisterBenchmark(c.name, routine, &c);
    benchmark::RegisterBenchmark(kScalarBlockName, scalarBlockLoop);
    benchmark::RegisterBenchmark(kScalarBalancedName, scalarBalancedLoop);

    std::map<std::string, double> medians;
    if (!bench::runForMedians(argc, argv, 5, &medians)) return 1;

    auto ns = [&](const char* name) {
        // A name without a median yields 0.0, and the loop below leaves such a case out instead of
        // dividing by it.
        auto it = medians.find(name);
        return it == medians.end() ? 0.0 : it->second;
    };
    std::printf("\npanner2, ns per sample on %d-sample blocks (medians of this run)\n", kBlock);
    std::printf("%-46s %10s %14s\n", "case", "ns/sample", "scalar/case");
    for (const Case& c : kCases) {
        const double t = ns(c.name);
        if (t <= 0) continue;
        if (c.baseline == kNoBaseline) {
            std::printf("%-46s %10.3f %14s\n", c.name, t * 1e9, "-");
        } else {
            // Above 1 means the routine beats its loop: 0.6 ns against 0.2 ns prints 3.00x.
            const double base = ns(c.baseline == kScalarBalanced ? kScalarBalancedName : kScalarBlockName);
            std::printf("%-46s %10.3f %13.2fx\n", c.name, t * 1e9, base / t);
        }
    }
    std::printf("%-46s %10.3f\n", kScalarBlockName, ns(kScalarBlockName) * 1e9);
    std::printf("%-46s %10.3f\n", kScalarBalancedName, ns(kScalarBalancedName) * 1e9);
    std::printf("(speed-up targets and verdicts: the timing drivers, see scripts/run-bench.sh)\n");
    return 0;
}
