// Checks that run the module: block sizes, sample rates, split invariance, control changes,
// extreme inputs and the sleep protocol. Every call is checked by the harness.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "Numbers.h"
#include "PinText.h"
#include "Text.h"
#include "validate/Battery.h"
#include "validate/Harness.h"
#include "validate/Watch.h"

namespace sehost::tool {

namespace {

bool hostPins(CheckContext& ctx, Findings& f, std::vector<HostPin>* pins) {
    Instance probe(ctx.library);
    std::string error;
    if (!probe.create(&error)) {
        f.fail("create", error);
        return false;
    }
    *pins = probe.pins();
    return true;
}

// The defaults, then random starting configurations.
std::vector<Setup> setups(const std::vector<HostPin>& pins, Rng& rng, int randomCount, bool allowStreaming) {
    std::vector<Setup> out{Harness::defaults(pins)};
    for (int k = 0; k < randomCount; ++k) out.push_back(Harness::randomSetup(pins, rng, allowStreaming));
    return out;
}

HarnessOptions options(CheckContext& ctx, float rate, int block, const std::string& label) {
    HarnessOptions o;
    o.sampleRate = rate;
    o.blockSize = block;
    o.seed = ctx.seed;
    o.sleepTolerance = ctx.level.sleepTolerance;
    o.label = label;
    return o;
}

std::vector<HarnessEvent> randomEvents(Harness& h, Rng& rng, int maxCount, bool allowStreaming) {
    std::vector<HarnessEvent> events;
    const int n = rng.below(maxCount + 1);
    for (int k = 0; k < n; ++k) events.push_back(h.randomEvent(rng, allowStreaming, rng.below(h.options().blockSize)));
    return events;
}

// Inputs "in range" are a guess where a pin declares no range (+/-10 V), and a module may be
// unstable by design in part of that (a resonant filter): warnings, failures only when strict.
void reportValues(Findings& f, long nan, long inf, long subnormal) {
    if (nan) f.warn("values", format("%ld NaN output samples for finite inputs in range (+/-10 V where a pin declares no range)", nan));
    if (inf) f.warn("values", format("%ld infinite output samples for finite inputs in range", inf));
    if (subnormal) f.warn("subnormal", format("%ld subnormal output samples (slow arithmetic downstream)", subnormal));
}

std::string countsText(long nan, long inf, long subnormal, long samples) {
    return format("%ld output samples: %ld NaN, %ld infinite, %ld subnormal", samples, nan, inf, subnormal);
}

// The body of a check that runs the module: it is given the host's pins, records what it finds
// and returns its summary.
using CheckBody = std::string (*)(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins);

// Every check here opens the same way: the host's pins, read from an object made for that alone (a
// module that cannot be created fails the check before it runs); the body's findings and summary
// then make the verdict.
CheckResult moduleCheck(CheckContext& ctx, const char* id, CheckBody body) {
    Findings f;
    std::vector<HostPin> pins;
    if (!hostPins(ctx, f, &pins)) return verdict(id, f, "not run", ctx.level);
    const std::string summary = body(ctx, f, pins);
    return verdict(id, f, summary, ctx.level);
}

std::string runBlocks(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Rng rng(ctx.seed ^ 0xB10C5ull);
    std::vector<std::string> sizes;
    for (int B : ctx.level.blockSizes) {
        sizes.push_back(std::to_string(B));
        const std::vector<Setup> all = setups(pins, rng, ctx.level.randomSetups, true);
        for (const Setup& s : all) {
            Harness h(ctx.library, options(ctx, 44100.0f, B, "setup: " + s.describe(pins)), &f);
            if (!h.start(s)) return "could not start";
            const int blocks = B < 16 ? 40 : 4;
            h.runBlock({});
            for (int k = 1; k < blocks; ++k) {
                if (k % 2) h.runRandomBlock(rng, randomEvents(h, rng, 2, true), 6, true);
                else h.runBlock({});
            }
        }
    }
    return "block sizes " + join(sizes, ", ") + format(" with %d setups each, whole and split blocks", ctx.level.randomSetups + 1);
}

std::string runRates(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Rng rng(ctx.seed ^ 0x5A7E5ull);
    std::vector<std::string> rates;
    long nan = 0, inf = 0, sub = 0, samples = 0;
    for (float rate : ctx.level.sampleRates) {
        rates.push_back(format("%g", static_cast<double>(rate)));
        for (const Setup& s : setups(pins, rng, std::max(1, ctx.level.randomSetups / 2), true)) {
            Harness h(ctx.library, options(ctx, rate, 256, "setup: " + s.describe(pins)), &f);
            if (!h.start(s)) return "could not start";
            for (int k = 0; k < 4; ++k) h.runRandomBlock(rng, randomEvents(h, rng, 2, true));
            nan += h.nanCount;
            inf += h.infCount;
            sub += h.subnormalCount;
            samples += h.samplesCounted;
        }
    }
    reportValues(f, nan, inf, 0);
    return "rates " + join(rates, ", ") + " Hz; " + countsText(nan, inf, sub, samples);
}

// Split blocks may differ from whole ones by rounding, which feedback (a resonant filter) can
// amplify: the tolerance is relative to the run's peak output. A run whose output grows without
// bound (an unstable setting) amplifies rounding without end, so that toward its end rounding
// alone decides what the renders hold. Such a run is compared only before either render leaves
// the bounded range, and there each sample against the level the output has reached so far or
// reaches soon after: a split fault shows where the output has not grown.
// A setting can also amplify rounding a million-fold for a while and stay bounded (cascaded
// resonant stages driven past their range: their transient grows by 1e7 before it decays, or
// grows inside while the tap the output shows cancels it). A twin render in whole blocks, its
// static inputs one step of a float up or down at random sample by sample, measures what rounding
// alone makes of the run: the split render may differ by as much as the twin does near the sample.
// Where the module does not amplify, the twin stays within a few roundings of the output, far
// inside the tolerance, and a split fault shows as before.
constexpr double kBounded = 1e4;
// How far the renders are run on past the compared blocks to see where the output goes, and how
// far around a sample the level it reaches is taken.
constexpr size_t kNearby = 256;
// How far around a sample the twin's difference is taken.
constexpr size_t kTwinNearby = 32;

struct Comparison {
    long compared = 0;
    long unbounded = 0;  // runs whose output leaves the bounded range (compared before it)
    long amplifying = 0;  // runs where the split render differs beyond the tolerance, but no more than the twin
    double largest = 0.0;
};

// Zero-length calls must change nothing: every sample the same, NaN for NaN.
bool sameExactly(const std::vector<float>& a, const std::vector<float>& b, size_t length, Findings& f, Comparison& c) {
    for (size_t i = 0; i < length; ++i) {
        ++c.compared;
        if (sameBits(a[i], b[i]) || (std::isnan(a[i]) && std::isnan(b[i]))) continue;
        f.fail("zero-call", format("sample %zu: %.9g in whole blocks, %.9g with zero-length calls added (they must change nothing)", i,
                                   static_cast<double>(a[i]), static_cast<double>(b[i])));
        return false;
    }
    return true;
}

// The first sample, in either render, that is not finite or beyond the bounded range; the same
// non-finite value in both (an unwritten pattern, say) is no departure. The length of the
// shorter recording when none.
size_t leavesBounds(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (sameBits(a[i], b[i]) && !std::isfinite(a[i])) continue;
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::fabs(a[i]) > kBounded || std::fabs(b[i]) > kBounded) return i;
    }
    return n;
}

