// Audio files through libsndfile: WAV written (32-bit float, or 16/24-bit PCM, clipped), any
// format libsndfile reads read back.
#pragma once

#include <string>
#include <vector>

struct sf_private_tag;

namespace sehost::tool {

class AudioWriter {
public:
    ~AudioWriter();
    // format: "float", "pcm16" or "pcm24". The descriptor stays owned by the caller.
    bool open(int descriptor, const std::string& name, int channels, int rate, const std::string& format, std::string* error);
    bool write(const float* interleaved, long frames, std::string* error);
    bool close(std::string* error);

    static bool knownFormat(const std::string& format);
    static std::string formatName(const std::string& format);

private:
    sf_private_tag* m_file = nullptr;
    std::string m_name;
};

struct Audio {
    int channels = 0;
    int rate = 0;
    long frames = 0;
    std::vector<float> samples;  // interleaved
    float at(long frame, int channel) const { return samples[static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channel)]; }
};

bool readAudio(const std::string& path, Audio* audio, std::string* error);

}  // namespace sehost::tool
