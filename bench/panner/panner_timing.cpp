// panner2 per sample on 1024-sample blocks, the same program on every target (the Windows build
// under Wine): the routine cases of panner_cases.h beside plain scalar loops of the same
// arithmetic, and the two target cases on the SSE2 routines as well. Medians over interleaved
// rounds; the speed-ups are taken round by round.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/timing.h"
#include "panner_cases.h"
#include "simd_path.h"

namespace {

using namespace panbench;

volatile float g_sink;

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, 15);
    bench::FigureFile figures(options.figures);
    if (!figures.ok(options.figures)) return 1;
    figures.fact("panner/wide_path", simdpath::hasWidePath() ? "avx2" : "none");

    std::vector<std::unique_ptr<sehost::Instance>> instances;
    std::vector<bench::Case> cases;
    auto addRoutine = [&](const Case& c, const std::string& key, const std::string& label, bool baseline) {
        std::string error;
        simdpath::Scope path(baseline);
        instances.push_back(openPanner(c, &error));
        sehost::Instance* p = instances.back().get();
        if (!p) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        cases.emplace_back(key, label, static_cast<double>(kBlock), [p] {
                             p->process(0, kBlock);
                             g_sink = p->buffer(kLeft)[kBlock - 1];
                         });
        return true;
    };
    for (const Case& c : kCases)
        if (!addRoutine(c, c.key, c.name, false)) return 1;
    if (!addRoutine(kCases[0], std::string(kCases[0].key) + "/sse2", std::string(kCases[0].name) + ", SSE2 routines", true) ||
        !addRoutine(kCases[1], std::string(kCases[1].key) + "/sse2", std::string(kCases[1].name) + ", SSE2 routines", true))
        return 1;

    std::string error;
    auto owner = openPanner(kCases[1], &error);  // lends its buffers to the scalar loops
    if (!owner) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Buffers b(*owner);
    cases.emplace_back("panner/scalar/block", "scalar loop, block arithmetic", static_cast<double>(kBlock), [&b] {
                         scalarBlock(b.in, b.left, b.right, kBlock, 0.3 * 0.7, 0.7 * 0.7);
                         g_sink = b.left[kBlock - 1];
                     });
    cases.emplace_back("panner/scalar/balanced", "scalar loop, Balanced per-sample arithmetic", static_cast<double>(kBlock),
                     [&b] {
                         scalarBalanced(b.in, b.volume, b.pan, b.left, b.right, kBlock);
                         g_sink = b.left[kBlock - 1];
                     });

    bench::runRounds(cases, options);
    bench::printHeader("panner2", options);
    for (const bench::Case& c : cases) {
        bench::printCase(c);
        figures.figure(c.key, bench::spreadOf(c.nsPerSample));
    }
    struct Ratio {
        const char* key;
        const char* label;
        std::string a, b;
    };
    const Ratio ratios[] = {
        {"panner/speedup/block", "block path: scalar loop / routine", "panner/scalar/block", kCases[0].key},
        {"panner/speedup/balanced", "per-sample Balanced: scalar loop / routine", "panner/scalar/balanced", kCases[1].key},
        {"panner/speedup/block/sse2", "block path, SSE2 routines: scalar loop / routine", "panner/scalar/block",
         std::string(kCases[0].key) + "/sse2"},
        {"panner/speedup/balanced/sse2", "per-sample Balanced, SSE2 routines: scalar loop / routine",
         "panner/scalar/balanced", std::string(kCases[1].key) + "/sse2"},
    };
    for (const Ratio& r : ratios) {
        const bench::Case* a = bench::findCase(cases, r.a);
        const bench::Case* b = bench::findCase(cases, r.b);
        if (!a || !b) continue;
        const bench::Spread s = bench::pairedRatio(*a, *b);
        bench::printRatio(r.label, s);
        figures.ratio(r.key, s);
    }
    return 0;
}
