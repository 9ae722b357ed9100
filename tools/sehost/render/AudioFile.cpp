/*
 * Sound files are written and read here through libsndfile. A writer is opened with its format and
 * length fixed, takes interleaved float blocks, and is then closed; m_file is non-null only
 * between a successful open and the close, and write needs it. The three read functions share no
 * state: each opens the path itself and closes its handle before returning, whether it wants the
 * header, one channel or everything. Failures return false with a message in *error.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include "../common/Text.h"

namespace sehost::tool {

bool AudioWriter::knownFormat(const std::string& format) { return format == "float" || format == "pcm16" || format == "pcm24"; }

// A name that is none of the three counts as 4 bytes, in step with open, which falls back to
// float.
int AudioWriter::bytesPerSample(const std::string& format) { return format == "pcm16" ? 2 : format == "pcm24" ? 3 : 4; }

std::string AudioWriter::formatName(const std::string& format) {
    if (format == "pcm16") return "16-bit PCM";
    if (format == "pcm24") return "24-bit PCM";
    return "32-bit float";
}

bool AudioWriter::open(int descriptor, const std::string& name, int channels, int rate, const std::string& encoding, int64_t frames,
                       std::string* error) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    const int sub = encoding == "pcm16" ? SF_FORMAT_PCM_16 : encoding == "pcm24" ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    // A WAV file's sizes are 32-bit: data that would pass 4 GiB (less room for the header) goes
    // into RF64, whose sizes are 64-bit, instead of wrapping them. Smaller files stay plain WAV.
    const double bytes = static_cast<double>(frames) * channels * bytesPerSample(encoding);
    // Stereo float at 48000 Hz takes 384000 bytes a second, so RF64 starts after about 3 hours 6
    // minutes. The product is a double, so it cannot overflow an integer.
    m_rf64 = bytes > 4294967295.0 - 65536.0;
    info.format = (m_rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | sub;
    if (!sf_format_check(&info)) {
        *error = "cannot write " + name + format(": libsndfile takes no %s with %d channels at %d Hz in ", m_rf64 ? "RF64" : "WAV", channels, rate) +
                 formatName(encoding);
        return false;
    }
    // SF_FALSE keeps sf_close from closing the descriptor; the caller closes it, after close().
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
    // The count is in frames, not samples: 512 stereo frames read 1024 floats. A short count is a
    // failure.
    if (sf_writef_float(m_file, interleaved, frames) != frames) {
        *error = "cannot write " + m_name + ": " + sf_strerror(m_file);
        return false;
    }
    return true;
}

bool AudioWriter::close(std::string* error) {
    // A second close, or one without an open, succeeds and does nothing.
    if (m_file == nullptr) return true;
    // sf_close finishes the header, so its result matters. The handle is gone afterwards, hence
    // sf_error_number and not sf_strerror.
    const int rc = sf_close(m_file);
    m_file = nullptr;
    if (rc != 0) {
        *error = "cannot write " + m_name + ": " + sf_error_number(rc);
        return false;
    }
    return true;
}

// Errors are lost here; call close() to learn of them.
AudioWriter::~AudioWriter() {
    if (m_file) sf_close(m_file);
}

bool probeAudio(const std::string& path, AudioInfo* out, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    sf_close(file);
    if (info.channels <= 0 || info.frames < 0 || info.samplerate <= 0) {
        *error = "cannot read " + path + ": no channels, no length or no sample rate";
        return false;
    }
    out->channels = info.channels;
    out->rate = info.samplerate;
    out->frames = info.frames;
    return true;
}

bool readChannel(const std::string& path, int channel, std::vector<float>* samples, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (channel < 1 || channel > info.channels) {
        sf_close(file);
        *error = path + format(" has %d channel%s; there is no channel %d", info.channels, info.channels == 1 ? "" : "s", channel);
        return false;
    }
    samples->clear();
    // The header's length only sizes the reservation; the loop below decides how many samples
    // there are.
    samples->reserve(static_cast<size_t>(info.frames > 0 ? info.frames : 0));
    const size_t channels = static_cast<size_t>(info.channels);
    std::vector<float> chunk(4096 * channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file, chunk.data(), 4096);
        if (got <= 0) break;
        // Channel 2 of a stereo file takes chunk[i * 2 + 1].
        for (sf_count_t i = 0; i < got; ++i) samples->push_back(chunk[static_cast<size_t>(i) * channels + static_cast<size_t>(channel - 1)]);
    }
    // The loop ends alike at the end of the file and on an error, so the status tells them apart.
    // It must be fetched before the handle is closed.
    const int status = sf_error(file);
    sf_close(file);
    if (status != SF_ERR_NO_ERROR) {
        *error = "cannot read " + path + ": " + sf_error_number(status);
        return false;
    }
    return true;
}

bool readAudio(const std::string& path, Audio* audio, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Dividing the limit avoids overflow in frames * channels; stereo may have 2^30 frames.
    // Channels are checked first, so the division is never by zero.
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
    // The frame count is what was decoded, and samples shrinks to match it.
    audio->frames = static_cast<long>(got);
    audio->samples.resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    return true;
}

}  // namespace sehost::tool
