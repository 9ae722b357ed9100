// The cost of a long schedule in the host library: one hour of a panner at 44.1 kHz in blocks of
// 256, with 0 to 100k timed changes spread over the hour (stream values and list values in turn),
// each change splitting its block. The panner's input is 0, so it sleeps between changes and the
// host's own work is what is timed; the 0-change case is the render itself. What the schedule adds
// should grow no faster than n log n.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Library.h"
#include "Patch.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 256;
constexpr int64_t kHour = 3600 * 44100;

void hourWithChanges(benchmark::State& state) {
    const int64_t changes = state.range(0);
    std::string error;
    auto library = sehost::Library::load(sehost::pluginBesideExecutable("panner2"), &error);
    if (!library) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        sehost::Patch patch(kRate, kBlock);
        const int32_t id = patch.add(library, "pan", &error);
        if (id < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        patch.setStream(id, 1, 0.8f);  // the volume is a host-fed input in every case
        state.ResumeTiming();
        // Scheduled in time order, as a patch file usually lists them; volume (pin 1) and
        // Pan_Mode (pin 5) take turns.
        for (int64_t k = 0; k < changes; ++k) {
            const int64_t at = (k + 1) * kHour / (changes + 1);
            if (k % 2 == 0)
                patch.setStream(id, 1, (k % 4 == 0) ? 0.5f : 0.8f, at);
            else
                patch.setList(id, 5, static_cast<int16_t>(k % 5), at);
        }
        if (!patch.start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (int64_t t = 0; t < kHour; t += kBlock) patch.runBlock(kBlock);
        benchmark::DoNotOptimize(patch.instance(id).buffer(3)[0]);
    }
    state.counters["changes"] = static_cast<double>(changes);
}

}  // namespace

BENCHMARK(hourWithChanges)->Arg(0)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
