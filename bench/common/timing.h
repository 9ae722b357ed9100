// Interleaved timing rounds for the std::chrono drivers, which are built for every target (the
// Windows build runs under Wine, where Google Benchmark is not built), so that x86-64, x86 and
// win32 figures come from one program.
//
// Every round times each case once, in turn, so that a drift of the machine's speed hits all of
// them alike. A case's figure is the lower quartile of its rounds, with the median and the
// slowest beside it: on these (virtual, shared) machines a core runs plain code two or three times
// slower for a second or so whenever work outside the machine takes its other half, and such work
// only ever slows a timing, so the faster rounds give the case's own cost; the quartile rather than
// the fastest round, so that a routine that is slow most of the time and fast now and then shows
// as slow. A ratio of two cases is the ratio of their figures. With --figures FILE the driver
// appends one line per figure and ratio for bench_verdicts (bench/verdicts.cpp):
//   F <platform> <key> <lower quartile, ns/sample> <median> <slowest> <rounds>
//   R <platform> <key> <ratio of the figures> <smallest> <largest round-by-round ratio> <rounds>
//   I <platform> <key> <value>          (a fact about the run, such as whether a wide path exists)
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline const char* platformName() {
#if defined(_WIN32)
    return "win32";
#elif defined(__x86_64__)
    return "x64";
#else
    return "x86";
#endif
}

struct Spread {
    double median = 0.0, min = 0.0, max = 0.0;
    double low = 0.0;  // lower quartile
    size_t n = 0;
};

inline Spread spreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.n = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    s.low = v[(v.size() - 1) / 4];
    return s;
}

// The command line every driver takes: --rounds N, --figures FILE, --quick (fewer rounds).
struct Options {
    int rounds = 31;
    double secondsPerTiming = 0.008;
    std::string figures;
    std::vector<std::string> rest;  // what the driver parses itself

    Options(int argc, char** argv, int defaultRounds) : rounds(defaultRounds) {
        for (int i = 1; i < argc; ++i) {
            const bool hasValue = i + 1 < argc;
            if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) rounds = std::max(1, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--figures") == 0 && hasValue) figures = argv[++i];
            else if (std::strcmp(argv[i], "--quick") == 0) { rounds = std::max(3, rounds / 3); secondsPerTiming = 0.005; }
            else rest.push_back(argv[i]);
        }
    }
};

// Appends figure lines to the --figures file (nothing without one).
class FigureFile {
public:
    explicit FigureFile(const std::string& path) : m_file(path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {
        if (!path.empty() && !m_file) std::fprintf(stderr, "cannot append to %s\n", path.c_str());
    }
    ~FigureFile() {
        if (m_file) std::fclose(m_file);
    }
    bool ok(const std::string& path) const { return path.empty() || m_file; }
    // A timed case: lower quartile, median, slowest.
    void figure(const std::string& key, const Spread& s) { line('F', key, s.low, s.median, s.max, s.n); }
    // A ratio: its value, then the smallest and largest of what it was taken from.
    void ratio(const std::string& key, double value, const Spread& s) { line('R', key, value, s.min, s.max, s.n); }
    void fact(const std::string& key, const std::string& value) {
        if (m_file) std::fprintf(m_file, "I %s %s %s\n", platformName(), key.c_str(), value.c_str());
    }

private:
    void line(char kind, const std::string& key, double value, double a, double b, size_t n) {
        if (m_file) std::fprintf(m_file, "%c %s %s %.6g %.6g %.6g %zu\n", kind, platformName(), key.c_str(), value, a, b, n);
    }
    FigureFile(const FigureFile&) = delete;
    FigureFile& operator=(const FigureFile&) = delete;
    std::FILE* m_file;
};

// A timed case: `call` processes `samplesPerCall` samples.
struct Case {
    Case(std::string k, std::string l, double samples, std::function<void()> c)
        : key(std::move(k)), label(std::move(l)), samplesPerCall(samples), call(std::move(c)) {}
    std::string key;    // figure key, e.g. "filter/lpf/8stage/static"
    std::string label;  // for the table
    double samplesPerCall;
    std::function<void()> call;
    int calls = 1;                    // per timing, set by calibrate()
    std::vector<double> nsPerSample;  // one per round
};

inline double timeCalls(Case& c, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) c.call();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / (calls * c.samplesPerCall);
}

