// A small timing driver for the 32-bit Windows build (runs under Wine): the filter's cost per
// sample for one and eight stages, on noise and on silence after noise, as medians of a few runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "FilterRig.h"

using namespace filterbench;

namespace {

double nsPerSample(int stages, bool silence) {
    Rig rig(stages, 0);
    std::vector<double> runs;
    for (int r = 0; r < 15; ++r) {
        for (int b = 0; b < 2; ++b) {
            rig.feedNoise();
            rig.block();
        }
        if (silence) rig.feedSilence();
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < 64; ++b) {
            if (!silence) rig.feedNoise();
            rig.block();
        }
        const auto t1 = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / (64.0 * kBlock));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    const double one = nsPerSample(1, false), eight = nsPerSample(8, false);
    const double oneQuiet = nsPerSample(1, true), eightQuiet = nsPerSample(8, true);
    std::printf("%-28s %10s\n", "median per sample", "ns");
    std::printf("%-28s %10.3f\n", "1 stage, noise", one);
    std::printf("%-28s %10.3f\n", "8 stages, noise", eight);
    std::printf("%-28s %10.3f\n", "1 stage, silence", oneQuiet);
    std::printf("%-28s %10.3f\n", "8 stages, silence", eightQuiet);
    std::printf("%-28s %10.3f\n", "8 / 1 stages (noise)", eight / one);
    std::printf("%-28s %10.3f\n", "8 stages silence / noise", eightQuiet / eight);
    return 0;
}