// The largest of a sliding window [i - nearby, i + nearby] over values, for i < length.
std::vector<double> nearbyPeaks(const std::vector<double>& values, size_t length, size_t nearby) {
    std::vector<double> out(length, 0.0);
    std::deque<size_t> window;
    size_t next = 0;
    for (size_t i = 0; i < length; ++i) {
        for (; next < values.size() && next <= i + nearby; ++next) {
            while (!window.empty() && values[window.back()] <= values[next]) window.pop_back();
            window.push_back(next);
        }
        while (!window.empty() && window.front() + nearby < i) window.pop_front();
        out[i] = window.empty() ? 0.0 : values[window.front()];
    }
    return out;
}

// For every sample, the level both renders have reached by then or reach within kNearby samples
// of it: the largest of min(|a|, |b|), over samples finite in both.
std::vector<double> reachedLevels(const std::vector<float>& a, const std::vector<float>& b, size_t length) {
    std::vector<double> level(std::min(a.size(), b.size()), 0.0);
    for (size_t i = 0; i < level.size(); ++i)
        if (std::isfinite(a[i]) && std::isfinite(b[i])) level[i] = std::min(std::fabs(static_cast<double>(a[i])), std::fabs(static_cast<double>(b[i])));
    std::vector<double> reached = nearbyPeaks(level, length, kNearby);
    double sofar = 0.0;
    for (size_t i = 0; i < length; ++i) {
        sofar = std::max(sofar, level[i]);
        reached[i] = std::max(reached[i], sofar);
    }
    return reached;
}

