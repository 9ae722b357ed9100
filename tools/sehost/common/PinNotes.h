// What the numbers on the pins of this project's three modules mean, for `info`: stream values are
// volts (1.0 in a buffer is 10 V), and each module reads its volts in its own way.
#pragma once

#include <string>

namespace sehost::tool {

// The note for a pin of a module known by its id, or empty.
std::string pinNote(const std::string& moduleId, const std::string& pinName);

// The volt scale, said once.
extern const char* const kVoltScale;

}  // namespace sehost::tool
