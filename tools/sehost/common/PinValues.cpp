#include "PinValues.h"

#include <algorithm>

#include "Text.h"

namespace sehost::tool {

int findPin(const std::vector<HostPin>& pins, const std::string& name, std::string* error) {
    for (const HostPin& p : pins)
        if (p.description.name == name) return p.index;
    const std::string wanted = lower(trim(name));
    int found = -1;
    for (const HostPin& p : pins)
        if (lower(trim(p.description.name)) == wanted) {
            if (found >= 0) {
                found = -2;
                break;
            }
            found = p.index;
        }
    if (found >= 0) return found;
    long long index;
    if (found == -1 && parseInt(name, &index) && index >= 0 && index < static_cast<long long>(pins.size()))
        return static_cast<int>(index);
    std::vector<std::string> names;
    for (const HostPin& p : pins) names.push_back(quoted(p.description.name));
    if (error) *error = "no pin " + quoted(name) + " (pins: " + join(names, ", ") + ")";
    return -1;
}

bool splitAssignment(const std::vector<HostPin>& pins, const std::string& text, int* pin, std::string* value,
                     std::string* error) {
    size_t at = text.find('=');
    if (at == std::string::npos) {
        *error = "expected \"PIN=VALUE\", got " + quoted(text);
        return false;
    }
    const size_t first = at;
    for (; at != std::string::npos; at = text.find('=', at + 1)) {
        const int found = findPin(pins, text.substr(0, at), nullptr);
        if (found >= 0) {
            *pin = found;
            *value = text.substr(at + 1);
            return true;
        }
    }
    findPin(pins, text.substr(0, first), error);
    return false;
}

bool parseListValue(const PinDescription& pin, const std::string& text, int16_t* value, std::string* error) {
    const std::vector<ListEntry> entries = parseList(pin.listOrRange);
    auto accept = [&](const ListEntry& e) {
        *value = static_cast<int16_t>(e.value);
        return true;
    };
    for (const ListEntry& e : entries)
        if (e.text == text) return accept(e);
    const std::string t = trim(text);
    for (const ListEntry& e : entries)
        if (trim(e.text) == t) return accept(e);
    const std::string l = lower(t);
    const ListEntry* match = nullptr;
    int matches = 0;
    for (const ListEntry& e : entries)
        if (lower(trim(e.text)) == l) {
            match = &e;
            ++matches;
        }
    if (matches == 1) return accept(*match);
    long long index;
    if (parseInt(t, &index) && index >= 0 && index < static_cast<long long>(entries.size()))
        return accept(entries[static_cast<size_t>(index)]);
    *error = "value " + quoted(text) + " is not in the list of pin " + quoted(pin.name) + " (" + listForMessage(pin) +
             ", or an index 0 to " + std::to_string(entries.empty() ? 0 : entries.size() - 1) + ")";
    return false;
}

int listIndexOfValue(const PinDescription& pin, int32_t value) {
    const std::vector<ListEntry> entries = parseList(pin.listOrRange);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == value) return static_cast<int>(i);
    return -1;
}

bool parseStreamValue(const PinDescription& pin, const std::string& text, float* sample, std::string* error) {
    double volts;
    if (!parseDouble(text, &volts)) {
        *error = "value " + quoted(text) + " for pin " + quoted(pin.name) + " is not a number (volts)";
        return false;
    }
    *sample = static_cast<float>(volts / 10.0);
    return true;
}

StreamRange streamRange(const PinDescription& pin) {
    StreamRange range;
    if (!pin.hasListOrRange || !pin.isStream()) return range;
    const std::vector<std::string> parts = split(pin.listOrRange, ',');
    double a, b;
    if (parts.size() >= 2 && parseDouble(parts[0], &a) && parseDouble(parts[1], &b) && a != b) {
        range.low = static_cast<float>(std::min(a, b) / 10.0);
        range.high = static_cast<float>(std::max(a, b) / 10.0);
        range.declared = true;
    }
    return range;
}

std::string listForMessage(const PinDescription& pin, size_t maxEntries) {
    const std::vector<ListEntry> entries = parseList(pin.listOrRange);
    std::vector<std::string> texts;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries.size() > maxEntries && i == maxEntries / 2) {
            texts.push_back("...");
            i = entries.size() - maxEntries / 2;
        }
        texts.push_back(trim(entries[i].text));
    }
    return join(texts, ", ");
}

std::string typeName(const PinDescription& pin) {
    switch (pin.datatype) {
        case DT_LIST: return "list";
        case DT_BYTE: return "byte";
        case DT_FSAMPLE: return "stream";
        case DT_WORD: return "word";
        case DT_WORD_B: return "word_b";
        default: return "type " + std::to_string(pin.datatype);
    }
}

}  // namespace sehost::tool
