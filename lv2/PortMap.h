// How a plug-in's pins become LV2 ports: one port per host pin, in pin order. The bundle
// generator writes the TTL from this map and the wrapper drives the ports from the same map, so
// the two cannot disagree about a port.
//
// The rule for a stream pin (DT_FSAMPLE), from its description:
//   - an output is an audio port;
//   - an input whose name contains "audio" (any case) is an audio port;
//   - an input whose name starts with "sync" (any case) is a CV port: it carries edges that a
//     module must see at the sample they happen, which no control value can give; the port is
//     optional, and left unconnected it holds the pin's default;
//   - every other input is a control port in volts: its default is the pin's default, its range
//     the pin's range text ("hi,lo,hi,lo") or else -10 V to +10 V, widened to hold the default.
// A list pin (DT_LIST) input is an integer control port with one scale point per entry (label:
// the entry text, value: its index). Pins of other datatypes have no port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Instance.h"
#include "Library.h"

namespace se_lv2 {

enum class PortKind { Audio, CV, Control, Enumeration };

struct ScalePoint {
    std::string label;  // the entry text, white space around it trimmed
    int32_t index;      // the port value
    int32_t value;      // what the module's variable receives ("Odd=7" gives 7)
};

struct Port {
    int32_t pin = 0;  // host pin index, also the LV2 port index
    PortKind kind = PortKind::Control;
    bool input = true;
    std::string symbol;
    std::string name;
    // Control and enumeration ports: the port's values (volts, or list index).
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    // The exact sample value the module gets for defaultValue (as our own host parses the text).
    float defaultSample = 0.0f;
    enum class Unit { None, Volt, Hz } unit = Unit::None;
    std::vector<ScalePoint> points;  // enumeration ports
};

struct PortMap {
    std::vector<Port> ports;
};

// The map of an instance's host pins; false and *error (naming the pin) when a pin has no port.
bool mapPorts(const std::vector<sehost::HostPin>& pins, PortMap* map, std::string* error);

// The LV2 symbol for a pin name: lower case, every other character '_', never a leading digit.
std::string symbolFor(const std::string& name);

// The plug-in URI, from the module's own id: urn:se-modules:ID, percent-encoding anything outside
// letters, digits, '-', '_' and '.'.
std::string pluginUri(const sehost::ModuleInfo& info);

// Where a value given to a control port lands: clamped into the port's range; NaN is no value.
bool clampControl(const Port& port, float value, float* clamped);
// The list index for an enumeration port value (rounded to the nearest entry, clamped).
int32_t enumerationIndex(const Port& port, float value);
// The sample value a control port value in volts gives the module.
float sampleFromVolts(const Port& port, float volts);

}  // namespace se_lv2
