/*
 * Looks up a fixed table of remarks about pins, keyed by module id and pin name, and holds the
 * sentence on the volt scale.
 */
#include "PinNotes.h"

namespace sehost::tool {

// A namespace-scope const is private to its source file by default; the extern declaration in the
// header makes this one linkable from elsewhere.
const char* const kVoltScale = "stream values are volts: 1.0 in a buffer is 10 V, and a full-scale sound is +/-10 V";

namespace {
struct Note {
    const char* module;
    const char* pin;
    const char* text;
};

const char* const kOsc = "Audio_Osc_A_ZW2006";
const char* const kFilter = "State_Variable_Cascading_Filter_Choice_ZW2005";
const char* const kPanner = "Pan_Lin_Vol_ZW2003";

// The Pitch figures agree with each other: 0 V is five octaves below 440 Hz, and 440 / 32 = 13.75.
const Note kNotes[] = {
    {kOsc, "Pitch", "Pitch Mode Oct: 1 V per octave, 5 V = 440 Hz, 0 V = 13.75 Hz; Khz: 1 V = 1 kHz; Hz: 1 V = 1 Hz"},
    {kOsc, "Phase/Width/Depth +/-10", "-10 to 10 V: the phase shift, the width or the depth of the Wave Mode"},
    {kOsc, "Sync", "a rise above 0 V starts the cycle again"},
    {kOsc, "Wave.Out", "+/-10 V (a buffer value of +/-1.0) at full level"},
    {kOsc, "Freq Limit (Hz)", "its volts are read as Hz: 20000 V removes the harmonics above 20 kHz"},
    {kFilter, "Audio_in", "+/-10 V (a buffer value of +/-1.0) is full scale"},
    {kFilter, "Cutoff (0-10v coeff)", "not Hz: a coefficient, 0 to 10 V for 0 to 1 (up to about 1/6 of the sample rate)"},
    {kFilter, "Res 0-10v", "0 to 10 V is the stable band"},
    {kPanner, "Audio_In", "+/-10 V (a buffer value of +/-1.0) is full scale"},
    {kPanner, "Volume", "10 V is unity gain"},
    {kPanner, "Pan +/-5", "-5 V left, 0 V centre, 5 V right"},
};
}  // namespace

// Both keys must match exactly, case and spaces included, so a pin renamed in a module silently
// loses its note.
std::string pinNote(const std::string& moduleId, const std::string& pinName) {
    for (const Note& n : kNotes)
        if (moduleId == n.module && pinName == n.pin) return n.text;
    return std::string();
}

}  // namespace sehost::tool
