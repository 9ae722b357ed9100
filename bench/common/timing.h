// Interleaved timing rounds for the std::chrono drivers, which are built for every target (the
// Windows build runs under Wine, where Google Benchmark is not built), so that x86-64, x86 and
// win32 figures come from one program.
//
// Every round times each case once, in turn, so that a drift of the machine's speed hits all of
// them alike; a case's figure is the median over the rounds, with the smallest and largest round
// as its spread. A ratio of two cases of one driver is taken round by round (the two timings
// next to each other) and its median reported. With --figures FILE the driver appends one line
// per figure and ratio for scripts/bench-verdicts:
//   F <platform> <key> <median ns/sample> <min> <max> <rounds>
//   R <platform> <key> <median ratio> <min> <max> <rounds>
//   I <platform> <key> <value>          (a fact about the run, such as whether a wide path exists)
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
    return s;
}

// The command line every driver takes: --rounds N, --figures FILE, --quick (fewer rounds).
struct Options {
    int rounds = 15;
    double secondsPerTiming = 0.02;
    std::string figures;
    std::vector<std::string> rest;  // what the driver parses itself

    Options(int argc, char** argv, int defaultRounds) : rounds(defaultRounds) {
        for (int i = 1; i < argc; ++i) {
            const bool hasValue = i + 1 < argc;
            if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) rounds = std::max(1, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--figures") == 0 && hasValue) figures = argv[++i];
            else if (std::strcmp(argv[i], "--quick") == 0) { rounds = std::max(3, rounds / 3); secondsPerTiming = 0.01; }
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
    void figure(const std::string& key, const Spread& s) { line('F', key, s); }
    void ratio(const std::string& key, const Spread& s) { line('R', key, s); }
    void fact(const std::string& key, const std::string& value) {
        if (m_file) std::fprintf(m_file, "I %s %s %s\n", platformName(), key.c_str(), value.c_str());
    }

private:
    void line(char kind, const std::string& key, const Spread& s) {
        if (m_file)
            std::fprintf(m_file, "%c %s %s %.6g %.6g %.6g %zu\n", kind, platformName(), key.c_str(), s.median, s.min,
                         s.max, s.n);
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

// Round-by-round ratio a / b of two timed cases.
inline Spread pairedRatio(const Case& a, const Case& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.nsPerSample.size() && i < b.nsPerSample.size(); ++i)
        if (b.nsPerSample[i] > 0.0) r.push_back(a.nsPerSample[i] / b.nsPerSample[i]);
    return spreadOf(r);
}

inline void printHeader(const char* title, const Options& o) {
    std::printf("%s (%s), %d rounds: median ns per sample [fastest, slowest round]\n", title, platformName(),
                o.rounds);
}

inline void printCase(const Case& c) {
    const Spread s = spreadOf(c.nsPerSample);
    std::printf("  %-52s %9.3f  [%.3f, %.3f]\n", c.label.c_str(), s.median, s.min, s.max);
}

inline void printRatio(const char* label, const Spread& s) {
    std::printf("  %-52s %9.3f  [%.3f, %.3f]\n", label, s.median, s.min, s.max);
}

}  // namespace bench
