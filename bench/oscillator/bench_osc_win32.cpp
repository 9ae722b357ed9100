// audio_osc_a's block routines per sample, timed with std::chrono: the win32 build's figures
// (run under Wine, where Google Benchmark is not built). The same driver is built natively, so
// the win32 and x86-64 figures come from one program; run both and compare the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "routine_cases.h"

namespace {

using namespace oscbench;

volatile float g_sink;

// Median over repeats of the time of `calls` block calls, in ns per sample.
double median(sehost::Instance& o, int repeats, int calls) {
    for (int i = 0; i < calls; ++i) o.process(0, kBlock);  // warm up
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            o.process(0, kBlock);
            g_sink = o.buffer(kOut)[kBlock - 1];
        }
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::nano>(end - start).count() / (double(calls) * kBlock));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 15;
    int calls = 400;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("audio_osc_a (%s, %d-bit), ns per sample on %d-sample blocks at %.0f Hz (medians of %d x %d calls)\n",
#ifdef _WIN32
                "win32",
#else
                "native",
#endif
                static_cast<int>(sizeof(void*) * 8), kBlock, kRate, repeats, calls);
    std::printf("%-46s %10s %14s\n", "case", "ns/sample", "case/Single");
    double single = 0.0;
    for (const Case& c : kCases) {
        std::string error;
        auto o = openOscillator(c, &error);
        if (!o) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double t = median(*o, repeats, calls);
        if (single == 0.0) single = t;
        std::printf("%-46s %10.3f %13.2fx\n", c.name, t, t / single);
    }
    return 0;
}
