/*
 * Draws an audio file as one picture: waveform and spectrum side by side, a spectrogram below.
 * plotFile checks the request, reads the audio, opens the output, lays out the boxes and passes
 * one cairo context to the three drawing functions in turn. These take their numbers from the
 * helpers for period, power spectrum and tick steps. PNG data is written once drawing is done,
 * while SVG and PDF surfaces stream to the output file and must be finished before it is
 * committed.
 */
#include "Plotter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fftw3.h>

#include "../common/OutputFile.h"
#include "../common/Text.h"
#include "../render/AudioFile.h"

namespace sehost::tool {

namespace {

// Components run from 0 to 1, as cairo takes them.
struct Rgb {
    double r, g, b;
};
// Users index this with the channel number modulo 6, so a seventh channel gets the first colour
// again. A change in the number of colours must be carried over to those places.
const Rgb kColours[] = {{0.12, 0.47, 0.71}, {1.0, 0.5, 0.05}, {0.17, 0.63, 0.17}, {0.84, 0.15, 0.16}, {0.58, 0.4, 0.74}, {0.55, 0.34, 0.29}};

// x and y are the top left corner, and y grows downwards as in cairo; the yOf functions below turn
// values over for that reason.
struct Box {
    double x, y, w, h;
};

// Where the sound starts: the first sample above a small share of the file's peak.
long firstSound(const Audio& a) {
    // NaN and infinite samples are left out here and in the search below; an infinite peak would
    // put the threshold out of reach of every real sample.
    double peak = 0.0;
    for (float v : a.samples)
        if (std::isfinite(v)) peak = std::max(peak, std::fabs(static_cast<double>(v)));
    if (peak == 0.0) return 0;
    for (long i = 0; i < a.frames; ++i)
        for (int c = 0; c < a.channels; ++c) {
            const float v = a.at(i, c);
            // The threshold is 60 dB below the peak: with a peak of 0.5, the first sample above
            // 0.0005 in any channel marks the start.
            if (std::isfinite(v) && std::fabs(v) > peak * 1e-3) return i;
        }
    return 0;
}

// The period of the first channel near `start` by autocorrelation, 0 when it has none.
double period(const Audio& a, long start) {
    const long n = std::min<long>(8192, a.frames - start);
    // The lags searched correspond to about 5000 Hz down to 20 Hz: at 48000 Hz they run from 9 to
    // 2400 samples. The limit of n / 2 leaves at least about half the samples overlapping at the
    // longest lag.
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
    // Without removing the mean, a constant offset would correlate with itself at every lag and
    // look like a period.
    for (double& v : x) v -= mean;
    auto correlation = [&](long lag) {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (long i = 0; i + lag < n; ++i) {
            s += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i + lag)];
            e0 += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
            e1 += x[static_cast<size_t>(i + lag)] * x[static_cast<size_t>(i + lag)];
        }
        // Dividing by the energy of both overlapping parts puts the result between -1 and 1, so
        // long lags with fewer products compare fairly with short ones. A silent part gives 0
        // instead of a division by zero.
        return e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0.0;
    };
    // One lag beyond maxLag is computed, because the peak test below looks at both neighbours;
    // hence the size of maxLag + 2.
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    double best = 0.0;
    for (long lag = minLag; lag <= maxLag + 1; ++lag) {
        r[static_cast<size_t>(lag)] = correlation(lag);
        best = std::max(best, r[static_cast<size_t>(lag)]);
    }
    // A best correlation under one half counts as noise or an unpitched sound, and the caller
    // falls back to a fixed 20 ms.
    if (best < 0.5) return 0.0;
    // The first peak close to the best one (avoids octave errors towards long periods).
    for (long lag = minLag + 1; lag <= maxLag; ++lag) {
        const double v = r[static_cast<size_t>(lag)];
        // A tone with a period of 100 samples correlates about equally well at 100, 200 and 300.
        // Taking the first local peak within 90 % of the best returns 100 even if 200 scores
        // slightly higher.
        if (v >= 0.9 * best && v >= r[static_cast<size_t>(lag - 1)] && v >= r[static_cast<size_t>(lag + 1)]) return static_cast<double>(lag);
    }
    return 0.0;
}

