// Pins named by the user, and values written as the pins' own texts: stream values in volts (as
// the defaults are written), list values by entry text or index.
#pragma once

#include <string>
#include <vector>

#include "Instance.h"

namespace sehost::tool {

// The pin called name: exact name, then the same ignoring case and surrounding blanks, then an
// index. -1 and *error naming the pin otherwise.
int findPin(const std::vector<HostPin>& pins, const std::string& name, std::string* error);

// "PIN=VALUE": splits at the first '=' whose left side names a pin (pin names may hold '=').
bool splitAssignment(const std::vector<HostPin>& pins, const std::string& text, int* pin, std::string* value,
                     std::string* error);

// A list pin's value from an entry text ("Saw", also ignoring case and blanks) or an index. In a
// list whose entries are numbers ("1,2,...,8") a number is always an entry's text, never an index,
// so that "Cascade=2" means two stages however it is written. The result is the entry's value,
// which is its index unless the entry says "=N".
bool parseListValue(const PinDescription& pin, const std::string& text, int16_t* value, std::string* error);
// The index of a list value among the entries, -1 when none has it.
int listIndexOfValue(const PinDescription& pin, int32_t value);

// A stream value in volts ("4", "4 V"), as a sample value (volts / 10). A value with another unit
// ("440Hz") is refused with a hint from the module's pins (a list pin with a "Hz" mode).
bool parseStreamValue(const std::vector<HostPin>& pins, const PinDescription& pin, const std::string& text, float* sample,
                      std::string* error);
// The same without the module's other pins to draw a hint from.
bool parseStreamValue(const PinDescription& pin, const std::string& text, float* sample, std::string* error);
// A number of volts as a sample value; refused when not finite or beyond a float sample. shown is
// the value as the message shows it.
bool streamSample(const PinDescription& pin, double volts, const std::string& shown, float* sample, std::string* error);

// The sample range of a stream input: its range text ("hi,lo,hi,lo" in volts) or +/-10 V.
struct StreamRange {
    float low = -1.0f;
    float high = 1.0f;
    bool declared = false;
};
StreamRange streamRange(const PinDescription& pin);

// List entries with their white space trimmed, for messages.
std::string listForMessage(const PinDescription& pin, size_t maxEntries = 12);
std::string typeName(const PinDescription& pin);

}  // namespace sehost::tool
