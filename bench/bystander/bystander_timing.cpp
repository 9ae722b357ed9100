// Does a module's wide (AVX2) path slow the host's other code? Plain SSE2 code of the host (the
// bystanders) is timed in one process before any wide routine has run, while the module runs its
// SSE2 routines between the timings, and then again while it runs its wide routines; the wide
// path may cost the bystanders no more than 5%. Every timing after the wide code first ran
// follows a wide call, so both an effect that lasts (the rest of the process) and one that
// follows each wide call show. One module per process
// (--module filter|panner|osc), so that no other module's wide code has run before the first
// rounds; the oscillator has no wide path and serves as the control, showing how far the
// figures move by themselves.
//
// On a shared machine other work can only make a timing slower, never faster, so each figure is
// the lower quartile of many short timings (the median is shown beside it): a cost that the wide
// code leaves behind raises every timing, the faster ones too. Before and after share one process and one
// set of buffers, because on these machines a loop can run two to four times slower for the whole
// life of one process than in the next run of the same program, with no wide code anywhere: a
// comparison across processes (or across buffers) would see that as a slowdown.
//
// It also reports what the candidate causes of such a slowdown would leave behind: the upper
// halves of the 256-bit registers in use after a wide routine returns (XGETBV 1; dirty upper
// halves make every later SSE instruction merge them on many processors), and the SSE control
// register (flush-to-zero, denormals-are-zero, rounding). --provoke-dirty leaves the upper halves
// dirty on purpose after every wide call, as a routine without vzeroupper would: it shows what
// that costs the bystanders on this processor. --control runs the same two sets of instances,
// the second on the SSE2 routines as well: what the method shows without any wide code.
#include <immintrin.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/timing.h"
#include "../filter/FilterRig.h"
#include "../oscillator/routine_cases.h"
#include "../panner/panner_cases.h"
#include "simd_path.h"

