// How fast one core runs plain scalar code right now: the fastest of a few short timings of a
// scalar loop, in ns per sample. run-bench.sh probes every core with it and pins each repeat of
// the benchmarks to the fastest: on a virtual machine a core that looks idle from inside can be
// shared with other work outside, which slows such a loop two or three times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

__attribute__((noinline, optimize("no-tree-vectorize"))) void scalarLoop(const float* in, float* left, float* right,
                                                                          int n) {
    for (int i = 0; i < n; ++i) {
        const double a = in[i];
        left[i] = static_cast<float>(a * 0.21);
        right[i] = static_cast<float>(a * 0.49);
    }
}

volatile float g_sink;

}  // namespace

int main() {
    std::vector<float> in(1024), left(1024), right(1024);
    for (int i = 0; i < 1024; ++i) in[static_cast<size_t>(i)] = static_cast<float>(i % 97) * 0.01f - 0.3f;
    double best = 1e9;
    for (int round = 0; round < 8; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < 2000; ++k) scalarLoop(in.data(), left.data(), right.data(), 1024);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / (2000.0 * 1024));
    }
    g_sink = left[7];
    std::printf("%.4f\n", best);
    return 0;
}
