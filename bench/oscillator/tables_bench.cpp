// Cost of the oscillator's table build step: the sine table, the pitch tables and the ten
// cumulative harmonic tables, single-threaded.
//
// BM_TableBuildStep runs the plug-in's own build functions (compiled in here) against blocks
// that a stand-in host hands out and always reports as new, so every repetition fills all ten.
// BM_FirstOpenThroughHost times the process's first open of the real plug-in once, with fresh
// host memory (BM_HostFreshBlocksOnly is the host's own share of that); BM_OpenAtNewRate an open
// at another rate than the open before it, which requests the blocks again and finds them filled.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Instance.h"
#include "Library.h"
#include "PitchTables.h"
#include "SEModule_base.h"
#include "WaveTables.h"

const uint32_t seModuleMagic = 0x5A574F41u;

namespace {

std::vector<std::vector<float>>& blocks() {
    static std::vector<std::vector<float>> b(osc::kWaveforms, std::vector<float>(osc::kTableFloats));
    return b;
}

intptr_t SE_CALL standInHost(SEHostRecord*, int32_t opcode, intptr_t index, intptr_t, void* ptr, float) {
    if (opcode != HC_SHARED_MEMORY) return 0;
    for (int w = 1; w < osc::kWaveforms; ++w) {
        if (std::strcmp(static_cast<const char*>(ptr), osc::sharedTableKeys[w]) != 0) continue;
        *reinterpret_cast<float**>(index) = blocks()[w].data();
        return 1;  // always "created": fill it
    }
    return 0;
}

void runBuildStep(SEModule_base* module, bool harmonics) {
    static float sine[osc::kSineSize];
    static float noteFreq[osc::kNoteFreqSize];
    static osc::RatePitch pitch;
    osc::buildSineTable(sine);
    osc::buildNoteFreqTable(noteFreq);
    osc::buildRatePitch(pitch, 44100.0f);
    if (harmonics)
        for (int w = 1; w < osc::kWaveforms; ++w) {
            float* block = nullptr;
            if (osc::requestSharedTable(module, osc::sharedTableKeys[w], block)) osc::fillHarmonicTable(w, sine, block);
        }
    benchmark::ClobberMemory();
}

void BM_TableBuildStep(benchmark::State& state) {
    SEModule_base module(&standInHost, 0);
    for (auto _ : state) runBuildStep(&module, true);
}
BENCHMARK(BM_TableBuildStep)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_SineAndPitchTablesOnly(benchmark::State& state) {
    SEModule_base module(&standInHost, 0);
    for (auto _ : state) runBuildStep(&module, false);
}
BENCHMARK(BM_SineAndPitchTablesOnly)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

const std::shared_ptr<sehost::Library>& plugin() {
    static std::shared_ptr<sehost::Library> lib = [] {
        std::string error;
        auto l = sehost::Library::load(sehost::pluginBesideExecutable("audio_osc_a"), &error);
        if (!l) std::fprintf(stderr, "%s\n", error.c_str());
        return l;
    }();
    return lib;
}

// Only the first open of the process builds everything into fresh host memory: one sample.
void BM_FirstOpenThroughHost(benchmark::State& state) {
    static bool done = false;
    for (auto _ : state) {
        if (done || !plugin()) {
            state.SkipWithError("the first open of the process has been timed already");
            break;
        }
        done = true;
        sehost::Instance instance(plugin());
        std::string error;
        instance.create(&error);
        const auto t0 = std::chrono::steady_clock::now();
        instance.open(&error);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["shared_requests"] = instance.countCalls(HC_SHARED_MEMORY);
    }
}
BENCHMARK(BM_FirstOpenThroughHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The host's share of a first open: ten fresh zeroed blocks of the tables' size, as the host
// library makes them (each is a fresh mapping, so its pages fault in again every time).
void BM_HostFreshBlocksOnly(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::vector<float>> fresh(osc::kWaveforms - 1);
        for (auto& b : fresh) {
            b.assign(osc::kTableFloats, 0.0f);
            benchmark::DoNotOptimize(b.data());
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HostFreshBlocksOnly)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

// Each open meets another rate than the open before it: ten requests answered "exists", nothing
// filled; each rate's pitch tables were built at its first open and are found again.
void BM_OpenAtNewRate(benchmark::State& state) {
    if (!plugin()) {
        state.SkipWithError("plug-in not found");
        return;
    }
    int flip = 0;
    for (auto _ : state) {
        sehost::InstanceOptions options;
        options.sampleRate = (++flip & 1) ? 48000.0f : 44100.0f;
        sehost::Instance instance(plugin(), options);
        std::string error;
        instance.create(&error);
        const auto t0 = std::chrono::steady_clock::now();
        instance.open(&error);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_OpenAtNewRate)->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
