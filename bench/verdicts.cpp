// The speed targets, each with its figure and a verdict, from one `make bench` run.
//
//   bench_verdicts FIGURES SUMMARY.json
//
// FIGURES holds the lines the timing drivers wrote (bench/common/timing.h), a "# repeat N" line
// before each repeat of the whole set. A figure is the median over the repeats of its per-repeat
// value (the lower quartile of a driver's interleaved rounds, or the ratio of two such); its spread is
// the smallest and largest per-repeat value. A ratio across builds (win32 against x86-64) is taken
// per repeat, the two drivers having run next to each other, and its median reported. Prints the
// table and writes it to SUMMARY.json; the exit status is 0 unless the figures file is unreadable.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keyed by repeat number so that two series can be paired repeat by repeat; a second value for the
// same repeat replaces the first.
struct Series {
    std::map<int, double> byRepeat;  // per-repeat value
};

// The kind is part of the key, so a figure and a ratio with the same platform and key stay
// separate.
struct Figures {
    std::map<std::string, Series> values;  // "F platform key" / "R platform key"
    std::map<std::string, std::string> facts;  // "platform key" -> value
    int repeats = 0;
};

// Reads line by line, carrying the current repeat number forward from the last "#" line. Values
// that come before such a line are filed under repeat 0. Lines of an unknown kind, and blank ones,
// are passed over. Returns false only if the file cannot be opened, so an empty file succeeds and
// leaves targets without figures.
bool readFigures(const char* path, Figures* f) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    int repeat = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, platform, key;
        words >> kind;
        if (kind == "#") {
            std::string what;
            words >> what >> repeat;
            // Keeps the highest repeat number seen, not a count of marker lines: repeats 1 and 3
            // alone give 3.
            f->repeats = std::max(f->repeats, repeat);
            continue;
        }
        // Fields are split at white space, so platforms and keys must not contain any.
        words >> platform >> key;
        if (kind == "I") {
            std::string value;
            words >> value;
            // Facts are not kept per repeat; the last line for a key wins.
            f->facts[platform + " " + key] = value;
        } else if (kind == "F" || kind == "R") {
            double value = 0.0;
            // Stores an entry only if the number parses, so a malformed line leaves a gap rather
            // than a zero. Further words on the line are not read.
            if (words >> value) f->values[kind + " " + platform + " " + key].byRepeat[repeat] = value;
        }
    }
    return true;
}

// Takes its argument by value so that sorting leaves the caller's order alone. An even count
// averages the middle two: 1.0, 1.2, 1.4, 1.8 give 1.3. An empty list gives 0.0, though summarize
// returns before asking for that.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0.0;
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// found tells a missing figure from one that is really 0.0, since the numbers default to zero;
// check it before using them.
struct Value {
    bool found = false;
    double median = 0.0, lo = 0.0, hi = 0.0;
    int repeats = 0;
};

// Reduces per-repeat values to median and extremes; an empty list comes back with found still
// false.
Value summarize(const std::vector<double>& v) {
    Value r;
    if (v.empty()) return r;
    r.found = true;
    r.median = medianOf(v);
    r.lo = *std::min_element(v.begin(), v.end());
    r.hi = *std::max_element(v.begin(), v.end());
    r.repeats = static_cast<int>(v.size());
    return r;
}

// One figure, or the per-repeat ratio of two (numerator / denominator).
struct Source {
    const char* kind;  // "F" or "R"
    const char* platform;
    const char* key;
};

Value lookup(const Figures& f, const Source& a, const Source* b) {
    auto ia = f.values.find(std::string(a.kind) + " " + a.platform + " " + a.key);
    if (ia == f.values.end()) return {};
    std::vector<double> per;
    if (!b) {
        for (const auto& kv : ia->second.byRepeat) per.push_back(kv.second);
        return summarize(per);
    }
    auto ib = f.values.find(std::string(b->kind) + " " + b->platform + " " + b->key);
    if (ib == f.values.end()) return {};
    for (const auto& kv : ia->second.byRepeat) {
        auto other = ib->second.byRepeat.find(kv.first);
        // A repeat missing from b, or with a denominator of zero or less, is dropped, so no
        // division by zero reaches the median. If nothing remains, the result is not found.
        if (other != ib->second.byRepeat.end() && other->second > 0.0) per.push_back(kv.second / other->second);
    }
    return summarize(per);
}

// One row of the verdict table. The rows are filled by position, so reordering or inserting fields
// means changing every entry of kTargets.
struct Target {
    const char* name;
    Source figure;
    bool hasDenominator;
    // Left as {} when hasDenominator is false, which makes its pointers null. lookup builds
    // strings from them, so it must then be given a null Source pointer instead, as main does.
    Source denominator;
    bool atMost;   // figure <= limit, else figure >= limit
    double limit;
    // Must match the key readFigures builds for the fact, including the single space between
    // platform and key.
    const char* needsWide;  // "platform key" of a fact that must read avx2, or null
};

