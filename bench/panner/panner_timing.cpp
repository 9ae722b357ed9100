// panner2 per sample on 1024-sample blocks, the same program on every target (the Windows build
// under Wine): the routine cases of panner_cases.h, and for the two the speed targets name a plain
// scalar loop of the same arithmetic on the same instance's buffers, on the chosen routines and on
// the SSE2 ones.
//
// These loops are bound by memory traffic, and their speed depends on where the buffers lie: how
// they are aligned (the Windows heap aligns to 8 bytes) and, now and then for a whole process,
// on which physical pages they sit (a buffer set can run half as fast as the next one in the same
// process, with the same code). So each target case is opened three times; every instance's
// speed-up is its scalar loop over its routine, both on its own buffers, and the figure is the
// median of the three.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/timing.h"
#include "panner_cases.h"
#include "simd_path.h"

namespace {

using namespace panbench;

constexpr int kInstancesPerTarget = 3;

volatile float g_sink;

// A target case's instances: routine case k and scalar-loop case k share instance k's buffers.
struct Target {
    const Case* routine;
    bool baseline;
    std::string key;
    std::vector<size_t> routineCases, scalarCases;
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, 31);
    bench::FigureFile figures(options.figures);
    if (!figures.ok(options.figures)) return 1;
    figures.fact("panner/wide_path", simdpath::hasWidePath() ? "avx2" : "none");

    std::vector<std::unique_ptr<sehost::Instance>> instances;
    std::vector<bench::Case> cases;
    auto open = [&](const Case& c, bool baseline) -> sehost::Instance* {
        std::string error;
        simdpath::Scope path(baseline);
        instances.push_back(openPanner(c, &error));
        if (!instances.back()) std::fprintf(stderr, "%s\n", error.c_str());
        return instances.back().get();
    };
    auto addRoutine = [&](sehost::Instance* p, const std::string& key, const std::string& label) {
        cases.emplace_back(key, label, static_cast<double>(kBlock), [p] {
            p->process(0, kBlock);
            g_sink = p->buffer(kLeft)[kBlock - 1];
        });
        return cases.size() - 1;
    };

    std::vector<Target> targets = {
        {&kCases[0], false, "panner/speedup/block", {}, {}},
        {&kCases[1], false, "panner/speedup/balanced", {}, {}},
        {&kCases[0], true, "panner/speedup/block/sse2", {}, {}},
        {&kCases[1], true, "panner/speedup/balanced/sse2", {}, {}},
    };
    for (Target& t : targets) {
        const std::string suffix = t.baseline ? "/sse2" : "";
        const std::string routes = t.baseline ? ", SSE2 routines" : "";
        for (int k = 0; k < kInstancesPerTarget; ++k) {
            sehost::Instance* p = open(*t.routine, t.baseline);
            if (!p) return 1;
            const std::string n = " #" + std::to_string(k + 1);
            t.routineCases.push_back(addRoutine(p, t.routine->key + suffix + "#" + std::to_string(k + 1),
                                                t.routine->name + routes + n));
            Buffers b(*p);
            if (t.routine->baseline == kScalarBalanced) {
                cases.emplace_back("panner/scalar/balanced" + suffix, "scalar loop, Balanced arithmetic, buffers" + n,
                                   static_cast<double>(kBlock), [b] {
                                       scalarBalanced(b.in, b.volume, b.pan, b.left, b.right, kBlock);
                                       g_sink = b.left[kBlock - 1];
                                   });
            } else {
                cases.emplace_back("panner/scalar/block" + suffix, "scalar loop, block arithmetic, buffers" + n,
                                   static_cast<double>(kBlock), [b] {
                                       scalarBlock(b.in, b.left, b.right, kBlock, 0.3 * 0.7, 0.7 * 0.7);
                                       g_sink = b.left[kBlock - 1];
                                   });
            }
            t.scalarCases.push_back(cases.size() - 1);
        }
    }
    for (size_t c = 2; c < sizeof kCases / sizeof kCases[0]; ++c) {  // for information
        sehost::Instance* p = open(kCases[c], false);
        if (!p) return 1;
        addRoutine(p, kCases[c].key, kCases[c].name);
    }

    bench::runRounds(cases, options);
    bench::printHeader("panner2", options);
    for (const bench::Case& c : cases) bench::printCase(c);

    for (const Target& t : targets) {
        // The routine's figure: its fastest instance's. The speed-up: the median instance's.
        bench::Spread fastest;
        std::vector<double> speedups, routineBest;
        for (int k = 0; k < kInstancesPerTarget; ++k) {
            const bench::Case& r = cases[t.routineCases[static_cast<size_t>(k)]];
            const bench::Case& s = cases[t.scalarCases[static_cast<size_t>(k)]];
            speedups.push_back(bench::ratioOf(s, r).value);
            routineBest.push_back(bench::spreadOf(r.nsPerSample).low);
        }
        const bench::Spread over = bench::spreadOf(speedups);
        std::printf("  %-52s %9.3f  [%.3f, %.3f over the instances]\n",
                    (t.key.substr(7) + ": scalar loop / routine").c_str(), over.median, over.min, over.max);
        figures.ratio(t.key, over.median, over);
        const bench::Spread best = bench::spreadOf(routineBest);
        bench::Spread f = best;
        f.low = best.min;
        figures.figure(t.routine->key + std::string(t.baseline ? "/sse2" : ""), f);
    }
    for (const bench::Case& c : cases)
        if (c.key.find('#') == std::string::npos && c.key.find("/scalar/") == std::string::npos)
            figures.figure(c.key, bench::spreadOf(c.nsPerSample));
    return 0;
}