// Averaged power spectrum per channel (Hann window), in dB relative to a full-scale sine.
std::vector<std::vector<double>> spectrum(const Audio& a, int* size) {
    // The FFT size is halved until the file fills one window, but not below 256: 3000 frames give
    // 2048. A file shorter than 256 frames is padded with zeros.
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
    // Segments overlap by half, which makes up for the window fading out at its edges. 10240
    // frames with n = 8192 and a hop of 4096 give one segment, 12288 give two.
    long segments = frames >= n ? (frames - n) / hop + 1 : 1;
    // Integer division rounds the stride down: 1000 segments give a stride of 2, so 500 of them
    // are transformed, spread from start to end.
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
            // Counted afresh for each channel, as the divisor of the average. There is at least
            // one segment, so it is not zero when the scale is formed.
            ++used;
        }
        // A sine of amplitude A peaks at A * n / 4 with this window.
        const double scale = 1.0 / (static_cast<double>(used) * (n / 4.0) * (n / 4.0));
        // The floor of 1e-30 turns digital silence into -300 dB, where the logarithm of zero would
        // give minus infinity.
        for (double& p : out[static_cast<size_t>(c)]) p = 10.0 * std::log10(std::max(p * scale, 1e-30));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(bins);
    return out;
}

// alignX and alignY say which point of the text's ink lands on (x, y): 0 is the left or top edge,
// 0.5 the middle, 1 the right or bottom edge. Subtracting the bearings is needed because cairo
// positions the glyph origin on the baseline, not the corner of the ink.
void text(cairo_t* cr, double x, double y, const std::string& s, double alignX = 0.0, double alignY = 0.0) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
    cairo_show_text(cr, s.c_str());
}

void frame(cairo_t* cr, const Box& b) {
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1.0);
    // Shifting by half a pixel centres the line of width 1 on a pixel when the box has whole
    // coordinates, so it is not smeared over two.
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

// Cairo calls this with each piece of encoded output; the closure is the FILE pointer given when
// the surface or the PNG writer was set up. A short write makes cairo stop with an error status,
// which plotFile checks at the end.
cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A round step (1, 2 or 5 times a power of ten) that gives 4 to 10 ticks over the span.
double tickStep(double span) {
    // A span of 15 starts from 10, has a ratio of 1.5 and ends with a step of 2; a span of 20 gets
    // 5, and a span of 90 keeps 10. The lower bound of 1e-9 keeps the logarithm defined for a span
    // of zero.
    double step = std::pow(10.0, std::floor(std::log10(std::max(span, 1e-9))));
    if (span / step < 2) step /= 5;
    else if (span / step < 4) step /= 2;
    return step;
}

void verticalLabel(cairo_t* cr, double x, double y, const std::string& s) {
    // The rotation turns about the given point, so the centred text stays on it and reads upwards.
    // Restoring the state keeps the rotation away from later drawing.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, s, 0.5, 0.5);
    cairo_restore(cr);
}