// Warms a case up and sets its calls per timing so that one timing lasts about `seconds`.
inline void calibrate(Case& c, double seconds) {
    timeCalls(c, 8);
    double ns = timeCalls(c, 8);
    for (int i = 0; i < 3; ++i) ns = std::min(ns, timeCalls(c, 8));
    const double perCall = ns * c.samplesPerCall;
    c.calls = std::max(1, static_cast<int>(seconds * 1e9 / std::max(perCall, 1.0)));
}

// Times every case once per round, in turn.
inline void runRounds(std::vector<Case>& cases, const Options& o) {
    for (Case& c : cases) calibrate(c, o.secondsPerTiming);
    for (int r = 0; r < o.rounds; ++r)
        for (Case& c : cases) c.nsPerSample.push_back(timeCalls(c, c.calls));
}

inline const Case* findCase(const std::vector<Case>& cases, const std::string& key) {
    for (const Case& c : cases)
        if (c.key == key) return &c;
    return nullptr;
}

// a / b of two timed cases: the ratio of their figures (lower quartiles), and the spread of the
// round-by-round ratios.
struct Ratio {
    double value = 0.0;
    Spread rounds;
};

inline Ratio ratioOf(const Case& a, const Case& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.nsPerSample.size() && i < b.nsPerSample.size(); ++i)
        if (b.nsPerSample[i] > 0.0) r.push_back(a.nsPerSample[i] / b.nsPerSample[i]);
    Ratio q;
    q.rounds = spreadOf(r);
    const Spread sa = spreadOf(a.nsPerSample), sb = spreadOf(b.nsPerSample);
    q.value = sb.low > 0.0 ? sa.low / sb.low : 0.0;
    return q;
}

inline void printHeader(const char* title, const Options& o) {
    std::printf("%s (%s), %d rounds: ns per sample, lower quartile of the rounds [median, slowest]; ratios\n"
                "of those [smallest, largest round by round]\n",
                title, platformName(), o.rounds);
}

inline void printCase(const Case& c) {
    const Spread s = spreadOf(c.nsPerSample);
    std::printf("  %-52s %9.3f  [%.3f, %.3f]\n", c.label.c_str(), s.low, s.median, s.max);
}

inline void printRatio(const char* label, const Ratio& r) {
    std::printf("  %-52s %9.3f  [%.3f, %.3f]\n", label, r.value, r.rounds.min, r.rounds.max);
}

// Every case printed under the title and recorded as a figure.
template <class Figures>
void reportCases(const char* title, const std::vector<Case>& cases, const Options& o, Figures& figures) {
    printHeader(title, o);
    for (const Case& c : cases) {
        printCase(c);
        figures.figure(c.key, spreadOf(c.nsPerSample));
    }
}

// A ratio of two cases to print and record: its key and label, and the keys of the cases a / b.
struct CaseRatio {
    const char* key;
    const char* label;
    const char* a;
    const char* b;
};

template <class Figures>
void reportRatios(const std::vector<Case>& cases, std::initializer_list<CaseRatio> ratios, Figures& figures) {
    for (const CaseRatio& r : ratios) {
        const Case* a = findCase(cases, r.a);
        const Case* b = findCase(cases, r.b);
        if (!a || !b) continue;
        const Ratio q = ratioOf(*a, *b);
        printRatio(r.label, q);
        figures.ratio(r.key, q.value, q.rounds);
    }
}

}  // namespace bench
