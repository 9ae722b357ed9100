// panner2 per sample on win32 (run under Wine): the same cases and scalar loops as bench_panner,
// timed with std::chrono, medians of repeats, then the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "panner_cases.h"

namespace {

using namespace panbench;

volatile float g_sink;

// Median over repeats of the time of `calls` calls, in ns per sample.
double median(const std::function<void()>& call, int repeats, int calls) {
    for (int i = 0; i < calls; ++i) call();  // warm up
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) call();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::nano>(end - start).count() / (double(calls) * kBlock));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 15;
    int calls = 2000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::max(1, std::atoi(argv[i + 1]));
    }

    Buffers b;
    const double scalarBlockNs = median([&] {
        scalarBlock(b.in.data(), b.left.data(), b.right.data(), kBlock, 0.3 * 0.7, 0.7 * 0.7);
        g_sink = b.left[kBlock - 1];
    }, repeats, calls);
    const double scalarBalancedNs = median([&] {
        scalarBalanced(b.in.data(), b.volume.data(), b.pan.data(), b.left.data(), b.right.data(), kBlock);
        g_sink = b.left[kBlock - 1];
    }, repeats, calls);

    std::printf("panner2 (win32), ns per sample on %d-sample blocks (medians of %d x %d calls)\n", kBlock, repeats,
                calls);
    std::printf("%-46s %10s %14s\n", "case", "ns/sample", "scalar/case");
    double ratios[2] = {0.0, 0.0};
    int index = 0;
    for (const Case& c : kCases) {
        std::string error;
        auto p = openPanner(c, &error);
        if (!p) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        sehost::Instance* instance = p.get();
        const double t = median([&] {
            instance->process(0, kBlock);
            g_sink = instance->buffer(kLeft)[kBlock - 1];
        }, repeats, calls);
        if (c.baseline == kNoBaseline) {
            std::printf("%-46s %10.3f %14s\n", c.name, t, "-");
        } else {
            const double ratio = (c.baseline == kScalarBalanced ? scalarBalancedNs : scalarBlockNs) / t;
            if (index < 2) ratios[index] = ratio;
            std::printf("%-46s %10.3f %13.2fx\n", c.name, t, ratio);
        }
        ++index;
    }
    std::printf("%-46s %10.3f\n", "scalar loop, block arithmetic", scalarBlockNs);
    std::printf("%-46s %10.3f\n", "scalar loop, Balanced per-sample arithmetic", scalarBalancedNs);
    std::printf("target: block path and per-sample Balanced path each >= 3x the scalar loop: %.2fx, %.2fx -> %s\n",
                ratios[0], ratios[1], ratios[0] >= 3.0 && ratios[1] >= 3.0 ? "met" : "NOT MET");
    return 0;
}