// The waveform of [start, start + span) of the file: a line through the samples, or, with more
// samples than pixels, the range each pixel column covers.
void drawWaveform(cairo_t* cr, const Box& wave, const Audio& audio, const PlotOptions& options, double fontSize) {
    // The start is settled first, because the period is measured from there and the span is
    // limited by what follows it. Rounding a time just short of the end can give the frame count
    // itself, hence the limit of frames - 1.
    long start;
    long span;
    double p = 0.0;
    // A window asked for starts where it is told, or at 0; the first cycles start where the sound does.
    if (options.start >= 0.0) start = std::min<long>(audio.frames - 1, std::lround(options.start * audio.rate));
    else start = options.length > 0.0 ? 0 : firstSound(audio);
    if (options.length > 0.0) {
        span = std::lround(options.length * audio.rate);
    } else {
        p = period(audio, start);
        span = p > 0 ? static_cast<long>(std::ceil(p * options.cycles)) : audio.rate / 50;
    }
    span = std::max<long>(8, std::min<long>(span, audio.frames - start));
    double peak = 0.0;
    for (long i = start; i < start + span; ++i)
        for (int c = 0; c < audio.channels; ++c) {
            const float v = audio.at(i, c);
            if (std::isfinite(v)) peak = std::max(peak, std::fabs(static_cast<double>(v)));
        }
    // The scale is the power of two that just holds the peak: 0.3 gives 0.5 and 3 gives 4. The
    // bound of 1e-6 ends the halving when the window is silent.
    double range = 1.0;
    while (range / 2 >= peak && range > 1e-6) range /= 2;
    while (range < peak) range *= 2;
    // Nine lines divide the height into eight parts, and every second one is labelled: for a range
    // of 0.5 the labels are -0.5, -0.25, 0, 0.25 and 0.5.
    for (int k = -4; k <= 4; ++k) {
        const double y = wave.y + wave.h / 2 - k * wave.h / 8;
        gridLine(cr, wave.x, y, wave.x + wave.w, y);
        cairo_set_source_rgb(cr, 0, 0, 0);
        if (k % 2 == 0) text(cr, wave.x - fontSize * 0.4, y, format("%g", range * k / 4), 1.0, 0.5);
    }
    const double seconds = static_cast<double>(span) / audio.rate;
    const bool inSeconds = seconds >= 2.0;
    const double shown = inSeconds ? seconds : 1000.0 * seconds;
    const double step = tickStep(shown);
    // Ticks at round times from the start of the file.
    const double t0 = (inSeconds ? 1.0 : 1000.0) * static_cast<double>(start) / audio.rate;
    // With a window from 13 ms to 33 ms and a step of 5, the ticks fall at 15, 20, 25 and 30. The
    // small tolerances keep a tick that lies exactly on either end from being lost to rounding.
    for (double t = std::ceil(t0 / step - 1e-9) * step; t <= t0 + shown + 1e-9; t += step) {
        const double x = wave.x + wave.w * (t - t0) / shown;
        gridLine(cr, x, wave.y, x, wave.y + wave.h);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Adding steps can leave a tiny remainder where zero is meant; it is printed as 0 rather
        // than as something like 1e-17.
        text(cr, x, wave.y + wave.h + fontSize * 0.4, format("%g", std::fabs(t) < step * 1e-6 ? 0.0 : t), 0.5, 0.0);
    }
    auto yOf = [&](double v) { return wave.y + wave.h / 2 - (wave.h / 2) * std::max(-1.0, std::min(1.0, v / range)); };
    const long columns = static_cast<long>(wave.w);
    // The clip holds for the curves alone. The restore after the loop lifts it, since the axis
    // label is drawn outside the box.
    cairo_save(cr);
    cairo_rectangle(cr, wave.x, wave.y, wave.w, wave.h);
    cairo_clip(cr);
    for (int c = 0; c < audio.channels; ++c) {
        const Rgb col = kColours[c % 6];
        cairo_set_source_rgb(cr, col.r, col.g, col.b);
        cairo_set_line_width(cr, 1.2);
        // Above two samples per pixel column, a line through every sample would cost much and show
        // no more than the span from lowest to highest.
        if (span > 2 * columns) {
            for (long x = 0; x < columns; ++x) {
                // Neighbouring columns share their boundary, so no sample is skipped: 1000 samples
                // over 400 columns give 0 to 2, then 2 to 5, with the end excluded.
                const long a = start + span * x / columns, b = std::max(a + 1, start + span * (x + 1) / columns);
                double lo = 0.0, hi = 0.0;
                bool any = false;
                for (long i = a; i < b; ++i) {
                    const float v = audio.at(i, c);
                    if (!std::isfinite(v)) continue;
                    // The first finite sample sets both limits. Starting from 0 instead would
                    // stretch every column to the zero line, even where the signal stays away from
                    // it.
                    lo = any ? std::min(lo, static_cast<double>(v)) : v;
                    hi = any ? std::max(hi, static_cast<double>(v)) : v;
                    any = true;
                }
                // The extra half pixel at each end makes the stroke at least one pixel high, so a
                // constant signal stays visible.
                cairo_move_to(cr, wave.x + x + 0.5, yOf(hi) - 0.5);
                cairo_line_to(cr, wave.x + x + 0.5, yOf(lo) + 0.5);
            }
        } else {
            for (long i = 0; i < span; ++i) {
                float v = audio.at(start + i, c);
                if (!std::isfinite(v)) v = 0.0f;
                // Dividing by span - 1 places the first sample on the left edge and the last on
                // the right.
                const double x = wave.x + wave.w * static_cast<double>(i) / static_cast<double>(span - 1);
                if (i == 0) cairo_move_to(cr, x, yOf(v));
                else cairo_line_to(cr, x, yOf(v));
            }
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    for (int c = 0; c < audio.channels; ++c) {
        const Rgb col = kColours[c % 6];
        cairo_set_source_rgb(cr, col.r, col.g, col.b);
        text(cr, wave.x + wave.w - fontSize * 0.5, wave.y + fontSize * (0.6 + 1.3 * c), format("channel %d", c + 1), 1.0, 0.0);
    }
    frame(cr, wave);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::string unit = inSeconds ? "time (s)" : "time (ms)";
    std::string label;
    if (options.length > 0.0 || options.start >= 0.0) label = unit + format(": %.4g s from %.4g s", seconds, static_cast<double>(start) / audio.rate);
    else if (p > 0) label = unit + format(": the first %d cycles, %.2f Hz", options.cycles, audio.rate / p);
    else label = unit + ": the first 20 ms";
    text(cr, wave.x + wave.w / 2, wave.y + wave.h + fontSize * 1.9, label, 0.5, 0.0);
    verticalLabel(cr, wave.x - fontSize * 3.8, wave.y + wave.h / 2, "amplitude (1.0 = 10 V)");
}

void drawSpectrum(cairo_t* cr, const Box& box, const Audio& audio, double fontSize) {
    int n = 0;
    const std::vector<std::vector<double>> power = spectrum(audio, &n);
    const double fLow = 20.0, fHigh = audio.rate / 2.0;
    double top = -200.0;
    for (const auto& ch : power)
        for (double d : ch) top = std::max(top, d);
    // The top is rounded up to a multiple of 10 dB and held between 0 and 60: a peak of 3.2 dB
    // gives 10, and one of -35 dB gives 0, so quiet files are shown against full scale.
    top = std::min(60.0, std::max(0.0, std::ceil(top / 10.0) * 10.0));
    const double bottom = top - 140.0;
    // Equal frequency ratios take equal widths, from 20 Hz at the left edge to half the sample
    // rate at the right.
    auto xOf = [&](double f) { return box.x + box.w * std::log(f / fLow) / std::log(fHigh / fLow); };
    auto yOf = [&](double db) { return box.y + box.h * (top - db) / (top - bottom); };
    for (double db = top; db >= bottom - 1e-9; db -= 20.0) {
        gridLine(cr, box.x, yOf(db), box.x + box.w, yOf(db));
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, box.x - fontSize * 0.4, yOf(db), format("%g", db), 1.0, 0.5);
    }
    // The marks are 1, 2 and 5 in each decade. 10 Hz falls below the axis and is skipped; at a
    // rate of 48000 Hz the last mark is 20k.
    for (double decade = 10.0; decade < fHigh; decade *= 10.0)
        for (double m : {1.0, 2.0, 5.0}) {
            const double f = decade * m;
            if (f < fLow || f > fHigh) continue;
            gridLine(cr, xOf(f), box.y, xOf(f), box.y + box.h);
            cairo_set_source_rgb(cr, 0, 0, 0);
            text(cr, xOf(f), box.y + box.h + fontSize * 0.4, hzText(f), 0.5, 0.0);
        }
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
    for (int c = 0; c < audio.channels; ++c) {
        const Rgb col = kColours[c % 6];
        cairo_set_source_rgb(cr, col.r, col.g, col.b);
        cairo_set_line_width(cr, 1.2);
        bool started = false;
        // Bin 0 is left out because the logarithmic axis has no place for 0 Hz.
        for (int b = 1; b <= n / 2; ++b) {
            const double f = static_cast<double>(b) * audio.rate / n;
            // Bins down to 18 Hz are kept although the axis begins at 20, so the curve can enter
            // from beyond the left edge; the clip cuts off the excess.
            if (f < fLow * 0.9) continue;
            // Very quiet bins are held 10 dB below the box, out of sight, instead of sending the
            // line down to -300 dB.
            const double x = xOf(f), y = yOf(std::max(bottom - 10.0, power[static_cast<size_t>(c)][static_cast<size_t>(b)]));
            if (!started) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
            started = true;
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    frame(cr, box);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, box.x + box.w / 2, box.y + box.h + fontSize * 1.9, format("frequency (Hz), %d-point FFT, Hann window", n), 0.5, 0.0);
    verticalLabel(cr, box.x - fontSize * 3.8, box.y + box.h / 2, "level (dB, 0 = full-scale sine)");
}

// A colour scale from quiet to loud: black through purple, red and orange to pale yellow.
Rgb heat(double u) {
    static const Rgb stops[] = {{0.0, 0.0, 0.02}, {0.23, 0.06, 0.44}, {0.55, 0.16, 0.51}, {0.87, 0.32, 0.30}, {0.99, 0.65, 0.22}, {0.99, 0.99, 0.75}};
    constexpr int last = 5;
    u = std::max(0.0, std::min(1.0, u)) * last;
    // Five intervals lie between the six stops. A value of 0.5 scales to 2.5, halfway from stop 2
    // to stop 3. At 1.0 the index is held at 4 with a fraction of 1, which gives the last stop
    // without reading past the table.
    const int k = std::min(last - 1, static_cast<int>(u));
    const double f = u - k;
    return Rgb{stops[k].r + (stops[k + 1].r - stops[k].r) * f, stops[k].g + (stops[k + 1].g - stops[k].g) * f,
               stops[k].b + (stops[k + 1].b - stops[k].b) * f};
}

// Time across the whole file, log frequency up, the power of all channels averaged, in dB against a
// full-scale sine; the colour scale's legend on the right.
void drawSpectrogram(cairo_t* cr, const Box& box, const Box& legend, const Audio& audio, double fontSize) {
    // The picture is computed as a grid of at most 2000 by 2000 cells and scaled to the box later,
    // which bounds time and memory for large pictures.
    const int columns = std::max(1, std::min(2000, static_cast<int>(box.w)));
    const int rows = std::max(1, std::min(2000, static_cast<int>(box.h)));
    // About a tenth of a second per window: notes a few tenths apart stay apart.
    int n = 256;
    while (n < 8192 && n * 2 <= audio.rate / 10) n *= 2;
    const double fLow = 20.0, fHigh = audio.rate / 2.0;
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* bins = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, bins, FFTW_ESTIMATE);
    std::vector<float> window(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) window[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    // Which FFT bins each pixel row covers.
    std::vector<int> rowLow(static_cast<size_t>(rows)), rowHigh(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        auto binOf = [&](double edge) {
            // Row 0 has its upper edge at half the sample rate, and the last row ends at 20 Hz,
            // with equal ratios between edges. The limits keep the result off the 0 Hz bin and
            // inside the spectrum.
            const double f = fHigh * std::pow(fLow / fHigh, edge / rows);
            return std::max(1, std::min(n / 2, static_cast<int>(std::lround(f * n / audio.rate))));
        };
        rowLow[static_cast<size_t>(r)] = binOf(r + 1.0);
        // Near the bottom a row can be narrower than a bin, and neighbouring rows then share one;
        // near the top a row can span many. Taking at least rowLow means that each row has a bin
        // to show.
        rowHigh[static_cast<size_t>(r)] = std::max(rowLow[static_cast<size_t>(r)], binOf(static_cast<double>(r)));
    }
    const double columnFrames = static_cast<double>(audio.frames) / columns;
    // Long files get several windows per column: 28800 frames per column with n = 4096 give 8, the
    // limit, while 2880 frames give 1.
    const int windows = std::max(1, std::min(8, static_cast<int>(std::ceil(columnFrames / n))));
    std::vector<double> power(static_cast<size_t>(n / 2 + 1));
    std::vector<double> db(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    const double scale = 1.0 / ((n / 4.0) * (n / 4.0));
    for (int col = 0; col < columns; ++col) {
        std::fill(power.begin(), power.end(), 0.0);
        for (int w = 0; w < windows; ++w) {
            // The windows sit in the middle of equal parts of the column: a single one at its
            // centre, two at a quarter and three quarters.
            const long centre = static_cast<long>(columnFrames * (col + (w + 0.5) / windows));
            for (int c = 0; c < audio.channels; ++c) {
                for (int i = 0; i < n; ++i) {
                    const long k = centre - n / 2 + i;
                    // A window centred near either end of the file reaches beyond it; the part
                    // outside counts as silence.
                    const float v = k >= 0 && k < audio.frames ? audio.at(k, c) : 0.0f;
                    in[i] = (std::isfinite(v) ? v : 0.0f) * window[static_cast<size_t>(i)];
                }
                fftwf_execute(plan);
                for (int b = 0; b <= n / 2; ++b)
                    power[static_cast<size_t>(b)] += static_cast<double>(bins[b][0]) * bins[b][0] + static_cast<double>(bins[b][1]) * bins[b][1];
            }
        }
        // Powers are averaged, not samples, so channels in opposite phase do not cancel each other
        // out.
        const double norm = scale / (static_cast<double>(windows) * audio.channels);
        for (int r = 0; r < rows; ++r) {
            double p = 0.0;
            // The loudest bin stands for the row, so a narrow tone is not thinned out where a row
            // covers many bins.
            for (int b = rowLow[static_cast<size_t>(r)]; b <= rowHigh[static_cast<size_t>(r)]; ++b) p = std::max(p, power[static_cast<size_t>(b)]);
            db[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(col)] = 10.0 * std::log10(std::max(p * norm, 1e-30));
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(bins);
    double top = -300.0;
    for (double d : db) top = std::max(top, d);
    // The top level is held between -60 and 40 dB, so a silent file still gets a proper scale and
    // shows in the darkest colour.
    top = std::min(40.0, std::max(-60.0, std::ceil(top / 10.0) * 10.0));
    const double bottom = top - 100.0;

    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
    // Cairo requires a flush before the pixels are touched directly and a mark_dirty afterwards,
    // or it may paint from stale data.
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < columns; ++col) {
            const Rgb c = heat((db[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(col)] - bottom) / (top - bottom));
            // The row stride is in bytes and may exceed four times the width, so the row is found
            // on the byte pointer before the column is added in 32-bit pixels. RGB24 keeps red,
            // green and blue in the lower 24 bits of such a pixel.
            uint32_t* px = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(r) * static_cast<size_t>(stride)) + col;
            *px = (static_cast<uint32_t>(c.r * 255.0 + 0.5) << 16) | (static_cast<uint32_t>(c.g * 255.0 + 0.5) << 8) |
                  static_cast<uint32_t>(c.b * 255.0 + 0.5);
        }
    cairo_surface_mark_dirty(image);
    cairo_save(cr);
    cairo_translate(cr, box.x, box.y);
    // The box sides need not be whole numbers, so each cell is stretched slightly to fill the box
    // exactly.
    cairo_scale(cr, box.w / columns, box.h / rows);
    cairo_set_source_surface(cr, image, 0, 0);
    // Nearest filtering keeps the cells' own colours; a smoothing filter would blend neighbours
    // and soften the edges.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);

    // Axes: log frequency up, seconds across.
    auto yOf = [&](double f) { return box.y + box.h * std::log(fHigh / f) / std::log(fHigh / fLow); };
    for (double decade = 10.0; decade < fHigh; decade *= 10.0)
        for (double m : {1.0, 2.0, 5.0}) {
            const double f = decade * m;
            if (f < fLow || f > fHigh) continue;
            cairo_set_source_rgb(cr, 0, 0, 0);
            text(cr, box.x - fontSize * 0.4, yOf(f), hzText(f), 1.0, 0.5);
        }
    const double seconds = static_cast<double>(audio.frames) / audio.rate;
    const double step = tickStep(seconds);
    for (double t = 0.0; t <= seconds + 1e-9; t += step) {
        const double x = box.x + box.w * t / seconds;
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, x, box.y + box.h + fontSize * 0.4, format("%g", t), 0.5, 0.0);
    }
    frame(cr, box);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, box.x + box.w / 2, box.y + box.h + fontSize * 1.9, format("time (s); spectrogram, %d-point FFT, Hann window", n), 0.5, 0.0);
    verticalLabel(cr, box.x - fontSize * 3.8, box.y + box.h / 2, "frequency (Hz)");

    // The legend: the colour scale with its levels.
    const int steps = 100;
    for (int i = 0; i < steps; ++i) {
        // The strips are drawn from the top, so the scale is reversed: the first has the value
        // 0.995 and the last 0.005.
        const Rgb c = heat(1.0 - (i + 0.5) / steps);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        // Each strip is 0.6 taller than its share and is overlapped by the next, which hides
        // hairline gaps between them.
        cairo_rectangle(cr, legend.x, legend.y + legend.h * i / steps, legend.w, legend.h / steps + 0.6);
        cairo_fill(cr);
    }
    frame(cr, legend);
    for (double d = top; d >= bottom - 1e-9; d -= 20.0) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Adding 0.0 turns a negative zero into a plain one, so the label does not read -0. It can
        // arise when a top level between -10 and 0 dB is rounded up.
        text(cr, legend.x + legend.w + fontSize * 0.4, legend.y + legend.h * (top - d) / (top - bottom), format("%g", d + 0.0), 0.0, 0.5);
    }
    text(cr, legend.x + legend.w / 2, legend.y - fontSize * 0.5, "dB", 0.5, 1.0);
}

}  // namespace

