// The filter's cost per sample on 1024-sample blocks, the same program on every target (the
// Windows build under Wine): one and eight stages of Lpf with static and streaming cutoff, on
// noise and on silence after noise, and the eight-stage figures on the SSE2 routines as well.
// The table gives medians over interleaved rounds and the ratios that the speed targets name.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/timing.h"
#include "FilterRig.h"
#include "simd_path.h"

using namespace filterbench;

namespace {

struct Setup {
    const char* key;
    const char* label;
    int stages;
    int16_t choice;
    bool streaming;
    bool silence;
    bool baseline;  // the SSE2 routines, whatever the processor has
};

const Setup kSetups[] = {
    {"filter/lpf/1stage/static", "Lpf, 1 stage, static cutoff", 1, 0, false, false, false},
    {"filter/lpf/8stage/static", "Lpf, 8 stages, static cutoff", 8, 0, false, false, false},
    {"filter/lpf/1stage/streaming", "Lpf, 1 stage, streaming cutoff", 1, 0, true, false, false},
    {"filter/lpf/8stage/streaming", "Lpf, 8 stages, streaming cutoff", 8, 0, true, false, false},
    {"filter/hpf/8stage/static", "Hpf, 8 stages, static cutoff", 8, 1, false, false, false},
    {"filter/lpf/8stage/silence", "Lpf, 8 stages, silence after noise", 8, 0, false, true, false},
    {"filter/lpf/8stage/static/sse2", "Lpf, 8 stages, static cutoff, SSE2 routines", 8, 0, false, false, true},
    {"filter/lpf/1stage/static/sse2", "Lpf, 1 stage, static cutoff, SSE2 routines", 1, 0, false, false, true},
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, 31);
    bench::FigureFile figures(options.figures);
    if (!figures.ok(options.figures)) return 1;
    figures.fact("filter/wide_path", simdpath::hasWidePath() ? "avx2" : "none");

    std::vector<std::unique_ptr<Rig>> rigs;
    std::vector<bench::Case> cases;
    for (const Setup& s : kSetups) {
        simdpath::Scope path(s.baseline);
        rigs.emplace_back(new Rig(s.stages, s.choice, s.streaming));
        Rig* rig = rigs.back().get();
        const bool silence = s.silence;
        // Silence: the decay of a loud block into zeros, so noise first and every 16th block.
        auto counter = std::make_shared<int>(0);
        cases.emplace_back(s.key, s.label, static_cast<double>(kBlock), [rig, silence, counter] {
                             if (!silence) {
                                 rig->feedNoise();
                             } else if ((*counter)++ % 16 == 0) {
                                 rig->feedNoise();
                                 rig->block();
                                 rig->feedSilence();
                             }
                             rig->block();
                         });
    }
    bench::runRounds(cases, options);

    bench::reportCases("svar_filter_cascade", cases, options, figures);
    bench::reportRatios(cases, {
        {"filter/8over1/static", "8 stages / 1 stage, static cutoff", "filter/lpf/8stage/static", "filter/lpf/1stage/static"},
        {"filter/8over1/streaming", "8 stages / 1 stage, streaming cutoff", "filter/lpf/8stage/streaming",
         "filter/lpf/1stage/streaming"},
        {"filter/8over1/static/sse2", "8 stages / 1 stage, static cutoff, SSE2 routines", "filter/lpf/8stage/static/sse2",
         "filter/lpf/1stage/static/sse2"},
        {"filter/8stage/sse2_over_best", "8 stages: SSE2 routines / chosen routines", "filter/lpf/8stage/static/sse2",
         "filter/lpf/8stage/static"},
    }, figures);
    return 0;
}
