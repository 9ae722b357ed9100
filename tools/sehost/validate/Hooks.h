// Counting of heap and lock calls made by module code. The counters run only while g_active is
// set, which the watch does while a block routine or an event handler of the module runs (and
// not while the module is inside a host callback).
#pragma once

#include <string>

namespace sehost::tool::hooks {

enum Kind { Allocation, Release, Lock, kKinds };

extern volatile int g_active;
extern volatile long g_counts[kKinds];   // while active
extern volatile long g_totals[kKinds];   // always (for leak checks); Release counts only non-null

// Whether this build sees heap and lock calls at all, and what it covers.
bool available();
std::string coverage();
// Windows: routes the plug-in's imports of heap and lock functions through the counters
// (address is any code address inside the loaded plug-in). Elsewhere: nothing to do.
bool attach(const void* addressInPlugin, std::string* error);

}  // namespace sehost::tool::hooks
