#include "Plotter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <cairo.h>
#include <fftw3.h>

#include "../common/OutputFile.h"
#include "../common/Text.h"
#include "../render/AudioFile.h"

namespace sehost::tool {

namespace {

struct Rgb {
    double r, g, b;
};
const Rgb kColours[] = {{0.12, 0.47, 0.71}, {1.0, 0.5, 0.05}, {0.17, 0.63, 0.17}, {0.84, 0.15, 0.16}, {0.58, 0.4, 0.74}, {0.55, 0.34, 0.29}};

struct Box {
    double x, y, w, h;
};

// Where the sound starts: the first sample above a small share of the file's peak.
long firstSound(const Audio& a) {
    double peak = 0.0;
    for (float v : a.samples)
        if (std::isfinite(v)) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    if (peak == 0.0) return 0;
    for (long i = 0; i < a.frames; ++i)
        for (int c = 0; c < a.channels; ++c) {
            const float v = a.at(i, c);
            if (std::isfinite(v) && std::fabs(v) > peak * 1e-3) return i;
        }
    return 0;
}

// The period of the first channel near `start` by autocorrelation, 0 when it has none.
double period(const Audio& a, long start) {
    const long n = std::min<long>(8192, a.frames - start);
    const long minLag = std::max<long>(2, a.rate / 5000), maxLag = std::min<long>(n / 2, a.rate / 20);
    if (n < 64 || maxLag <= minLag) return 0.0;
    std::vector<double> x(static_cast<size_t>(n));
    double mean = 0.0;
    for (long i = 0; i < n; ++i) {
        const float v = a.at(start + i, 0);
        x[static_cast<size_t>(i)] = std::isfinite(v) ? v : 0.0;
        mean += x[static_cast<size_t>(i)];
    }
    mean /= static_cast<double>(n);
    for (double& v : x) v -= mean;
    auto correlation = [&](long lag) {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (long i = 0; i + lag < n; ++i) {
            s += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i + lag)];
            e0 += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
            e1 += x[static_cast<size_t>(i + lag)] * x[static_cast<size_t>(i + lag)];
        }
        return e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0.0;
    };
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    double best = 0.0;
    for (long lag = minLag; lag <= maxLag + 1; ++lag) {
        r[static_cast<size_t>(lag)] = correlation(lag);
        best = std::max(best, r[static_cast<size_t>(lag)]);
    }
    if (best < 0.5) return 0.0;
    // The first peak close to the best one (avoids octave errors towards long periods).
    for (long lag = minLag + 1; lag <= maxLag; ++lag) {
        const double v = r[static_cast<size_t>(lag)];
        if (v >= 0.9 * best && v >= r[static_cast<size_t>(lag - 1)] && v >= r[static_cast<size_t>(lag + 1)]) return static_cast<double>(lag);
    }
    return 0.0;
}

// Averaged power spectrum per channel (Hann window), in dB relative to a full-scale sine.
std::vector<std::vector<double>> spectrum(const Audio& a, int* size) {
    int n = 8192;
    while (n > 256 && n > a.frames) n /= 2;
    *size = n;
    std::vector<std::vector<double>> out(static_cast<size_t>(a.channels), std::vector<double>(static_cast<size_t>(n / 2 + 1), 0.0));
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* bins = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, bins, FFTW_ESTIMATE);
    std::vector<float> window(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) window[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    const long hop = n / 2;
    const long frames = a.frames;
    const long maxSegments = 400;  // long files: spread the segments over the whole file
    long segments = frames >= n ? (frames - n) / hop + 1 : 1;
    const long stride = segments > maxSegments ? segments / maxSegments : 1;
    long used = 0;
    for (int c = 0; c < a.channels; ++c) {
        used = 0;
        for (long s = 0; s < segments; s += stride) {
            const long begin = s * hop;
            for (int i = 0; i < n; ++i) {
                const long k = begin + i;
                const float v = k < frames ? a.at(k, c) : 0.0f;
                in[i] = (std::isfinite(v) ? v : 0.0f) * window[static_cast<size_t>(i)];
            }
            fftwf_execute(plan);
            for (int b = 0; b <= n / 2; ++b)
                out[static_cast<size_t>(c)][static_cast<size_t>(b)] +=
                    static_cast<double>(bins[b][0]) * bins[b][0] + static_cast<double>(bins[b][1]) * bins[b][1];
            ++used;
        }
        // A sine of amplitude A peaks at A * n / 4 with this window.
        const double scale = 1.0 / (static_cast<double>(used) * (n / 4.0) * (n / 4.0));
        for (double& p : out[static_cast<size_t>(c)]) p = 10.0 * std::log10(std::max(p * scale, 1e-30));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(bins);
    return out;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double alignX = 0.0, double alignY = 0.0) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
    cairo_show_text(cr, s.c_str());
}

