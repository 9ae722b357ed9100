// Watches module code while it runs: heap and lock calls inside block routines and events, and
// the floating-point environment (SSE control word, x87 control word) across every entry into
// the module, which a plug-in must leave as it found it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Instance.h"
#include "validate/Hooks.h"

namespace sehost::tool {

struct FpEnvironment {
    uint32_t mxcsr = 0;
    uint16_t x87 = 0;
    // The control bits only: rounding, flush-to-zero, denormals-are-zero and the exception masks.
    // The exception flags are sticky status that arithmetic sets, not part of the environment.
    static constexpr uint32_t kMxcsrControl = 0xFFC0u;
    static constexpr uint16_t kX87Control = 0x1F3Fu;
    bool operator==(const FpEnvironment& o) const {
        return (mxcsr & kMxcsrControl) == (o.mxcsr & kMxcsrControl) && (x87 & kX87Control) == (o.x87 & kX87Control);
    }
    bool operator!=(const FpEnvironment& o) const { return !(*this == o); }
    static FpEnvironment current();
    static void restore(const FpEnvironment& env);
    std::string describe() const;
};

// One kind of violation, counted, with the first few places it happened.
struct ViolationLog {
    long count = 0;
    std::vector<std::string> first;
    void add(long n, const std::string& where) {
        count += n;
        if (first.size() < 3) first.push_back(where);
    }
};

// For calls that are no part of a check: sees nothing, but puts the host's floating-point
// environment back after each, as the watch does.
class FpGuard : public ModuleCallObserver {
public:
    void enter(Kind kind) override {
        if (kind != HostCallback && m_depth++ == 0) m_saved = FpEnvironment::current();
    }
    void leave(Kind kind) override {
        if (kind != HostCallback && m_depth > 0 && --m_depth == 0 && FpEnvironment::current() != m_saved) FpEnvironment::restore(m_saved);
    }

private:
    int m_depth = 0;
    FpEnvironment m_saved;
};

class Watch : public ModuleCallObserver {
public:
    static Watch& instance();

    void enter(Kind kind) override;
    void leave(Kind kind) override;

    // What the host is doing, used to say where a violation happened.
    void setContext(const std::string& context) { m_context = context; }

    ViolationLog allocations, releases, locks, fpChanges;
    long blockCalls = 0, events = 0;

private:
    std::string where(Kind kind) const;
    int m_depth = 0;
    Kind m_outer = Dispatch;
    FpEnvironment m_entryEnv;
    long m_start[hooks::kKinds] = {0, 0, 0};
    bool m_fpReported = false;
    std::string m_context;
};

}  // namespace sehost::tool