namespace {

volatile float g_sink;
volatile double g_sinkD;
bool g_control = false;  // --control: the "wide" instances run the SSE2 routines too

// ---- The bystanders: plain SSE2 code as a host has it (this program is built without AVX) ----

struct BystanderData {
    std::vector<float> in, volume, pan, left, right;
    std::vector<double> a, b, c;
    BystanderData() : in(1024), volume(1024), pan(1024), left(1024), right(1024), a(1024), b(1024), c(1024) {
        panbench::fillRandom(in.data(), 1024, -1.0f, 1.0f, 11);
        panbench::fillRandom(volume.data(), 1024, 0.0f, 1.0f, 12);
        panbench::fillRandom(pan.data(), 1024, -0.5f, 0.5f, 13);
        for (int i = 0; i < 1024; ++i) {
            a[static_cast<size_t>(i)] = 0.5 + i * 1e-3;
            b[static_cast<size_t>(i)] = 0.25 - i * 1e-4;
        }
    }
};

// Packed double arithmetic, non-VEX SSE2 instructions.
__attribute__((noinline)) void packedLoop(const double* a, const double* b, double* c, int n) {
    const __m128d k = _mm_set1_pd(0.75);
    for (int i = 0; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(a + i), y = _mm_loadu_pd(b + i);
        _mm_storeu_pd(c + i, _mm_add_pd(_mm_mul_pd(x, k), _mm_sub_pd(y, _mm_mul_pd(x, y))));
    }
}

// A chain of dependent scalar operations (latency-bound; each writes only the low lane).
__attribute__((noinline)) double scalarChain(const double* a, int n) {
    double x = 0.5;
    for (int i = 0; i < n; ++i) x = x * 0.999 + a[i] * 1e-3;
    return x;
}

void addBystanders(std::vector<bench::Case>& cases, BystanderData& d) {
    cases.emplace_back("scalar_block", "scalar loop, block arithmetic", 1024.0, [&d] {
        panbench::scalarBlock(d.in.data(), d.left.data(), d.right.data(), 1024, 0.21, 0.49);
        g_sink = d.left[1023];
    });
    cases.emplace_back("scalar_balanced", "scalar loop, Balanced arithmetic", 1024.0, [&d] {
        panbench::scalarBalanced(d.in.data(), d.volume.data(), d.pan.data(), d.left.data(), d.right.data(), 1024);
        g_sink = d.left[1023];
    });
    cases.emplace_back("packed", "packed SSE2 double loop", 1024.0, [&d] {
        packedLoop(d.a.data(), d.b.data(), d.c.data(), 1024);
        g_sinkD = d.c[1023];
    });
    cases.emplace_back("chain", "dependent scalar double chain", 1024.0, [&d] { g_sinkD = scalarChain(d.a.data(), 1024); });
    // A system call: the kernel (and Wine) save and restore the vector state around it.
    cases.emplace_back("yield", "thread yield (system call), ns per call", 1.0, [] { std::this_thread::yield(); });
}

// ---- The module under test: the same work on its SSE2 routines and on its wide ones ----

class Workload {
public:
    virtual ~Workload() = default;
    virtual void run(bool wide) = 0;  // a few blocks
};

class FilterWork : public Workload {
public:
    FilterWork() {
        for (int wide = 0; wide < 2; ++wide) {
            simdpath::Scope path(wide == 0 || g_control);
            m_static[wide].reset(new filterbench::Rig(8, 0, false));
            m_streaming[wide].reset(new filterbench::Rig(8, 1, true));
        }
    }
    void run(bool wide) override {
        for (int b = 0; b < 4; ++b) {
            m_static[wide]->feedNoise();
            m_static[wide]->block();
            m_streaming[wide]->feedNoise();
            m_streaming[wide]->block();
        }
        g_sink = m_static[wide]->out(7);
    }

private:
    std::unique_ptr<filterbench::Rig> m_static[2], m_streaming[2];
};

class PannerWork : public Workload {
public:
    PannerWork() {
        for (int wide = 0; wide < 2; ++wide) {
            simdpath::Scope path(wide == 0 || g_control);
            std::string error;
            for (int c = 0; c < 2; ++c) {
                m_instance[wide][c] = panbench::openPanner(panbench::kCases[c], &error);
                if (!m_instance[wide][c]) std::fprintf(stderr, "%s\n", error.c_str()), std::exit(1);
            }
        }
    }
    void run(bool wide) override {
        for (int b = 0; b < 16; ++b)
            for (auto& p : m_instance[wide]) p->process(0, panbench::kBlock);
        g_sink = m_instance[wide][0]->buffer(panbench::kLeft)[5];
    }

private:
    std::unique_ptr<sehost::Instance> m_instance[2][2];
};

// No wide path: both halves run the same SSE2 routines (the control).
class OscWork : public Workload {
public:
    OscWork() {
        std::string error;
        for (int c = 0; c < 2; ++c) {
            m_instance[c] = oscbench::openOscillator(oscbench::kCases[c], &error);
            if (!m_instance[c]) std::fprintf(stderr, "%s\n", error.c_str()), std::exit(1);
        }
    }
    void run(bool) override {
        for (int b = 0; b < 4; ++b)
            for (auto& o : m_instance) o->process(0, oscbench::kBlock);
        g_sink = m_instance[0]->buffer(oscbench::kOut)[5];
    }

private:
    std::unique_ptr<sehost::Instance> m_instance[2];
};

// What an AVX routine without vzeroupper leaves behind: a 256-bit register written, upper half
// not zero. The compiler does not see the instruction, so it adds no vzeroupper either.
void dirtyUpperHalves() { __asm__ volatile("vpcmpeqd %%ymm7, %%ymm7, %%ymm7" ::: "xmm7"); }

struct AfterCall {
    bool known = false, inUse = false;
    unsigned mxcsrBefore = 0, mxcsrAfter = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bench::Options options(argc, argv, 31);
    std::string module = "filter";
    bool provoke = false;
    for (size_t i = 0; i < options.rest.size(); ++i) {
        if (options.rest[i] == "--module" && i + 1 < options.rest.size()) module = options.rest[++i];
        else if (options.rest[i] == "--provoke-dirty") provoke = true;
        else if (options.rest[i] == "--control") g_control = true;
        else {
            std::fprintf(stderr, "usage: timing_bystander [--module filter|panner|osc] [--provoke-dirty] [--control] "
                                 "[--rounds N] [--figures FILE] [--quick]\n");
            return 2;
        }
    }
    bench::FigureFile figures(options.figures);
    if (!figures.ok(options.figures)) return 1;

