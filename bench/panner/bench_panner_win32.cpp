// panner2 per sample on win32 (run under Wine): the same cases and scalar loops as bench_panner,
// timed with std::chrono. Every round times each case once, in turn, so that a drift of the
// machine's speed hits all of them alike; the table gives medians over the rounds, then ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panner_cases.h"

namespace {

using namespace panbench;

// Storing the last output sample here after a call is a visible side effect, which keeps the
// compiler from discarding the scalar loops' work.
volatile float g_sink;

struct Timed {
    std::string name;
    std::function<void()> call;
    std::vector<double> nsPerSample;
    // Sorts the timings in place, so round order is lost. An even count takes the upper middle
    // value: four rounds give index 2. At least one timing must exist, which main ensures by
    // clamping rounds to 1 or more.
    double median() {
        std::sort(nsPerSample.begin(), nsPerSample.end());
        return nsPerSample[nsPerSample.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    int calls = 2000;
    // Stops one short of the end because a flag needs a value after it; a trailing flag is
    // ignored. Text that atoi reads as 0 is raised to 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::max(1, std::atoi(argv[i + 1]));
    }

    // Owns the panners for the whole run. The callables below capture plain pointers, which stay
    // valid when this vector grows because only the unique_ptrs move.
    std::vector<std::unique_ptr<sehost::Instance>> instances;
    std::vector<Timed> timed;
    for (const Case& c : kCases) {
        std::string error;
        instances.push_back(openPanner(c, &error));
        sehost::Instance* p = instances.back().get();
        if (!p) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        timed.push_back({c.name, [p] {
                             p->process(0, kBlock);
                             g_sink = p->buffer(kLeft)[kBlock - 1];
                         }, {}});
    }
    std::string error;
    auto owner = openPanner(kCases[1], &error);  // lends its buffers to the scalar loops
    if (!owner) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Buffers b(*owner);
    // Entries below this index line up one to one with kCases, which the report relies on when it
    // indexes both with i. New routine cases must therefore be added before the scalar loops.
    const size_t scalarBlockIndex = timed.size();
    timed.push_back({"scalar loop, block arithmetic", [&b] {
                         scalarBlock(b.in, b.left, b.right, kBlock, 0.3 * 0.7, 0.7 * 0.7);
                         g_sink = b.left[kBlock - 1];
                     }, {}});
    const size_t scalarBalancedIndex = timed.size();
    timed.push_back({"scalar loop, Balanced per-sample arithmetic", [&b] {
                         scalarBalanced(b.in, b.volume, b.pan, b.left, b.right, kBlock);
                         g_sink = b.left[kBlock - 1];
                     }, {}});

    // One untimed batch per entry, so that first-use costs do not land in round one.
    for (Timed& t : timed)
        for (int i = 0; i < calls; ++i) t.call();  // warm up
    for (int r = 0; r < rounds; ++r) {
        for (Timed& t : timed) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; ++i) t.call();
            const auto end = std::chrono::steady_clock::now();
            // Batch time over samples processed: 2000 calls of 1024 samples are 2,048,000 samples,
            // so 2.048 ms gives 1.000 ns. Converting calls to double first keeps the product out
            // of integer range limits.
            t.nsPerSample.push_back(std::chrono::duration<double, std::nano>(end - start).count() /
                                    (double(calls) * kBlock));
        }
    }

    std::vector<double> ns;
    for (Timed& t : timed) ns.push_back(t.median());
    std::printf("panner2 (win32), ns per sample on %d-sample blocks (medians of %d rounds of %d calls)\n", kBlock,
                rounds, calls);
    std::printf("%-46s %10s %14s\n", "case", "ns/sample", "scalar/case");
    // Filled from the first two cases only, the pair the target line judges; this depends on the
    // order of kCases.
    double ratios[2] = {0.0, 0.0};
    for (size_t i = 0; i < timed.size(); ++i) {
        if (i >= scalarBlockIndex) {
            std::printf("%-46s %10.3f\n", timed[i].name.c_str(), ns[i]);
            continue;
        }
        const Case& c = kCases[i];
        if (c.baseline == kNoBaseline) {
            std::printf("%-46s %10.3f %14s\n", c.name, ns[i], "-");
            continue;
        }
        // Loop time over routine time, so larger is better: 0.9 ns over 0.3 ns is 3.00x.
        const double ratio = ns[c.baseline == kScalarBalanced ? scalarBalancedIndex : scalarBlockIndex] / ns[i];
        if (i < 2) ratios[i] = ratio;
        std::printf("%-46s %10.3f %13.2fx\n", c.name, ns[i], ratio);
    }
    // The verdict is only printed; the exit status stays 0 when the target is missed.
    std::printf("target: block path and per-sample Balanced path each >= 3x the scalar loop: %.2fx, %.2fx -> %s\n",
                ratios[0], ratios[1], ratios[0] >= 3.0 && ratios[1] >= 3.0 ? "met" : "NOT MET");
    return 0;
}
