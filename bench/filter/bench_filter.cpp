// Cost per sample of the filter's routines (through the host library, 1024-sample blocks) beside a
// straightforward stage-by-stage implementation of the same arithmetic and STK's BiQuad.
//
// Each case times kTimedBlocks blocks after kPrimeBlocks untimed blocks of noise; "silence" cases
// feed zeros in the timed blocks, so they measure the decay of a loud signal into silence.
// The table at the end gives medians per sample and the ratios that matter.
#include <benchmark/benchmark.h>

#include <BiQuad.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "FilterRig.h"

using namespace filterbench;

namespace {

constexpr int kPrimeBlocks = 2;
constexpr int kTimedBlocks = 16;

// Selects the input of the timed blocks only; the priming blocks are noise in every case.
enum Feed { NOISE, SILENCE, NAN_INPUT };

// Priming repeats in every iteration, so each timed stretch of a silence case starts from a loud
// filter. The two clock reads leave priming out, which only counts if the case is registered with
// UseManualTime().
template <class PrimeFn, class TimedFn>
void timeBlocks(benchmark::State& state, PrimeFn prime, TimedFn timed) {
    for (auto _ : state) {
        for (int b = 0; b < kPrimeBlocks; ++b) prime();
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < kTimedBlocks; ++b) timed();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // kIsRate divides the count by the measured seconds and kInvert turns the result over, leaving
    // seconds / (samples * 1e-9). One iteration has 16 * 1024 = 16384 samples; if it takes 32.768
    // us, the counter reads 2 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kTimedBlocks * kBlock * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void pluginCase(benchmark::State& state, int stages, Feed feed, bool cutoffStreaming) {
    // Built outside the timing loop: loading and opening are not timed, and the filter's state
    // carries over from one iteration to the next.
    Rig rig(stages, 0, cutoffStreaming);
    timeBlocks(
        state,
        [&] {
            rig.feedNoise();
            rig.block();
        },
        [&] {
            // Feeding is part of the timed work: a copy for noise, a constant fill for silence and
            // NaN.
            if (feed == NOISE) rig.feedNoise();
            if (feed == SILENCE) rig.feedSilence();
            if (feed == NAN_INPUT) rig.feed(std::numeric_limits<float>::quiet_NaN());
            rig.block();
            benchmark::DoNotOptimize(rig.out(kBlock - 1));
        });
}

// Any feed but NOISE runs on zeros here; registerAll() gives the peers no NaN case.
void serialCase(benchmark::State& state, int stages, Feed feed) {
    SerialCascade filter(stages);
    const std::vector<float> loud = noise(kBlock, 7);
    const std::vector<float> quiet(kBlock, 0.0f);
    std::vector<float> out(kBlock);
    timeBlocks(
        state, [&] { filter.run(loud.data(), out.data(), kBlock, kCutoff, kRes); },
        [&] {
            filter.run(feed == NOISE ? loud.data() : quiet.data(), out.data(), kBlock, kCutoff, kRes);
            // The pointer escapes and memory counts as read, so the compiler must really store the
            // output of each block.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        });
}

void biquadCase(benchmark::State& state, int stages, Feed feed) {
    // Must come before setResonance(), which computes its coefficients from the current sample
    // rate. 735 Hz is then one sixtieth of the rate.
    stk::Stk::setSampleRate(44100.0);
    std::vector<stk::BiQuad> chain(static_cast<size_t>(stages));
    // The last argument normalises the peak gain to one, so eight sections in series do not
    // multiply up the level.
    for (stk::BiQuad& bq : chain) bq.setResonance(735.0, 0.99, true);
    const std::vector<float> loud = noise(kBlock, 7);
    const std::vector<float> quiet(kBlock, 0.0f);
    std::vector<float> out(kBlock);
    auto run = [&](const std::vector<float>& in) {
        for (size_t s = 0; s < chain.size(); ++s) {
            const float* src = s == 0 ? in.data() : out.data();
            stk::BiQuad& bq = chain[s];
            for (int32_t i = 0; i < kBlock; ++i) out[i] = static_cast<float>(bq.tick(src[i]));
        }
    };
    timeBlocks(
        state, [&] { run(loud); },
        [&] {
            run(feed == NOISE ? loud : quiet);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        });
}

// The names double as the keys of the ratio table in TableReporter::Finalize(). A case renamed
// only here loses its ratio rows without any message.
void registerAll() {
    struct PluginCase {
        const char* name;
        int stages;
        Feed feed;
        bool streaming;
    };
    const PluginCase plugin[] = {
        {"svf/1stage/noise", 1, NOISE, false},       {"svf/8stage/noise", 8, NOISE, false},
        {"svf/1stage/silence", 1, SILENCE, false},   {"svf/8stage/silence", 8, SILENCE, false},
        {"svf/1stage/noise/cutoff_streaming", 1, NOISE, true},
        {"svf/8stage/noise/cutoff_streaming", 8, NOISE, true},
        {"svf/8stage/nan", 8, NAN_INPUT, false},
    };
    // The case is captured by value because the benchmarks run after this function has returned
    // and its array is gone.
    for (const PluginCase& c : plugin)
        benchmark::RegisterBenchmark(c.name, [c](benchmark::State& s) { pluginCase(s, c.stages, c.feed, c.streaming); })
            ->UseManualTime();
    for (int stages : {1, 8})
        for (Feed feed : {NOISE, SILENCE}) {
            const std::string suffix = std::to_string(stages) + "stage/" + (feed == NOISE ? "noise" : "silence");
            benchmark::RegisterBenchmark(("serial/" + suffix).c_str(), [=](benchmark::State& s) { serialCase(s, stages, feed); })
                ->UseManualTime();
            benchmark::RegisterBenchmark(("stk_biquad/" + suffix).c_str(), [=](benchmark::State& s) { biquadCase(s, stages, feed); })
                ->UseManualTime();
        }
}

// Keeps the median ns per sample of every case for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("ns_per_sample");
            if (it == run.counters.end()) continue;
            // With repetitions only the median aggregate is kept; without them the single run
            // stands in for it. Mean, deviation and the separate repetitions are passed over.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            std::string name = run.run_name.str();
            // Manual timing adds this suffix to the reported name. Cutting it turns
            // "svf/1stage/noise/manual_time" back into "svf/1stage/noise", the key that the ratios
            // look up.
            const std::string manual = "/manual_time";
            if (name.size() > manual.size() && name.compare(name.size() - manual.size(), manual.size(), manual) == 0)
                name.resize(name.size() - manual.size());
            m_perSample[name] = it->second.value;
        }
    }
    // Runs after the last case has been reported, since a ratio needs both of its cases. The map
    // lists the medians in name order.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %12s\n", "median per sample", "ns");
        for (const auto& kv : m_perSample) std::printf("%-40s %12.3f\n", kv.first.c_str(), kv.second);
        struct Ratio {
            const char* label;
            const char* a;
            const char* b;
        };
        const Ratio ratios[] = {
            {"8 stages / 1 stage (noise)", "svf/8stage/noise", "svf/1stage/noise"},
            {"8 stages / 1 stage (cutoff streaming)", "svf/8stage/noise/cutoff_streaming", "svf/1stage/noise/cutoff_streaming"},
            {"serial 8 / serial 1 (noise)", "serial/8stage/noise", "serial/1stage/noise"},
            {"1 stage silence / noise", "svf/1stage/silence", "svf/1stage/noise"},
            {"8 stages silence / noise", "svf/8stage/silence", "svf/8stage/noise"},
            {"8 stages NaN / noise", "svf/8stage/nan", "svf/8stage/noise"},
            {"1 stage / STK BiQuad (noise)", "svf/1stage/noise", "stk_biquad/1stage/noise"},
            {"8 stages / 8 STK BiQuads (noise)", "svf/8stage/noise", "stk_biquad/8stage/noise"},
            {"8 stages / serial 8 (noise)", "svf/8stage/noise", "serial/8stage/noise"},
        };
        std::printf("\n%-40s %12s\n", "ratio", "");
        for (const Ratio& r : ratios) {
            auto a = m_perSample.find(r.a), b = m_perSample.find(r.b);
            // A case left out by a command-line filter has no entry, so its ratios are skipped;
            // the last test prevents a division by zero. Medians of 6 ns and 2 ns print as 3.000.
            if (a == m_perSample.end() || b == m_perSample.end() || b->second <= 0.0) continue;
            std::printf("%-40s %12.3f\n", r.label, a->second / b->second);
        }
    }

private:
    std::map<std::string, double> m_perSample;
};

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    // Takes the flags it knows out of argv, so whatever remains is unknown and ends the program
    // with status 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
