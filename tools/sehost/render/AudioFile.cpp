#include "AudioFile.h"

#include <sndfile.h>

#include "../common/Text.h"

namespace sehost::tool {

bool AudioWriter::knownFormat(const std::string& format) { return format == "float" || format == "pcm16" || format == "pcm24"; }

std::string AudioWriter::formatName(const std::string& format) {
    if (format == "pcm16") return "16-bit PCM";
    if (format == "pcm24") return "24-bit PCM";
    return "32-bit float";
}

bool AudioWriter::open(int descriptor, const std::string& name, int channels, int rate, const std::string& encoding, std::string* error) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    const int sub = encoding == "pcm16" ? SF_FORMAT_PCM_16 : encoding == "pcm24" ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    info.format = SF_FORMAT_WAV | sub;
    if (!sf_format_check(&info)) {
        *error = "cannot write " + name + format(": libsndfile takes no WAV with %d channels at %d Hz in ", channels, rate) + formatName(encoding);
        return false;
    }
    m_file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (m_file == nullptr) {
        *error = "cannot write " + name + ": " + sf_strerror(nullptr);
        return false;
    }
    m_name = name;
    // PCM: clip beyond full scale instead of wrapping around.
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_set_string(m_file, SF_STR_SOFTWARE, "sehost");
    return true;
}

bool AudioWriter::write(const float* interleaved, long frames, std::string* error) {
    if (sf_writef_float(m_file, interleaved, frames) != frames) {
        *error = "cannot write " + m_name + ": " + sf_strerror(m_file);
        return false;
    }
    return true;
}

bool AudioWriter::close(std::string* error) {
    if (m_file == nullptr) return true;
    const int rc = sf_close(m_file);
    m_file = nullptr;
    if (rc != 0) {
        *error = "cannot write " + m_name + ": " + sf_error_number(rc);
        return false;
    }
    return true;
}

AudioWriter::~AudioWriter() {
    if (m_file) sf_close(m_file);
}

bool readAudio(const std::string& path, Audio* audio, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.frames < 0 || info.frames > (sf_count_t(1) << 31) / info.channels) {
        sf_close(file);
        *error = "cannot read " + path + ": unsupported length or channel count";
        return false;
    }
    audio->channels = info.channels;
    audio->rate = info.samplerate;
    audio->samples.assign(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, audio->samples.data(), info.frames);
    sf_close(file);
    audio->frames = static_cast<long>(got);
    audio->samples.resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    return true;
}

}  // namespace sehost::tool
