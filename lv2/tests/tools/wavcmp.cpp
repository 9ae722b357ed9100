// wavcmp A.wav B.wav: exit 0 when both hold the same number of channels and frames and every
// sample has the same bits; otherwise says where they first differ and how many samples do.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads both files as interleaved floats and compares them by index. Channel counts and lengths
// are checked first, which keeps every index valid for both vectors. A difference gives exit
// status 1, and a usage or read error gives 2, so a script can tell the two apart.
bool read(const char* path, SF_INFO* info, std::vector<float>* samples) {
    *info = SF_INFO{};
    SNDFILE* f = sf_open(path, SFM_READ, info);
    if (f == nullptr) {
        std::fprintf(stderr, "wavcmp: %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    // Integer samples keep their own values instead of being scaled to the range of -1 to 1.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    samples->resize(static_cast<size_t>(info->frames * info->channels));
    const sf_count_t got = sf_readf_float(f, samples->data(), info->frames);
    sf_close(f);
    // Cuts the vector to the frames really read, so padding zeros are never compared.
    samples->resize(static_cast<size_t>(got * info->channels));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wavcmp A.wav B.wav\n");
        return 2;
    }
    SF_INFO a, b;
    std::vector<float> x, y;
    if (!read(argv[1], &a, &x) || !read(argv[2], &b, &y)) return 2;
    if (a.channels != b.channels || x.size() != y.size()) {
        std::printf("differ: %d x %zu against %d x %zu samples\n", a.channels, x.size(), b.channels, y.size());
        return 1;
    }
    size_t differing = 0, first = 0;
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Comparing bits tells 0.0 from -0.0 and accepts two NaNs with the same bits; == would do
        // the opposite in both cases.
        if (std::memcmp(&x[i], &y[i], sizeof(float)) == 0) continue;
        if (differing++ == 0) first = i;
        // fmax drops a NaN operand, so a NaN sample is counted as differing but leaves the largest
        // difference alone.
        worst = std::fmax(worst, std::fabs(static_cast<double>(x[i]) - y[i]));
    }
    if (differing) {
        // The index is turned back into a position: sample 7 of a stereo file is frame 3, channel
        // 1.
        std::printf("differ: %zu of %zu samples, first at frame %zu channel %zu (%.9g against %.9g), largest difference %.3g\n",
                    differing, x.size(), first / static_cast<size_t>(a.channels), first % static_cast<size_t>(a.channels),
                    static_cast<double>(x[first]), static_cast<double>(y[first]), worst);
        return 1;
    }
    std::printf("identical: %zu frames x %d channels\n", x.size() / static_cast<size_t>(a.channels), a.channels);
    return 0;
}