    std::unique_ptr<Workload> work;
    bool hasWide = simdpath::hasWidePath() && !g_control;
    if (module == "filter") work.reset(new FilterWork);
    else if (module == "panner") work.reset(new PannerWork);
    else if (module == "osc") { work.reset(new OscWork); hasWide = false; }
    else {
        std::fprintf(stderr, "unknown module '%s' (filter, panner or osc)\n", module.c_str());
        return 2;
    }

    BystanderData data;
    std::vector<bench::Case> before, after;
    addBystanders(before, data);
    addBystanders(after, data);
    for (bench::Case& c : before) bench::calibrate(c, options.secondsPerTiming / 2);
    for (size_t k = 0; k < after.size(); ++k) after[k].calls = before[k].calls;
    const int rounds = 2 * options.rounds;

    // Before: the module's SSE2 routines run between the bystanders' timings; no wide code yet.
    for (int r = 0; r < rounds; ++r) {
        for (bench::Case& c : before) {
            work->run(false);
            c.nsPerSample.push_back(bench::timeCalls(c, c.calls));
        }
    }
    // After: the wide routines (and, provoked, dirty upper halves behind them).
    AfterCall state;
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < after.size(); ++k) {
            state.mxcsrBefore = _mm_getcsr() & ~0x3Fu;  // the exception flags aside
            work->run(hasWide);
            if (provoke) dirtyUpperHalves();
            state.inUse = simdpath::avxUpperInUse(&state.known);
            state.mxcsrAfter = _mm_getcsr() & ~0x3Fu;
            after[k].nsPerSample.push_back(bench::timeCalls(after[k], after[k].calls));
        }
    }

    const std::string tag =
        std::string(provoke ? "bystander_provoked/" : g_control ? "bystander_control/" : "bystander/") + module + "/";
    std::printf("bystanders of %s (%s path%s), %d timings each: ns per sample (lower quartile) before ->\n"
                "after the wide code first ran (medians), after / before\n",
                module.c_str(), hasWide ? "wide" : "no wide", provoke ? ", upper halves left dirty on purpose" : "",
                rounds);
    double worst = 0.0;
    for (size_t k = 0; k < before.size(); ++k) {
        const bench::Spread b = bench::spreadOf(before[k].nsPerSample), a = bench::spreadOf(after[k].nsPerSample);
        const double ratio = a.low / b.low;
        std::printf("  %-44s %8.3f -> %8.3f  (%.3f -> %.3f)  %6.3f\n", before[k].label.c_str(), b.low, a.low,
                    b.median, a.median, ratio);
        figures.figure(tag + before[k].key + "/before", b);
        figures.figure(tag + after[k].key + "/after", a);
        bench::Spread r;  // fastest after / median before .. median after / fastest before
        r.min = a.min / b.median;
        r.max = a.median / b.min;
        r.n = a.n;
        figures.ratio(tag + before[k].key, ratio, r);
        // The system call is reported but not part of the verdict: its cost is the kernel's.
        if (before[k].key != "yield") worst = std::max(worst, ratio);
    }
    bench::Spread w;
    w.min = w.max = worst;
    w.n = 1;
    figures.ratio(tag + "worst", worst, w);
    std::printf("  %-44s %8.3f\n", "slowest bystander, after / before", worst);
    if (state.known)
        std::printf("  after a %s call, upper register halves in use: %s\n", hasWide ? "wide" : "module",
                    state.inUse ? "YES (dirty)" : "no (clean)");
    else
        std::printf("  upper register halves in use: not reported by this processor\n");
    std::printf("  SSE control register across the module's calls: %04x -> %04x%s\n", state.mxcsrBefore, state.mxcsrAfter,
                state.mxcsrBefore == state.mxcsrAfter ? " (unchanged)" : " (CHANGED)");
    return 0;
}