// How far the twin render differs from the whole one near each sample: the largest difference
// within kTwinNearby samples, over samples finite in both.
std::vector<double> twinSpread(const std::vector<float>& a, const std::vector<float>& twin, size_t length) {
    std::vector<double> d(std::min(a.size(), twin.size()), 0.0);
    for (size_t i = 0; i < d.size(); ++i)
        if (std::isfinite(a[i]) && std::isfinite(twin[i])) d[i] = std::fabs(static_cast<double>(a[i]) - twin[i]);
    return nearbyPeaks(d, length, kTwinNearby);
}

// Compares one output's render in whole blocks (a) with the split one (b) over the compared
// blocks, the first length samples (both recordings go on past them), with the twin's render as
// the measure of what rounding alone can do; false (and a finding) at the first difference beyond
// the tolerance.
bool sameWithinRounding(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& twin, size_t length,
                        double absolute, double relative, const std::string& what, Findings& f, Comparison& c) {
    const size_t leaves = leavesBounds(a, b);
    const bool bounded = leaves == std::min(a.size(), b.size());
    const size_t end = std::min(length, leaves);
    std::vector<double> levels;
    double peak = 0.0;
    if (bounded) {
        for (size_t i = 0; i < length; ++i)
            if (std::isfinite(a[i])) peak = std::max(peak, std::fabs(static_cast<double>(a[i])));
    } else {
        levels = reachedLevels(a, b, end);
        if (c.unbounded++ == 0) {
            const float at = std::isfinite(a[leaves]) && std::fabs(a[leaves]) <= kBounded ? b[leaves] : a[leaves];
            f.note(format("the output reaches %g at sample %zu: compared only before it, against the level it grows to: ", static_cast<double>(at),
                          leaves) +
                   what);
        }
    }
    const std::vector<double> spread = twinSpread(a, twin, end);
    bool amplifies = false;
    for (size_t i = 0; i < end; ++i) {
        ++c.compared;
        if (sameBits(a[i], b[i]) || (std::isnan(a[i]) && std::isnan(b[i]))) continue;
        const double d = std::fabs(static_cast<double>(a[i]) - b[i]);
        const double rounding = absolute + relative * (bounded ? peak : levels[i]);
        const double tolerance = std::max(rounding, spread[i]);
        if (d > rounding && !amplifies && d <= tolerance) {
            amplifies = true;
            ++c.amplifying;
        }
        if (!(d <= tolerance)) {
            f.fail("split", format("sample %zu: %.9g in whole blocks, %.9g with the blocks split", i, static_cast<double>(a[i]),
                                   static_cast<double>(b[i])));
            return false;
        }
        if (bounded && !amplifies) c.largest = std::max(c.largest, d);  // where rounding grows, it is no measure
    }
    return true;
}