bool plotFormat(const std::string& output, const std::string& chosenFormat, std::string* chosen, std::string* error) {
    // A format given by the user takes precedence over the extension, in either letter case.
    std::string f = lower(chosenFormat);
    if (f.empty()) {
        const size_t dot = output.rfind('.');
        const size_t slash = output.find_last_of("/\\");
        // The dot must come after the last slash: "a.b/pic" has no extension, although the
        // directory name has a dot.
        if (output != "-" && dot != std::string::npos && (slash == std::string::npos || dot > slash)) f = lower(output.substr(dot + 1));
        else if (output == "-") f = "png";
    }
    if (f == "png" || f == "svg" || f == "pdf") {
        *chosen = f;
        return true;
    }
    *error = chosenFormat.empty() ? "cannot tell the picture format of " + output + ": give it the extension .png, .svg or .pdf, or --format"
                                  : "format " + quoted(chosenFormat) + " is not png, svg or pdf";
    return false;
}

bool plotFile(const std::string& input, const std::string& output, const PlotOptions& options, bool force, std::string* error) {
    // The size is tested here as well as on the command line, since the layout below depends on
    // it.
    if (options.width < 200 || options.height < 200 || options.width > 10000 || options.height > 10000) {
        *error = format("a picture of %d x %d pixels: give 200 to 10000 each way", options.width, options.height);
        return false;
    }
    std::string kind;
    if (!plotFormat(output, options.format, &kind, error)) return false;
    if (!checkOutputsApart({{output, "-o"}}, {{input, "the sound being drawn"}}, error)) return false;
    if (!OutputFile::checkTarget(output, force, Content::Binary, error)) return false;
    Audio audio;
    if (!readAudio(input, &audio, error)) return false;
    // The code below divides by the rate and the channel count and takes at least one frame for
    // granted, so empty audio has to end here.
    if (audio.frames == 0 || audio.channels == 0 || audio.rate <= 0) {
        *error = input + " holds no samples";
        return false;
    }
    const double fileSeconds = static_cast<double>(audio.frames) / audio.rate;
    if (options.start >= fileSeconds) {
        *error = format("--start %g s is past the end of ", options.start) + input + format(" (%.3f s long)", fileSeconds);
        return false;
    }

    // Opened after the input has been read and the start time checked, so a bad input fails before
    // any output is begun.
    OutputFile out;
    if (!out.open(output, force, Content::Binary, error)) return false;
    const double W = options.width, H = options.height;
    cairo_surface_t* surface = nullptr;
    // Vector surfaces keep writing to this file until they are finished, so the output object must
    // outlive the surface.
    if (kind == "svg") surface = cairo_svg_surface_create_for_stream(writeToFile, out.file(), W, H);
    else if (kind == "pdf") surface = cairo_pdf_surface_create_for_stream(writeToFile, out.file(), W, H);
    else surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.width, options.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // Margins and gaps are multiples of the font size, so the layout scales with the picture: 1200
    // by 800 gives 13.3, and small pictures stay at 10.
    const double fontSize = std::max(10.0, std::min(W, H) / 60.0);
    cairo_set_font_size(cr, fontSize);

    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, W / 2, fontSize * 0.8,
         baseName(input) + format(": %d channel%s, %d Hz, %.2f s", audio.channels, audio.channels == 1 ? "" : "s", audio.rate, fileSeconds), 0.5,
         0.0);

    // Waveform and spectrum side by side above, the spectrogram across the whole width below.
    const double left = fontSize * 5.5, right = fontSize * 1.5, gap = fontSize * 6.0, legendRoom = fontSize * 5.0;
    // The 13 font sizes taken off are 3 above the upper boxes, 5 between the rows and 5 below. The
    // shares of 0.42 and 0.58 use up the rest, so they must go on adding up to 1.
    const double usable = H - fontSize * 13.0;
    const double topY = fontSize * 3.0, topH = usable * 0.42;
    const double half = (W - left - right - gap) / 2;
    const Box wave{left, topY, half, topH};
    const Box spectrumBox{left + half + gap, topY, half, topH};
    const Box spectrogram{left, topY + topH + fontSize * 5.0, W - left - right - legendRoom, usable * 0.58};
    const Box legend{spectrogram.x + spectrogram.w + fontSize * 1.0, spectrogram.y + fontSize * 1.5, fontSize * 1.2, spectrogram.h - fontSize * 1.5};
    drawWaveform(cr, wave, audio, options, fontSize);
    drawSpectrum(cr, spectrumBox, audio, fontSize);
    drawSpectrogram(cr, spectrogram, legend, audio, fontSize);

    cairo_destroy(cr);
    bool ok = true;
    if (kind == "png") {
        cairo_surface_flush(surface);
        ok = cairo_surface_write_to_png_stream(surface, writeToFile, out.file()) == CAIRO_STATUS_SUCCESS;
    } else {
        // Finishing makes an SVG or PDF surface write out what it still holds, so the status is
        // read afterwards; before that, a failed write could be missed.
        cairo_surface_finish(surface);
        ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    }
    cairo_surface_destroy(surface);
    if (!ok) {
        *error = "cannot write " + output + ": the picture could not be written";
        return false;
    }
    // The commit comes last, once the surface is gone and nothing more will be written through it;
    // the failures above return without it.
    return out.commit(error);
}

}  // namespace sehost::tool
