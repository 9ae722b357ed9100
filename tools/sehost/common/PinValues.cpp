/*
 * Turns what a user types for a pin into the value the pin takes, and describes pins in messages.
 * splitAssignment separates "PIN=VALUE" with the help of findPin; the value then goes to
 * parseListValue for a list or to parseStreamValue for a stream. Stream values are typed in volts
 * and leave as buffer samples, a tenth of that. Lookups go from the strictest match to the
 * loosest, so an exact spelling always wins.
 */
#include "PinValues.h"

#include <algorithm>

#include "Numbers.h"
#include "Text.h"

namespace sehost::tool {

// Tries the exact name, then the name without regard to case and outer spaces, then an index. A
// pin whose name is "2" is therefore found before the pin at index 2. The error pointer may be
// null for a silent try.
int findPin(const std::vector<HostPin>& pins, const std::string& name, std::string* error) {
    for (const HostPin& p : pins)
        if (p.description.name == name) return p.index;
    const std::string wanted = lower(trim(name));
    int found = -1;
    for (const HostPin& p : pins)
        if (lower(trim(p.description.name)) == wanted) {
            if (found >= 0) {
                // Marks an ambiguous name, as distinct from -1 for no match, so that it is not
                // tried as an index afterwards.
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
    // A pin name may itself contain "=", so each one is tried as the separator, from the left.
    // With a pin "A=B" and no pin "A", the text "A=B=3" fails at the first sign and gives the
    // value "3" at the second.
    for (; at != std::string::npos; at = text.find('=', at + 1)) {
        const int found = findPin(pins, text.substr(0, at), nullptr);
        if (found >= 0) {
            *pin = found;
            *value = text.substr(at + 1);
            return true;
        }
    }
    // Called again only for its message, which names the text before the first "=".
    findPin(pins, text.substr(0, first), error);
    return false;
}

namespace {
// A list whose entries are numbers ("1,2,...,8" for Cascade): a number names an entry by its text.
bool entriesAreNumbers(const std::vector<ListEntry>& entries) {
    for (const ListEntry& e : entries) {
        double ignored;
        // One numeric entry is enough to rule out indexes for the whole list.
        if (readDecimal(e.text, &ignored)) return true;
    }
    return false;
}
}  // namespace

// Matches the exact text, then the trimmed text, then the text without case, and last an index. On
// failure the value is left as it was.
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
    // Entries that differ only in case are ambiguous here; they can still be chosen by their exact
    // spelling.
    if (matches == 1) return accept(*match);
    const bool numbers = entriesAreNumbers(entries);
    long long index;
    // Skipped for lists of numbers: in "1,2,3,4" the text "3" has already matched the entry "3",
    // while as an index it would mean "4".
    if (!numbers && parseInt(t, &index) && index >= 0 && index < static_cast<long long>(entries.size()))
        return accept(entries[static_cast<size_t>(index)]);
    double number;
    // Entries are matched by text, not by amount, so "3.0" does not name the entry "3" and ends
    // here.
    if (numbers && readDecimal(t, &number)) {
        *error = "value " + quoted(text) + " is not an entry of pin " + quoted(pin.name) + " (" + listForMessage(pin) +
                 "); its entries are numbers, so a number names an entry, never an index";
        return false;
    }
    *error = "value " + quoted(text) + " is not in the list of pin " + quoted(pin.name) + " (" + listForMessage(pin) + ", or an index 0 to " +
             std::to_string(entries.empty() ? 0 : entries.size() - 1) + ")";
    return false;
}

// The way back from a stored value to its position in the list, since the two need not be equal.
// Gives the first of equal values, or -1.
int listIndexOfValue(const PinDescription& pin, int32_t value) {
    const std::vector<ListEntry> entries = parseList(pin.listOrRange);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == value) return static_cast<int>(i);
    return -1;
}

namespace {
// The unit after a number ("440Hz", "2 kHz"), or empty when the text is not a number and a unit.
bool numberWithUnit(const std::string& text, double* number, std::string* unit) {
    const std::string t = trim(text);
    // Steps back over the letters at the end: "440Hz" splits into 440 and "Hz". In "2 kHz" the
    // number part keeps its space, which readDecimal trims.
    size_t end = t.size();
    while (end > 0 && ((t[end - 1] >= 'a' && t[end - 1] <= 'z') || (t[end - 1] >= 'A' && t[end - 1] <= 'Z'))) --end;
    if (end == t.size() || end == 0) return false;
    if (!readDecimal(t.substr(0, end), number)) return false;
    *unit = t.substr(end);
    return true;
}
}  // namespace

bool parseStreamValue(const std::vector<HostPin>& pins, const PinDescription& pin, const std::string& text, float* sample,
                      std::string* error) {
    double volts;
    std::string unit;
    if (!readDecimal(text, &volts)) {
        if (!numberWithUnit(text, &volts, &unit)) {
            *error = "value " + quoted(text) + " for pin " + quoted(pin.name) + " is not a number (volts)";
            return false;
        }
        // "5v" and "5 V" mean the same as "5"; any other unit is refused, with a hint where one
        // can be found.
        if (lower(unit) != "v") {
            std::string hint;
            const double hz = lower(unit) == "hz" ? 1.0 : lower(unit) == "khz" ? 1000.0 : 0.0;
            // Typing "20kHz" for a pin with "(Hz)" in its name suggests writing 20000.
            if (hz > 0.0 && lower(pin.name).find("(hz)") != std::string::npos)
                hint = "; this pin reads its volts as Hz: write " + format("%g", volts * hz);
            for (const HostPin& p : pins) {
                // Looks for an input list that offers the typed unit as an entry. The break below
                // leaves only the inner loop; the test on hint keeps the first suggestion.
                if (!hint.empty() || !p.description.isList() || !p.description.isInput()) continue;
                for (const ListEntry& e : parseList(p.description.listOrRange))
                    if (lower(trim(e.text)) == lower(unit)) {
                        hint = "; " + unit + " are what pin " + quoted(p.description.name) + " selects: --set " +
                               quoted(p.description.name + "=" + trim(e.text)) + " (sehost info says what its volts then mean)";
                        break;
                    }
            }
            *error = "value " + quoted(text) + " for pin " + quoted(pin.name) + " is not a number of volts (" +
                     "stream values are volts: 1.0 in a buffer is 10 V)" + hint;
            return false;
        }
    }
    return streamSample(pin, volts, quoted(text), sample, error);
}

bool parseStreamValue(const PinDescription& pin, const std::string& text, float* sample, std::string* error) {
    // Without the other pins, a wrong unit can still get the "(Hz)" hint but not the one that
    // names a list pin.
    return parseStreamValue({}, pin, text, sample, error);
}

// Checks the volts before scaling, so the result fits a float: 5 V becomes 0.5. The text serves
// only the message, and callers pass it already quoted.
bool streamSample(const PinDescription& pin, double volts, const std::string& text, float* sample, std::string* error) {
    std::string why;
    if (!checkNumber(volts, rules::volts, &why)) {
        *error = "value " + text + " for pin " + quoted(pin.name) + " " + why;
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
    // The two limits may come in either order: "5,-5" gives -0.5 to 0.5. Equal or unreadable
    // limits leave the range undeclared, and further parts are ignored.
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
        // Cuts out the middle of a long list: with 20 entries and a maximum of 8, it shows entries
        // 0 to 3, the dots, then 16 to 19.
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
        // An unknown type is shown by its number, so that a message can still be written.
        default: return "type " + std::to_string(pin.datatype);
    }
}

}  // namespace sehost::tool