std::string runSplits(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Rng rng(ctx.seed ^ 0x5B117ull);
    static const int sizes[] = {17, 64, 256, 1024};
    Comparison split, zero;
    for (int run = 0; run < ctx.level.splitRuns; ++run) {
        const int B = sizes[run % 4];
        const Setup s = run == 0 ? Harness::defaults(pins) : Harness::randomSetup(pins, rng, false);
        const std::string label = "setup: " + s.describe(pins);
        HarnessOptions o = options(ctx, 44100.0f, B, label);
        o.record = true;
        HarnessOptions measuring = o;
        measuring.checked = false;
        measuring.jitter = true;
        Harness whole(ctx.library, o, &f), parts(ctx.library, o, &f), zeros(ctx.library, o, &f), twin(ctx.library, measuring, &f);
        if (!whole.start(s) || !parts.start(s) || !zeros.start(s) || !twin.start(s)) return "could not start";
        Rng splitRng = rng.fork(static_cast<uint64_t>(run));
        for (int block = 0; block < 8; ++block) {
            // Static inputs only: a streamed control may legitimately be read once per call.
            std::vector<HarnessEvent> events = randomEvents(whole, rng, 3, false);
            whole.runBlock(events);
            parts.runRandomBlock(splitRng, events, 6, false);
            zeros.runBlock(events, {}, true);
            twin.runBlock(events);
        }
        const size_t length = static_cast<size_t>(8 * B);
        // On past them, to see whether the output stays bounded.
        whole.runOn(static_cast<int>(kNearby));
        parts.runOn(static_cast<int>(kNearby));
        for (int pin : whole.outputs()) {
            const std::string where = format("output %s, block size %d, ", quoted(pins[static_cast<size_t>(pin)].description.name).c_str(), B) + label;
            Findings local;
            const bool same = sameExactly(whole.recorded(pin), zeros.recorded(pin), length, local, zero) &&
                              sameWithinRounding(whole.recorded(pin), parts.recorded(pin), twin.recorded(pin), length, ctx.level.splitAbsolute,
                                                 ctx.level.splitRelative, where, local, split);
            for (const auto& [category, entry] : local.failureEntries()) f.fail(category, entry.first.front() + "; " + where);
            for (const std::string& n : local.notes()) f.note(n);
            if (!same) break;
        }
    }
    return format("%d runs of 8 blocks with events: whole blocks against random splits (%ld samples, largest difference %.3g",
                          ctx.level.splitRuns, split.compared, split.largest) +
                       (split.unbounded ? format(", %ld unbounded runs compared only before they leave the bounded range", split.unbounded)
                                        : std::string()) +
                       (split.amplifying ? format(", %ld runs that amplify rounding within their twin's difference", split.amplifying)
                                         : std::string()) +
                       format(") and against added zero-length calls (%ld samples, exact)", zero.compared);
}

std::string runControls(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Rng rng(ctx.seed ^ 0xC0C0ull);
    long entries = 0, events = 0;
    // Every entry of every list pin, switched while running, from several starting points.
    const std::vector<Setup> bases = setups(pins, rng, ctx.level.randomSetups, true);
    for (const Setup& base : bases) {
        for (const HostPin& p : pins) {
            if (!p.description.isList() || !p.description.isInput()) continue;
            Harness h(ctx.library, options(ctx, 44100.0f, 64, "every entry of " + quoted(p.description.name) + " from setup: " + base.describe(pins)), &f);
            if (!h.start(base)) return "could not start";
            h.runBlock({});
            for (const ListEntry& e : parseList(p.description.listOrRange)) {
                HarnessEvent ev;
                ev.kind = HarnessEvent::List;
                ev.pin = p.index;
                ev.list = static_cast<int16_t>(e.value);
                ev.offset = rng.below(64);
                h.runRandomBlock(rng, {ev});
                h.runRandomBlock(rng);
                ++entries;
            }
        }
    }
    // Random status changes of every kind, with random splits.
    static const int sizes[] = {16, 64, 128, 1000};
    for (int run = 0; run < ctx.level.randomRuns; ++run) {
        const Setup s = Harness::randomSetup(pins, rng, true);
        Harness h(ctx.library, options(ctx, 44100.0f, sizes[run % 4], "random changes from setup: " + s.describe(pins)), &f);
        if (!h.start(s)) return "could not start";
        for (int block = 0; block < ctx.level.randomBlocks; ++block) {
            std::vector<HarnessEvent> ev = randomEvents(h, rng, 4, true);
            events += static_cast<long>(ev.size());
            h.runRandomBlock(rng, ev);
        }
    }
    return format("%ld list entries switched while running from %zu setups; %ld random status changes in %d runs", entries,
                          bases.size(), events, ctx.level.randomRuns);
}

