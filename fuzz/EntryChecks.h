// What the host checks after every entry into the module: canaries intact, input buffers exactly
// as written, output samples outside a block call's span untouched (no buffer at all changed by
// an event or a dispatcher request), no host call the host library refused, and the module's
// output rule over the call's span. Full-buffer comparisons stop at a budget per input, so long
// scripts stay fast; past it, the call's own span is still checked.
#pragma once

#include <cstdint>

#include "OutputRules.h"
#include "Slot.h"

namespace sefuzz {

class EntryChecks {
public:
    explicit EntryChecks(ModuleKind kind) : m_kind(kind) {}

    // The output buffers as they are now; call before entering the module.
    void snapshot(Slot& slot);
    // After a dispatcher request or an event.
    void afterEntry(Slot& slot, const char* what);
    // After a block call at (offset, count).
    void afterCall(Slot& slot, int32_t offset, int32_t count);
    // After a close: only the host library's own complaints remain to be seen.
    void afterClose(Slot& slot);

private:
    void hostErrors(Slot& slot, const char* what);
    void guards(Slot& slot, const char* what);
    void outputRule(Slot& slot, int32_t offset, int32_t count);
    bool outputRuleApplies(const Slot& slot, int32_t offset, int32_t count) const;

    ModuleKind m_kind;
    int64_t m_compared = 0;
};

}  // namespace sefuzz
