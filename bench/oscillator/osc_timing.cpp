// audio_osc_a's block routines per sample on 1024-sample blocks at 44100 Hz, the same program on
// every target (the Windows build under Wine), so that the win32 and x86-64 figures come from one
// program; the native x86-64 build also times STK's BlitSaw rendering 440 Hz into a float block in
// the same rounds. Medians over interleaved rounds; ratios taken round by round.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#if defined(SE_HAVE_STK)
#include <stk/BlitSaw.h>
#endif

#include "../common/timing.h"
#include "routine_cases.h"

namespace {

using namespace oscbench;

volatile float g_sink;

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, 31);
    bench::FigureFile figures(options.figures);
    if (!figures.ok(options.figures)) return 1;

    std::vector<std::unique_ptr<sehost::Instance>> instances;
    std::vector<bench::Case> cases;
    for (const Case& c : kCases) {
        std::string error;
        instances.push_back(openOscillator(c, &error));
        sehost::Instance* o = instances.back().get();
        if (!o) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        cases.emplace_back(c.key, c.name, static_cast<double>(kBlock), [o] {
                             o->process(0, kBlock);
                             g_sink = o->buffer(kOut)[kBlock - 1];
                         });
    }
#if defined(SE_HAVE_STK)
    stk::Stk::setSampleRate(kRate);
    stk::BlitSaw saw(440.0);
    std::vector<float> sawOut(kBlock);
    cases.emplace_back("osc/stk_blitsaw", "STK BlitSaw, 440 Hz", static_cast<double>(kBlock), [&] {
                         for (int32_t i = 0; i < kBlock; ++i) sawOut[i] = static_cast<float>(saw.tick());
                         g_sink = sawOut[kBlock - 1];
                     });
#endif
    bench::runRounds(cases, options);

    bench::reportCases("audio_osc_a", cases, options, figures);
    bench::reportRatios(cases, {
        {"osc/blitsaw_over/single_call", "BlitSaw / Single per call", "osc/stk_blitsaw", "osc/single/call"},
        {"osc/blitsaw_over/single_oct", "BlitSaw / Single per sample Oct", "osc/stk_blitsaw", "osc/single/oct"},
        {"osc/dualplus_over_single", "Dual+ / Single, per call", "osc/dualplus/call", "osc/single/call"},
    }, figures);
    return 0;
}