std::string runExtremes(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Rng rng(ctx.seed ^ 0xE7E7ull);
    long nan = 0, inf = 0, sub = 0, samples = 0;
    int runs = 0;
    auto run = [&](const Setup& s, bool inRange, const std::string& what) {
        HarnessOptions o = options(ctx, 44100.0f, 128, what + "; setup: " + s.describe(pins));
        o.inRange = inRange;
        Harness h(ctx.library, o, &f);
        if (!h.start(s)) return false;
        h.runBlock({});
        h.runRandomBlock(rng);
        h.runBlock({});
        h.runRandomBlock(rng);
        nan += h.nanCount;
        inf += h.infCount;
        sub += h.subnormalCount;
        samples += h.samplesCounted;
        ++runs;
        return true;
    };
    std::vector<int> streams;
    for (const HostPin& p : pins)
        if (p.description.isStream() && p.description.isInput()) streams.push_back(p.index);
    for (const Setup& base : setups(pins, rng, ctx.level.randomSetups, false)) {
        // Each input at either end of its range and at 0, the others as they are.
        for (int pin : streams) {
            const StreamSource& range = base.streams.at(pin);
            for (float v : {range.low, range.high, 0.0f}) {
                if (v < range.low || v > range.high) continue;
                Setup s = base;
                s.streams[pin].value = v;
                if (!run(s, true, "input at an extreme")) return "could not start";
            }
        }
        // All at the low end, all at the high end, all streaming between the ends.
        for (int mode = 0; mode < 3; ++mode) {
            Setup s = base;
            for (int pin : streams) {
                StreamSource& src = s.streams[pin];
                src.value = mode == 0 ? src.low : src.high;
                src.streaming = mode == 2;
                src.pattern = 1;
            }
            run(s, true, mode == 2 ? "inputs jumping between their extremes" : "all inputs at an extreme");
        }
    }
    // Values no sane patch sends but a host can: the module must stay within its buffers.
    const Setup base = Harness::defaults(pins);
    const float hostile[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 1e-40f, 100.0f, -100.0f};
    for (float v : hostile) {
        for (int pin : streams) {
            Setup s = base;
            s.streams[pin].value = v;
            run(s, false, format("input %s at %g", quoted(pins[static_cast<size_t>(pin)].description.name).c_str(), static_cast<double>(v)));
        }
        Setup all = base;
        for (int pin : streams) all.streams[pin].value = v;
        run(all, false, format("every input at %g", static_cast<double>(v)));
    }
    {
        Setup s = base;
        for (int pin : streams) {
            s.streams[pin].streaming = true;
            s.streams[pin].low = -1e6f;
            s.streams[pin].high = 1e6f;
        }
        run(s, false, "every input streaming noise of +/-10 MV");
    }
    reportValues(f, nan, inf, sub);
    return format("%d runs (range ends, hostile values); in range: ", runs) + countsText(nan, inf, sub, samples);
}

