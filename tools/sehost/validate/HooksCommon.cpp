/*
 * Storage for the shared counters; counting starts inactive, at zero.
 */
#include "validate/Hooks.h"

namespace sehost::tool::hooks {

volatile int g_active = 0;
volatile long g_counts[kKinds] = {0, 0, 0};
volatile long g_totals[kKinds] = {0, 0, 0};

}  // namespace sehost::tool::hooks
