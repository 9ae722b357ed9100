// Audio files through libsndfile: WAV written (32-bit float, or 16/24-bit PCM, clipped; RF64 when
// the data would not fit a WAV's 32-bit sizes), any format libsndfile reads read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace sehost::tool {

class AudioWriter {
public:
    ~AudioWriter();
    // format: "float", "pcm16" or "pcm24". frames: the length that will be written, which decides
    // between WAV and RF64. The descriptor stays owned by the caller.
    bool open(int descriptor, const std::string& name, int channels, int rate, const std::string& format, int64_t frames, std::string* error);
    bool write(const float* interleaved, long frames, std::string* error);
    bool close(std::string* error);
    bool rf64() const { return m_rf64; }

    static bool knownFormat(const std::string& format);
    static std::string formatName(const std::string& format);
    static int bytesPerSample(const std::string& format);

private:
    sf_private_tag* m_file = nullptr;
    std::string m_name;
    bool m_rf64 = false;
};

struct Audio {
    int channels = 0;
    int rate = 0;
    long frames = 0;
    std::vector<float> samples;  // interleaved
    float at(long frame, int channel) const { return samples[static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channel)]; }
};

bool readAudio(const std::string& path, Audio* audio, std::string* error);

// What a sound file holds, from its header.
struct AudioInfo {
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
};
bool probeAudio(const std::string& path, AudioInfo* info, std::string* error);
// One channel (1 for the first) of a sound file, its samples as the file holds them (integer
// formats scaled so that full scale is 1.0).
bool readChannel(const std::string& path, int channel, std::vector<float>* samples, std::string* error);

}  // namespace sehost::tool