std::string runSleep(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Rng rng(ctx.seed ^ 0x51EE9ull);
    std::vector<Setup> all = setups(pins, rng, ctx.level.randomSetups * 2, false);
    // Each entry of the short lists (modes, switches) from the defaults.
    const Setup defaults = Harness::defaults(pins);
    for (const HostPin& p : pins) {
        if (!p.description.isList() || !p.description.isInput()) continue;
        const std::vector<ListEntry> entries = parseList(p.description.listOrRange);
        if (entries.size() > 8) continue;
        for (const ListEntry& e : entries) {
            Setup s = defaults;
            s.lists[p.index] = static_cast<int16_t>(e.value);
            all.push_back(s);
        }
    }
    int slept = 0;
    for (const Setup& s : all) {
        Harness h(ctx.library, options(ctx, 44100.0f, 64, "static inputs, setup: " + s.describe(pins)), &f);
        if (!h.start(s)) return "could not start";
        int blocks = 0;
        while (!h.sleeping() && blocks < 16) {
            h.runRandomBlock(rng);
            ++blocks;
        }
        if (!h.sleeping()) continue;
        ++slept;
        // Asleep: keep calling (a host may), the output must hold.
        for (int k = 0; k < 6; ++k) h.runRandomBlock(rng, {}, 6, true);
        // A status change wakes it; it must run normally again.
        if (!h.streamInputs().empty()) {
            HarnessEvent wake;
            wake.kind = HarnessEvent::Value;
            wake.pin = h.streamInputs()[static_cast<size_t>(rng.below(static_cast<int>(h.streamInputs().size())))];
            wake.source = s.streams.count(wake.pin) ? s.streams.at(wake.pin) : StreamSource();
            wake.offset = rng.below(64);
            h.runRandomBlock(rng, {wake});
            for (int k = 0; k < 3; ++k) h.runRandomBlock(rng);
        }
    }
    return format("%d of %zu setups with static inputs asked to sleep; each held its output while called on", slept, all.size());
}

// A workload of the watch's own, beside everything the earlier checks ran under it (which a
// check resumed in a new process after a crash has not seen).
void watchedWorkload(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Rng rng(ctx.seed ^ 0x4EA17ull);
    for (int run = 0; run < std::max(2, ctx.level.randomRuns / 2); ++run) {
        const Setup s = Harness::randomSetup(pins, rng, true);
        Harness h(ctx.library, options(ctx, 48000.0f, 96, "setup: " + s.describe(pins)), &f);
        if (!h.start(s)) break;
        for (int block = 0; block < ctx.level.randomBlocks; ++block) h.runRandomBlock(rng, randomEvents(h, rng, 3, true));
    }
}

std::string runRealtime(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    Watch& w = Watch::instance();
    if (!hooks::available()) return "heap and lock calls " + hooks::coverage();
    watchedWorkload(ctx, f, pins);
    for (const std::string& where : w.allocations.first) f.fail("heap", "allocated " + where);
    for (const std::string& where : w.releases.first) f.fail("heap", "freed memory " + where);
    for (const std::string& where : w.locks.first) f.fail("lock", "took a lock or waited " + where);
    return format("%ld block calls and %ld events watched: %ld allocations, %ld frees, %ld locks; covers ", w.blockCalls, w.events,
                  w.allocations.count, w.releases.count, w.locks.count) +
           hooks::coverage();
}

std::string runFpEnvironment(CheckContext& ctx, Findings& f, const std::vector<HostPin>& pins) {
    watchedWorkload(ctx, f, pins);
    Watch& w = Watch::instance();
    for (const std::string& where : w.fpChanges.first) f.fail("fpenv", "changed the floating-point environment " + where);
    return format("%ld block calls, %ld events and every dispatch request watched; %ld changes", w.blockCalls, w.events,
                  w.fpChanges.count);
}

}  // namespace

CheckResult checkBlocks(CheckContext& ctx) { return moduleCheck(ctx, "blocks", runBlocks); }
CheckResult checkRates(CheckContext& ctx) { return moduleCheck(ctx, "rates", runRates); }
CheckResult checkSplits(CheckContext& ctx) { return moduleCheck(ctx, "splits", runSplits); }
CheckResult checkControls(CheckContext& ctx) { return moduleCheck(ctx, "controls", runControls); }
CheckResult checkExtremes(CheckContext& ctx) { return moduleCheck(ctx, "extremes", runExtremes); }
CheckResult checkSleep(CheckContext& ctx) { return moduleCheck(ctx, "sleep", runSleep); }
CheckResult checkFpEnvironment(CheckContext& ctx) { return moduleCheck(ctx, "fpenv", runFpEnvironment); }

CheckResult checkRealtime(CheckContext& ctx) {
    CheckResult r = moduleCheck(ctx, "realtime", runRealtime);
    // A build that cannot see heap and lock calls has checked nothing: skipped, not passed.
    if (!hooks::available() && r.severity == Severity::Pass) r.severity = Severity::Skip;
    return r;
}

}  // namespace sehost::tool
