// audio_osc_a's block routines per sample, timed with std::chrono: the win32 build's figures
// (run under Wine, where Google Benchmark is not built). The same driver is built natively, so
// the win32 and x86-64 figures come from one program. Cases are timed in interleaved rounds, so
// that a drift of the machine's speed hits every case alike; the table gives medians.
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

// ns per sample of `calls` block calls.
double timeCalls(sehost::Instance& o, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        o.process(0, kBlock);
        g_sink = o.buffer(kOut)[kBlock - 1];
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / (double(calls) * kBlock);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 31;
    int calls = 100;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::max(1, std::atoi(argv[i + 1]));
    }
    const int count = static_cast<int>(sizeof kCases / sizeof kCases[0]);
    std::vector<std::unique_ptr<sehost::Instance>> instances;
    for (const Case& c : kCases) {
        std::string error;
        instances.push_back(openOscillator(c, &error));
        if (!instances.back()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        timeCalls(*instances.back(), calls);  // warm up
    }
    std::vector<std::vector<double>> times(static_cast<size_t>(count));
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < count; ++k) times[static_cast<size_t>(k)].push_back(timeCalls(*instances[static_cast<size_t>(k)], calls));

    std::printf("audio_osc_a (%s, %d-bit), ns per sample on %d-sample blocks at %.0f Hz (medians of %d rounds of %d calls)\n",
#ifdef _WIN32
                "win32",
#else
                "native",
#endif
                static_cast<int>(sizeof(void*) * 8), kBlock, kRate, rounds, calls);
    std::printf("%-46s %10s %14s\n", "case", "ns/sample", "case/Single");
    const double single = median(times[0]);
    for (int k = 0; k < count; ++k) {
        const double t = median(times[static_cast<size_t>(k)]);
        std::printf("%-46s %10.3f %13.2fx\n", kCases[k].name, t, t / single);
    }
    return 0;
}
