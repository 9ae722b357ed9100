/*
 * Turns pin descriptions into LV2 ports, and converts the values given to those ports into what
 * the module takes. mapPorts() walks the pins once, picks a kind for each and has streamControl()
 * or listControl() fill in range and default, stopping at the first pin it cannot map. The
 * conversion functions then need only a finished Port, so no state is kept here. Port values are
 * in volts, sample values are volts / 10, and both forms of the default are stored.
 */
#include "PortMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace se_lv2 {

namespace {

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text has no first character to cut from, so it ends here.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A range text "hi,lo,hi,lo" in volts: the first two numbers give the range.
bool parseRange(const std::string& text, double* low, double* high) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    float a, b;  // parseVolts gives sample values: volts / 10
    if (!sehost::parseVolts(trim(text.substr(0, comma)), &a)) return false;
    const size_t next = text.find(',', comma + 1);
    // With just two numbers there is no second comma, and the rest of the text is taken.
    if (!sehost::parseVolts(trim(text.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1)), &b))
        return false;
    // An empty range counts as no range. The outputs are written only past this point, so on
    // failure the caller's values stand. "5,-5,5,-5" parses to 0.5 and -0.5 and gives -5 to 5.
    if (a == b) return false;
    *low = std::min(a, b) * 10.0;
    *high = std::max(a, b) * 10.0;
    return true;
}

// The range and default of a stream control, in volts.
void streamControl(const sehost::PinDescription& d, Port* port) {
    double volts = 0.0;
    float sample = 0.0f;
    // A default that does not parse counts as 0 V.
    if (d.hasDefault && sehost::parseVolts(d.defaultValue, &sample)) volts = std::strtod(d.defaultValue.c_str(), nullptr);
    else sample = 0.0f;
    port->defaultValue = static_cast<float>(volts);
    port->defaultSample = sample;
    double low = -10.0, high = 10.0;
    // Only the fallback range is widened: a default of 12 with no range text gives -10 to 12,
    // while a declared range stays as it is and the default is clamped below.
    if (!(d.hasListOrRange && parseRange(d.listOrRange, &low, &high))) {
        low = std::min(low, volts);
        high = std::max(high, volts);
    }
    port->minimum = static_cast<float>(low);
    port->maximum = static_cast<float>(high);
    // A default outside a declared range is the module's; the port's default lies inside.
    port->defaultValue = std::min(std::max(port->defaultValue, port->minimum), port->maximum);
    // The parsed sample is kept unless clamping moved the default. With range -5 to 5, a default
    // of 8 becomes 5 V and sample 0.5.
    if (port->defaultValue != static_cast<float>(volts)) port->defaultSample = static_cast<float>(port->defaultValue / 10.0);
    port->unit = lower(d.name).find("(hz)") != std::string::npos ? Port::Unit::Hz : Port::Unit::Volt;
}

bool listControl(const sehost::PinDescription& d, Port* port, std::string* error) {
    const std::vector<sehost::ListEntry> entries = sehost::parseList(d.listOrRange);
    if (entries.empty()) {
        *error = "list pin \"" + d.name + "\" has no entries";
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        port->points.push_back(ScalePoint{trim(entries[i].text), static_cast<int32_t>(i), entries[i].value});
    // A list default is the index of the default entry.
    long index = d.hasDefault ? std::strtol(d.defaultValue.c_str(), nullptr, 10) : 0;
    // Text that is not a number already reads as 0; an index outside the list also falls back to
    // the first entry.
    if (index < 0 || index >= static_cast<long>(entries.size())) index = 0;
    port->minimum = 0.0f;
    port->maximum = static_cast<float>(entries.size() - 1);
    port->defaultValue = static_cast<float>(index);
    port->defaultSample = 0.0f;
    return true;
}

}  // namespace

std::string symbolFor(const std::string& name) {
    std::string symbol;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') symbol += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) symbol += c;
        else symbol += '_';
    }
    // An empty name becomes "_", and "3 Band" becomes "_3_band".
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(symbol.begin(), '_');
    return symbol;
}

std::string pluginUri(const sehost::ModuleInfo& info) {
    std::string uri = "urn:se-modules:";
    // Unsigned, so that a byte above 0x7F prints as two hex digits and fits the four-character
    // buffer with '%' and the terminator.
    for (unsigned char c : info.id) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.') {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

bool mapPorts(const std::vector<sehost::HostPin>& pins, PortMap* map, std::string* error) {
    // On failure the map keeps the ports made before the failing pin, so callers must check the
    // result.
    map->ports.clear();
    std::set<std::string> symbols;
    for (const sehost::HostPin& pin : pins) {
        const sehost::PinDescription& d = pin.description;
        Port port;
        port.pin = pin.index;
        port.input = d.isInput();
        port.name = d.name;
        if (d.isStream()) {
            const std::string name = lower(d.name);
            // The audio test comes first: an input named "Sync Audio" becomes an audio port, not
            // CV.
            if (!port.input || name.find("audio") != std::string::npos) port.kind = PortKind::Audio;
            else if (name.compare(0, 4, "sync") == 0) port.kind = PortKind::CV;
            else port.kind = PortKind::Control;
            // Audio and CV inputs still have a default: the value they hold while unconnected.
            streamControl(d, &port);
            if (port.kind != PortKind::Control) port.unit = Port::Unit::None;
        } else if (d.isList() && port.input) {
            port.kind = PortKind::Enumeration;
            if (!listControl(d, &port, error)) return false;
        } else {
            *error = "pin " + std::to_string(pin.index) + " \"" + d.name + "\" (" + (port.input ? "input" : "output") +
                     ", datatype " + std::to_string(d.datatype) + ") has no LV2 port type";
            return false;
        }
        // Symbols must be unique within a plug-in. If pins 0 and 3 are both called "In", they get
        // "in" and "in_3"; the loop repeats while the longer symbol is taken too.
        port.symbol = symbolFor(d.name);
        while (symbols.count(port.symbol)) port.symbol += "_" + std::to_string(pin.index);
        symbols.insert(port.symbol);
        map->ports.push_back(port);
    }
    return true;
}

bool clampControl(const Port& port, float value, float* clamped) {
    // NaN would pass through min and max unchanged, so it is refused first and *clamped is left
    // alone.
    if (std::isnan(value)) return false;
    *clamped = std::min(std::max(value, port.minimum), port.maximum);
    return true;
}

int32_t enumerationIndex(const Port& port, float value) {
    // Clamping before rounding keeps the result a valid index: with three entries 2.6 gives 2, and
    // 1.5 rounds up to 2.
    const float clamped = std::min(std::max(value, port.minimum), port.maximum);
    return static_cast<int32_t>(std::lround(clamped));
}

float sampleFromVolts(const Port& port, float volts) {
    // Returns the stored sample for the default, because dividing the volts by 10 could differ
    // from the parsed text in the last bit.
    if (volts == port.defaultValue) return port.defaultSample;
    return static_cast<float>(static_cast<double>(volts) / 10.0);
}

}  // namespace se_lv2