// Rows are reported in this order. The platform words and keys must equal what the figures file
// contains, because lookup matches whole strings; a misspelt one shows up as NO FIGURE.
const Target kTargets[] = {
    {"filter: 8 stages / 1 stage, static cutoff (win32)", {"R", "win32", "filter/8over1/static"}, false, {}, true, 1.3, nullptr},
    {"filter: 8 stages / 1 stage, static cutoff (x86-64)", {"R", "x64", "filter/8over1/static"}, false, {}, true, 1.2, nullptr},
    {"filter: 1 stage, streaming cutoff, win32 / x86-64", {"F", "win32", "filter/lpf/1stage/streaming"}, true,
     {"F", "x64", "filter/lpf/1stage/streaming"}, true, 1.15, nullptr},
    {"panner: block path over the scalar loop (x86-64)", {"R", "x64", "panner/speedup/block"}, false, {}, false, 2.4,
     "x64 panner/wide_path"},
    {"panner: block path over the scalar loop (win32)", {"R", "win32", "panner/speedup/block"}, false, {}, false, 2.4,
     "win32 panner/wide_path"},
    {"panner: per-sample Balanced over the scalar loop (x86-64)", {"R", "x64", "panner/speedup/balanced"}, false, {},
     false, 2.4, "x64 panner/wide_path"},
    {"panner: per-sample Balanced over the scalar loop (win32)", {"R", "win32", "panner/speedup/balanced"}, false, {},
     false, 2.4, "win32 panner/wide_path"},
    {"oscillator: Single per call over STK BlitSaw (x86-64)", {"R", "x64", "osc/blitsaw_over/single_call"}, false, {},
     false, 15.0, nullptr},
    {"oscillator: Single per sample Oct over STK BlitSaw (x86-64)", {"R", "x64", "osc/blitsaw_over/single_oct"}, false,
     {}, false, 6.0, nullptr},
    {"oscillator: Dual+ / Single, per call (x86-64)", {"R", "x64", "osc/dualplus_over_single"}, false, {}, true, 1.4,
     nullptr},
    {"oscillator: Single per call, win32 / x86-64", {"F", "win32", "osc/single/call"}, true, {"F", "x64", "osc/single/call"},
     true, 1.15, nullptr},
    {"oscillator: Single per sample Oct, win32 / x86-64", {"F", "win32", "osc/single/oct"}, true,
     {"F", "x64", "osc/single/oct"}, true, 1.15, nullptr},
    {"bystander SSE2 code after the filter's wide path (win32)", {"R", "win32", "bystander/filter/worst"}, false, {}, true,
     1.05, nullptr},
    {"bystander SSE2 code after the panner's wide path (win32)", {"R", "win32", "bystander/panner/worst"}, false, {}, true,
     1.05, nullptr},
    {"bystander SSE2 code after the filter's wide path (x86)", {"R", "x86", "bystander/filter/worst"}, false, {}, true,
     1.05, nullptr},
    {"bystander SSE2 code after the panner's wide path (x86)", {"R", "x86", "bystander/panner/worst"}, false, {}, true,
     1.05, nullptr},
};

// Figures shown for information beside the targets.
struct Info {
    // Like Target but without limit or verdict, so these rows never enter the met and not-met
    // counts.
    const char* name;
    Source figure;
    bool hasDenominator;
    Source denominator;
};

// An entry whose figure is absent is left out of both the table and the JSON, unlike a target,
// which keeps its row.
const Info kInfo[] = {
    {"filter: 8 / 1 stages, static, SSE2 routines (win32)", {"R", "win32", "filter/8over1/static/sse2"}, false, {}},
    {"filter: 8 / 1 stages, static, SSE2 routines (x86-64)", {"R", "x64", "filter/8over1/static/sse2"}, false, {}},
    {"filter: 8 / 1 stages, streaming cutoff (win32)", {"R", "win32", "filter/8over1/streaming"}, false, {}},
    {"filter: 8 / 1 stages, streaming cutoff (x86-64)", {"R", "x64", "filter/8over1/streaming"}, false, {}},
    {"filter: 1 stage, streaming cutoff, ns/sample (x86-64)", {"F", "x64", "filter/lpf/1stage/streaming"}, false, {}},
    {"filter: 1 stage, streaming cutoff, ns/sample (win32)", {"F", "win32", "filter/lpf/1stage/streaming"}, false, {}},
    {"panner: block path, SSE2 routines, over the scalar loop (win32)", {"R", "win32", "panner/speedup/block/sse2"}, false, {}},
    {"panner: Balanced, SSE2 routines, over the scalar loop (win32)", {"R", "win32", "panner/speedup/balanced/sse2"}, false, {}},
    {"bystanders, filter workload without wide code (win32)", {"R", "win32", "bystander_control/filter/worst"}, false, {}},
    {"bystanders, filter workload without wide code (x86)", {"R", "x86", "bystander_control/filter/worst"}, false, {}},
    {"bystanders, upper halves left dirty on purpose (win32)", {"R", "win32", "bystander_provoked/panner/worst"}, false, {}},
    {"bystanders, upper halves left dirty on purpose (x86)", {"R", "x86", "bystander_provoked/panner/worst"}, false, {}},
};