void frame(cairo_t* cr, const Box& b) {
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.w, b.h);
    cairo_stroke(cr);
}

void gridLine(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

std::string hzText(double hz) { return hz >= 1000.0 ? format("%gk", hz / 1000.0) : format("%g", hz); }

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

bool plotFile(const std::string& input, const std::string& output, const PlotOptions& options, bool force, std::string* error) {
    if (options.width < 200 || options.height < 200 || options.width > 10000 || options.height > 10000) {
        *error = format("a picture of %d x %d pixels: give 200 to 10000 each way", options.width, options.height);
        return false;
    }
    if (!OutputFile::checkTarget(output, force, error)) return false;
    Audio audio;
    if (!readAudio(input, &audio, error)) return false;
    if (audio.frames == 0 || audio.channels == 0 || audio.rate <= 0) {
        *error = input + " holds no samples";
        return false;
    }
    const double W = options.width, H = options.height;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.width, options.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const double fontSize = std::max(10.0, std::min(W, H) / 60.0);
    cairo_set_font_size(cr, fontSize);

    // Title.
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, W / 2, fontSize * 0.8,
         baseName(input) + format(": %d channel%s, %d Hz, %.2f s", audio.channels, audio.channels == 1 ? "" : "s", audio.rate,
                                  static_cast<double>(audio.frames) / audio.rate),
         0.5, 0.0);

    const double left = fontSize * 5.5, right = fontSize * 1.5;
    const Box wave{left, fontSize * 3.0, W - left - right, (H - fontSize * 12.0) * 0.42};
    const Box spectrumBox{left, wave.y + wave.h + fontSize * 4.5, W - left - right, (H - fontSize * 12.0) * 0.58};

    // Waveform of the first cycles.
    const long start = firstSound(audio);
    const double p = period(audio, start);
    long span = p > 0 ? static_cast<long>(std::ceil(p * options.cycles)) : audio.rate / 50;
    span = std::max<long>(8, std::min<long>(span, audio.frames - start));
    double peak = 0.0;
    for (long i = start; i < start + span; ++i)
        for (int c = 0; c < audio.channels; ++c) {
            const float v = audio.at(i, c);
            if (std::isfinite(v)) peak = std::max(peak, std::fabs(static_cast<double>(v)));
        }
    double range = 1.0;
    while (range / 2 >= peak && range > 1e-6) range /= 2;
    while (range < peak) range *= 2;
    for (int k = -4; k <= 4; ++k) {
        const double y = wave.y + wave.h / 2 - k * wave.h / 8;
        gridLine(cr, wave.x, y, wave.x + wave.w, y);
        cairo_set_source_rgb(cr, 0, 0, 0);
        if (k % 2 == 0) text(cr, wave.x - fontSize * 0.4, y, format("%g", range * k / 4), 1.0, 0.5);
    }
    const double ms = 1000.0 * static_cast<double>(span) / audio.rate;
    double step = std::pow(10.0, std::floor(std::log10(ms / 2)));
    if (ms / step > 10) step *= 5;
    else if (ms / step > 5) step *= 2;
    // Ticks at round times from the start of the file.
    const double t0 = 1000.0 * static_cast<double>(start) / audio.rate;
    for (double t = std::ceil(t0 / step - 1e-9) * step; t <= t0 + ms + 1e-9; t += step) {
        const double x = wave.x + wave.w * (t - t0) / ms;
        gridLine(cr, x, wave.y, x, wave.y + wave.h);
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, x, wave.y + wave.h + fontSize * 0.4, format("%g", std::fabs(t) < step * 1e-6 ? 0.0 : t), 0.5, 0.0);
    }
    for (int c = 0; c < audio.channels; ++c) {
        const Rgb col = kColours[c % 6];
        cairo_set_source_rgb(cr, col.r, col.g, col.b);
        cairo_set_line_width(cr, 1.5);
        for (long i = 0; i < span; ++i) {
            float v = audio.at(start + i, c);
            if (!std::isfinite(v)) v = 0.0f;
            const double x = wave.x + wave.w * static_cast<double>(i) / static_cast<double>(span - 1);
            const double y = wave.y + wave.h / 2 - (wave.h / 2) * std::max(-1.0, std::min(1.0, v / range));
            if (i == 0) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
        text(cr, wave.x + wave.w - fontSize * 0.5, wave.y + fontSize * (0.6 + 1.3 * c), format("channel %d", c + 1), 1.0, 0.0);
    }
    frame(cr, wave);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, wave.x + wave.w / 2, wave.y + wave.h + fontSize * 1.9,
         p > 0 ? format("time (ms): the first %d cycles, %.2f Hz", options.cycles, audio.rate / p) : std::string("time (ms): the first 20 ms"), 0.5, 0.0);
    cairo_save(cr);
    cairo_translate(cr, fontSize * 1.2, wave.y + wave.h / 2);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, "amplitude (1.0 = 10 V)", 0.5, 0.5);
    cairo_restore(cr);

    // Spectrum on a log-frequency axis.
    int n = 0;
    const std::vector<std::vector<double>> power = spectrum(audio, &n);
    const double fLow = 20.0, fHigh = audio.rate / 2.0;
    double top = -200.0;
    for (const auto& ch : power)
        for (double d : ch) top = std::max(top, d);
    top = std::min(60.0, std::max(0.0, std::ceil(top / 10.0) * 10.0));
    const double bottom = top - 140.0;
    auto xOf = [&](double f) { return spectrumBox.x + spectrumBox.w * std::log(f / fLow) / std::log(fHigh / fLow); };
    auto yOf = [&](double db) { return spectrumBox.y + spectrumBox.h * (top - db) / (top - bottom); };
    for (double db = top; db >= bottom - 1e-9; db -= 20.0) {
        gridLine(cr, spectrumBox.x, yOf(db), spectrumBox.x + spectrumBox.w, yOf(db));
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, spectrumBox.x - fontSize * 0.4, yOf(db), format("%g", db), 1.0, 0.5);
    }
    for (double decade = 10.0; decade < fHigh; decade *= 10.0)
        for (double m : {1.0, 2.0, 5.0}) {
            const double f = decade * m;
            if (f < fLow || f > fHigh) continue;
            gridLine(cr, xOf(f), spectrumBox.y, xOf(f), spectrumBox.y + spectrumBox.h);
            cairo_set_source_rgb(cr, 0, 0, 0);
            text(cr, xOf(f), spectrumBox.y + spectrumBox.h + fontSize * 0.4, hzText(f), 0.5, 0.0);
        }
    cairo_save(cr);
    cairo_rectangle(cr, spectrumBox.x, spectrumBox.y, spectrumBox.w, spectrumBox.h);
    cairo_clip(cr);
    for (int c = 0; c < audio.channels; ++c) {
        const Rgb col = kColours[c % 6];
        cairo_set_source_rgb(cr, col.r, col.g, col.b);
        cairo_set_line_width(cr, 1.2);
        bool started = false;
        for (int b = 1; b <= n / 2; ++b) {
            const double f = static_cast<double>(b) * audio.rate / n;
            if (f < fLow * 0.9) continue;
            const double x = xOf(f), y = yOf(std::max(bottom - 10.0, power[static_cast<size_t>(c)][static_cast<size_t>(b)]));
            if (!started) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
            started = true;
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    frame(cr, spectrumBox);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, spectrumBox.x + spectrumBox.w / 2, spectrumBox.y + spectrumBox.h + fontSize * 1.9, format("frequency (Hz), %d-point FFT, Hann window", n), 0.5, 0.0);
    cairo_save(cr);
    cairo_translate(cr, fontSize * 1.2, spectrumBox.y + spectrumBox.h / 2);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, "level (dB, 0 = full-scale sine)", 0.5, 0.5);
    cairo_restore(cr);

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    OutputFile out;
    bool ok = out.open(output, force, error);
    if (ok && cairo_surface_write_to_png_stream(surface, writeToFile, out.file()) != CAIRO_STATUS_SUCCESS) {
        *error = "cannot write " + output + ": the PNG could not be written";
        ok = false;
    }
    cairo_surface_destroy(surface);
    return ok && out.commit(error);
}

}  // namespace sehost::tool
