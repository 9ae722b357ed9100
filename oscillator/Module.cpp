// The oscillator's description, pins, open and pin steps, and the pitch update.
// The block routines and the routine selection are in Routines.cpp.
#include "Module.h"

#include "SEPinDescription.h"
#include "SEPlugin.h"
#include "SharedTables.h"

namespace osc {

namespace {

// "1,2,...,9,\t\t\t\t\t10,11,..." : five tabs after the comma before each multiple of ten up to
// 250 and after the final "256"; 1045 characters.
struct HarmonicsList {
    char text[1046];
};

constexpr HarmonicsList makeHarmonicsList() {
    HarmonicsList list{};
    int at = 0;
    for (int n = 1; n <= 256; ++n) {
        if (n > 1) list.text[at++] = ',';
        if (n % 10 == 0 && n <= 250)
            for (int t = 0; t < 5; ++t) list.text[at++] = '\t';
        char digits[3] = {};
        int count = 0;
        for (int v = n; v > 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
        while (count > 0) list.text[at++] = digits[--count];
    }
    for (int t = 0; t < 5; ++t) list.text[at++] = '\t';
    list.text[at] = '\0';
    return list;
}

constexpr HarmonicsList kHarmonicsList = makeHarmonicsList();

constexpr int textLength(const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    return n;
}
static_assert(textLength(kHarmonicsList.text) == 1045, "harmonics list length");

const char kWaveformList[] =
    "Sine,Saw,Ramp,Soft Ramp,Peak Ramp,Square,Triangle,Peak,Octava,Cluster1,Cluster2";

}  // namespace

Module::Module(SEHostCallback callback, intptr_t hostValue)
    : SEModule_base(callback, hostValue),
      m_waveTableA(sharedTables.sine()),
      m_waveTableB(sharedTables.sine()),
      m_pitchBuffer(nullptr),
      m_syncBuffer(nullptr),
      m_outBuffer(nullptr),
      m_pwdBuffer(nullptr),
      m_freqLimitBuffer(nullptr),
      m_pwdValue(0.0f),
      m_lastSync(-1.0f),
      m_limitHz(20000.0f),
      m_phase(0.0),
      m_increment(0.0),
      m_linearFactor(0.0f),
      m_pitchStreaming(0),
      m_syncStreaming(0),
      m_pwdStreaming(0),
      m_harmonicsA(256),
      m_harmonicsB(256),
      m_blockSize(getBlockSize()),
      m_sleepCountdown(getBlockSize()),
      m_innerProcess(routine<Module, &Module::processSingleBlock>()),
      m_outPin(nullptr),
      m_waveformA(0),
      m_waveformB(0),
      m_waveMode(0),
      m_pitchMode(0),
      m_pitchModAccuracy(1),
      m_syncAccuracy(1),
      m_hold(0),
      m_active(0),
      m_limitFreq(1),
      m_harmonicsSettingA(255),
      m_harmonicsSettingB(255),
      m_pitch(nullptr),
      m_ownPitch() {}

// The pins are the base's; the tables belong to the host and to the plug-in.
Module::~Module() = default;

bool Module::describePin(int32_t index, SEPinProperties* p) {
    switch (index) {
        case kPitch: return describeStreamIn(p, &m_pitchBuffer, "Pitch", "5.000");
        case kPhaseWidthDepth: return describeStreamIn(p, &m_pwdBuffer, "Phase/Width/Depth +/-10", "0.0");
        case kSync: return describeStreamIn(p, &m_syncBuffer, "Sync", "0.0");
        case kWaveOut: return describeStreamOut(p, &m_outBuffer, "Wave.Out");
        case kWaveformA: return describeListIn(p, &m_waveformA, "Waveform A", "0", kWaveformList);
        case kWaveformB: return describeListIn(p, &m_waveformB, "Waveform B", "0", kWaveformList);
        case kHarmonicsA: return describeListIn(p, &m_harmonicsSettingA, "Harmonics A", "255", kHarmonicsList.text);
        case kHarmonicsB: return describeListIn(p, &m_harmonicsSettingB, "Harmonics B", "255", kHarmonicsList.text);
        case kWaveMode:
            return describeListIn(p, &m_waveMode, "Wave Mode", "0",
                                  "Single,Dual+,Dual-,Dual Width+,Dual Width-,PhaseDist A,PhaseDist Ext=7");
        case kFreqLimit: return describeStreamIn(p, &m_freqLimitBuffer, "Freq Limit (Hz)", "20000", "22050,100,22050,100");
        case kLimitFreq: return describeListIn(p, &m_limitFreq, "Limit Freq?", "1", "OFF,ON");
        case kPitchMode: return describeListIn(p, &m_pitchMode, "Pitch Mode", "0", "Oct,Khz,Hz");
        case kPitchModAccuracy: return describeListIn(p, &m_pitchModAccuracy, "PitchMod Accuracy", "1", "Low,High");
        case kSyncAccuracy: return describeListIn(p, &m_syncAccuracy, "Sync Accuracy", "1", "Low,High");
        case kHold: return describeListIn(p, &m_hold, "HOLD: On/Off", "0", "OFF,ON");
        case kActive: return describeListIn(p, &m_active, "Active", "0", "OFF,ON");
        default: return false;
    }
}

void Module::open() {
    SEModule_base::open();

    m_blockSize = getBlockSize();
    // The only place that takes the tables' lock; events and routines read what it returns.
    m_pitch = sharedTables.open(*this, getSampleRate(), m_ownPitch);

    m_waveTableA = sharedTables.sine();
    m_waveTableB = sharedTables.sine();

    m_outPin = heldPin(kWaveOut);  // a host holding fewer pins gets no status
    m_lastSync = -1.0f;
    m_phase = 0.0;
    m_linearFactor = 0.0f;
}

namespace {

// Harmonic count for a list index: index + 1 as an unsigned number, limited to 1..256
// (an index below -1 wraps to a large number and so gives 256).
uint32_t harmonicCount(int16_t setting) {
    const uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(setting)) + 1u;
    if (h == 0u) return 1u;
    return h > 256u ? 256u : h;
}

// The host delivers list indices 0..10; anything else plays the nearest waveform of the list.
// The index field is written back so the routines' Sine test and the table always agree.
const float* waveTableFor(int16_t& waveform) {
    if (waveform < 0) waveform = 0;
    if (waveform >= kWaveforms) waveform = kWaveforms - 1;
    return sharedTables.waveTable(waveform);
}

}  // namespace

void Module::onPinStatusChange(SEPin* pin) {
    const bool streaming = pin->isStreaming();
    switch (pin->getIndex()) {
        case kPitch:
            m_pitchStreaming = streaming;
            updateIncrement(pin->getValue());
            break;
        case kPhaseWidthDepth:
            m_pwdStreaming = streaming;
            if (!streaming) m_pwdValue = pin->getValue();
            break;
        case kSync:
            m_syncStreaming = streaming;
            if (!streaming) {
                // A constant Sync that rises above zero restarts the wave.
                const float v = pin->getValue();
                if (!(m_lastSync > 0.0f) && v > 0.0f) m_phase = 0.0;
                m_lastSync = v;
            }
            break;
        case kWaveformA: m_waveTableA = waveTableFor(m_waveformA); break;
        case kWaveformB: m_waveTableB = waveTableFor(m_waveformB); break;
        case kHarmonicsA: m_harmonicsA = harmonicCount(m_harmonicsSettingA); break;
        case kHarmonicsB: m_harmonicsB = harmonicCount(m_harmonicsSettingB); break;
        case kFreqLimit: {
            // The pin's volt value read as Hz; NaN and anything up to 1 Hz give 1 Hz.
            const float hz = pin->getValue() * 10.0f;
            m_limitHz = hz > 1.0f ? hz : 1.0f;
            break;
        }
        case kPitchMode:
            updateIncrement(getPin(kPitch)->getValue());  // Pitch Mode exists, so Pitch does
            break;
        case kHold: holdStep(); break;
        case kActive: activeStep(); break;
        default: break;  // Wave.Out, Wave Mode, Limit Freq?, the accuracies: read by the selection
    }
    selectProcess();
}

void Module::updateIncrement(float p) {
    switch (m_pitchMode) {
        case kOct:
            m_increment = octIncrementNearest(*m_pitch, p);
            break;
        case kKhz:
        case kHz: {
            m_linearFactor = m_pitchMode == kKhz ? m_pitch->khzFactor : m_pitch->hzFactor;
            // Any float pitch gives a finite increment; NaN stops the wave.
            const double pitch = clampFinite(p, -3.4028234663852886e38, 3.4028234663852886e38);
            m_increment = pitch * m_linearFactor;
            break;
        }
        default:
            break;
    }
}

}  // namespace osc