// Quotes the text and puts a backslash before quotes and backslashes. Control characters pass
// through unchanged; the names and verdicts given to it here contain none.
std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_verdicts FIGURES SUMMARY.json\n");
        // Wrong usage exits with 2, while a file that cannot be read or written exits with 1.
        // Missed targets do not change the status.
        return 2;
    }
    Figures f;
    if (!readFigures(argv[1], &f)) {
        std::fprintf(stderr, "bench_verdicts: cannot read %s\n", argv[1]);
        return 1;
    }
    // The JSON is collected in memory alongside the printed table and written in one go at the
    // end, so the table still appears if the output file cannot be written.
    std::ostringstream json;
    json << "{\n  \"repeats\": " << f.repeats << ",\n  \"targets\": [\n";
    std::printf("\nSpeed targets (medians over %d repeat%s of every driver; [smallest, largest repeat])\n", f.repeats,
                f.repeats == 1 ? "" : "s");
    int met = 0, notMet = 0, missing = 0;
    bool first = true;
    for (const Target& t : kTargets) {
        const Value v = lookup(f, t.figure, t.hasDenominator ? &t.denominator : nullptr);
        std::string verdict;
        if (t.needsWide) {
            auto fact = f.facts.find(t.needsWide);
            // Only a fact that is present and differs from avx2 excuses the target. If the fact is
            // absent, the figure is judged as usual. The n/a verdict is settled first, so it also
            // stands when a figure exists, and that figure is still printed.
            if (fact != f.facts.end() && fact->second != "avx2") verdict = "n/a (no AVX2 on this machine)";
        }
        if (verdict.empty()) {
            // The limit itself counts as met in both directions: 2.4 meets ">= 2.4" and 1.15 meets
            // "<= 1.15". The unrounded median is compared, so one printed as 2.400 may still fall
            // just short.
            if (!v.found) verdict = "NO FIGURE";
            else verdict = (t.atMost ? v.median <= t.limit : v.median >= t.limit) ? "MET" : "NOT MET";
        }
        // n/a targets enter none of the three counts, so the sum can be smaller than the number of
        // targets.
        if (verdict == "MET") ++met;
        else if (verdict == "NOT MET") ++notMet;
        else if (verdict == "NO FIGURE") ++missing;
        char limit[32];
        std::snprintf(limit, sizeof limit, "%s %.2f", t.atMost ? "<=" : ">=", t.limit);
        if (v.found)
            std::printf("  %-62s %7.3f  [%.3f, %.3f]  %-8s %s\n", t.name, v.median, v.lo, v.hi, limit, verdict.c_str());
        else
            std::printf("  %-62s %7s  %-18s  %-8s %s\n", t.name, "-", "", limit, verdict.c_str());
        // The comma goes before every entry but the first, which avoids a trailing comma that JSON
        // does not allow.
        json << (first ? "" : ",\n") << "    {\"target\": " << jsonText(t.name) << ", \"limit\": " << t.limit
             << ", \"at_most\": " << (t.atMost ? "true" : "false");
        // Without a figure these fields are omitted rather than written as zeros, so a reader of
        // the JSON must treat them as optional.
        if (v.found)
            json << ", \"figure\": " << v.median << ", \"smallest\": " << v.lo << ", \"largest\": " << v.hi
                 << ", \"repeats\": " << v.repeats;
        json << ", \"verdict\": " << jsonText(verdict) << "}";
        first = false;
    }
    json << "\n  ],\n  \"information\": [\n";
    std::printf("\nFor information\n");
    // Reset because the information array is a new list and its first entry must not start with a
    // comma.
    first = true;
    for (const Info& i : kInfo) {
        const Value v = lookup(f, i.figure, i.hasDenominator ? &i.denominator : nullptr);
        if (!v.found) continue;
        std::printf("  %-62s %7.3f  [%.3f, %.3f]\n", i.name, v.median, v.lo, v.hi);
        json << (first ? "" : ",\n") << "    {\"figure\": " << jsonText(i.name) << ", \"value\": " << v.median
             << ", \"smallest\": " << v.lo << ", \"largest\": " << v.hi << "}";
        first = false;
    }
    json << "\n  ],\n  \"met\": " << met << ",\n  \"not_met\": " << notMet << ",\n  \"no_figure\": " << missing
         << "\n}\n";
    std::printf("\n%d met, %d not met, %d without a figure\n", met, notMet, missing);
    std::ofstream out(argv[2]);
    out << json.str();
    // Also covers a failed open, since writing to a stream that did not open leaves it in the
    // failed state.
    if (!out) {
        std::fprintf(stderr, "bench_verdicts: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
