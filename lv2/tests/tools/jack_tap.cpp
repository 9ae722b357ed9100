// jack_tap SECONDS FEED_PORT VALUE RECORD_PORT...: a JACK client that feeds the constant VALUE into
// FEED_PORT ("-" for none), records the given output ports for SECONDS and prints, per port, the
// mean and the RMS of the second half of the recording. For testing a plug-in inside an LV2 host
// running on JACK (its ports appear a moment after it starts: connections are retried).
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Feeds a JACK graph and measures what comes back from it, with one Tap shared between main and
// the process callback. main registers the ports and sizes the sums before it activates the
// client, because JACK may call process from its own thread from then on. It then makes the
// connections, waits out half the time, and opens the recording flag for the other half. The
// callback adds up raw sums while the flag is set, and main turns them into mean and RMS only
// after the client is deactivated and closed.
struct Tap {
    jack_port_t* feed = nullptr;
    float value = 0.0f;
    std::vector<jack_port_t*> inputs;
    std::vector<double> sum, squares;
    std::atomic<bool> recording{false};
    std::atomic<long> frames{0};
};

// Runs once per JACK cycle. The feed buffer is filled on every cycle, recording or not, so the
// plug-in already has its constant input during the settling time. The rest only adds into vectors
// that are already sized, so nothing is allocated here.
int process(jack_nframes_t n, void* arg) {
    Tap* tap = static_cast<Tap*>(arg);
    if (tap->feed) {
        float* out = static_cast<float*>(jack_port_get_buffer(tap->feed, n));
        for (jack_nframes_t i = 0; i < n; ++i) out[i] = tap->value;
    }
    // The flag is read once per cycle, so a cycle counts in full or not at all.
    if (!tap->recording.load()) return 0;
    for (size_t k = 0; k < tap->inputs.size(); ++k) {
        const float* in = static_cast<const float*>(jack_port_get_buffer(tap->inputs[k], n));
        for (jack_nframes_t i = 0; i < n; ++i) {
            tap->sum[k] += in[i];
            // Widening one factor first makes the product a double, so small samples lose nothing
            // to float rounding.
            tap->squares[k] += static_cast<double>(in[i]) * in[i];
        }
    }
    // Counted once per cycle and not per port, since all the ports share this one divisor.
    tap->frames += n;
    return 0;
}

// Tries up to 100 times, 50 ms apart, so it gives up after about five seconds. EEXIST means that
// the connection is already there, which is as good as making it.
bool connectRetrying(jack_client_t* client, const std::string& from, const std::string& to) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int r = jack_connect(client, from.c_str(), to.c_str());
        if (r == 0 || r == EEXIST) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "jack_tap: cannot connect %s to %s\n", from.c_str(), to.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: jack_tap SECONDS FEED_PORT|- VALUE RECORD_PORT...\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::string feedTarget = argv[2];
    Tap tap;
    tap.value = static_cast<float>(std::atof(argv[3]));
    jack_status_t status;
    jack_client_t* client = nullptr;
    for (int attempt = 0; attempt < 100 && client == nullptr; ++attempt) {
        // JackNoStartServer makes the open fail when no server is running instead of launching
        // one, so the loop waits for a server started elsewhere.
        client = jack_client_open("jack_tap", JackNoStartServer, &status);
        if (client == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (client == nullptr) {
        std::fprintf(stderr, "jack_tap: no JACK server\n");
        return 1;
    }
    if (feedTarget != "-") tap.feed = jack_port_register(client, "feed", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (int i = 4; i < argc; ++i) {
        const std::string name = "in" + std::to_string(i - 4);
        tap.inputs.push_back(jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    // process indexes both vectors by input number, so they need their full length before
    // activation.
    tap.sum.assign(tap.inputs.size(), 0.0);
    tap.squares.assign(tap.inputs.size(), 0.0);
    jack_set_process_callback(client, &process, &tap);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "jack_tap: cannot activate\n");
        return 1;
    }
    bool ok = true;
    if (tap.feed) ok = connectRetrying(client, jack_port_name(tap.feed), feedTarget);
    // argv[4] belongs to inputs[0], argv[5] to inputs[1] and so on. The first failed connection
    // ends the loop.
    for (int i = 4; ok && i < argc; ++i) ok = connectRetrying(client, argv[i], jack_port_name(tap.inputs[static_cast<size_t>(i - 4)]));
    if (ok) {
        // With SECONDS 4, two seconds pass unmeasured while the signal settles, and the next two
        // are recorded.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        tap.recording = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        tap.recording = false;
    }
    jack_deactivate(client);
    jack_client_close(client);
    if (!ok) return 1;
    // Without a recorded frame the divisions below would be by zero.
    if (tap.frames == 0) {
        std::fprintf(stderr, "jack_tap: the server ran no cycle\n");
        return 1;
    }
    // A steady 0.5 prints mean 0.5 and RMS 0.5, while a full-scale sine prints a mean near 0 and
    // an RMS near 0.707.
    for (size_t k = 0; k < tap.inputs.size(); ++k)
        std::printf("%s mean %.6f rms %.6f\n", argv[4 + k], tap.sum[k] / static_cast<double>(tap.frames),
                    std::sqrt(tap.squares[k] / static_cast<double>(tap.frames)));
    return 0;
}