SE_DECLARE_PLUGIN(osc::Module, "ZW_Audio_Osc_A", "Audio_Osc_A_ZW2006",
                  "Audio Oscillator A\n"
                  "Ver:2.0 (wave-table oscillator, 10 additive waveforms + sine, 256 harmonics)\n"
                  "\n"
                  "Pitch Mod Accuracy: High: Realtime Modulation (Recommended)  Low: Block Accurate (ok for Slow modulation)\n"
                  "Sync Accuracy: High: (Recommended)\n"
                  "Active Harmonics: Set the number of active harmonics - can be used as a simple filter by removing high harmonics\n"
                  "Freq Limit: Defines the Frequency (Hz) above which the harmonics are removed *Note Root Harmonic always sounds\n"
                  "Limit Freq?: ON/OFF:\n"
                  "   ON: standard setting for normal playing\n"
                  "   OFF: Frequencies can go beyond Nyquist causing foldback frequencies/wierd FX etc\n"
                  "HOLD: When ON the output of the oscillator freezes - can be useful for LFO use etc\n"
                  "Active: Off,On ( When not used, set to Off to save CPU )\n"
                  "\n"
                  "Free to use in any SynthEdit patch, commercial or not. Provided as is, without warranty of any kind.",
                  0x5A574F41u)
