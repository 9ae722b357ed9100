// A plug-in for the LV2 wrapper's tests that shows on its outputs what the host did to it: the
// ordinal, clock and length of every block call, the statuses and values its inputs arrived with.
// One pin of each port kind: "Audio In" (audio), "Level" (control with a range), "Sync In" (CV),
// "Mode" (list with an explicit value). Mode "Sleep" asks the host to sleep on every call.
#include "SEPin.h"
#include "SEPlugin.h"

namespace {

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, intptr_t hostValue) : SEModule_base(callback, hostValue) {}

    // Starts from a stream output, so the output cases set only name and variable, and the inputs
    // override the direction. Returning false past the last index ends the pin list.
    bool describePin(int32_t index, SEPinProperties* p) override {
        p->datatype = DT_FSAMPLE;
        p->direction = DR_OUT;
        switch (index) {
            case 0: p->name = "Audio In"; p->direction = DR_IN; p->variable = &m_audio; p->defaultValue = "0"; break;
            case 1:
                p->name = "Level"; p->direction = DR_IN; p->variable = &m_level; p->defaultValue = "2.5";
                p->listOrRange = "5,-5,5,-5";
                break;
            case 2: p->name = "Sync In"; p->direction = DR_IN; p->variable = &m_sync; p->defaultValue = "1.5"; break;
            case 3:
                // The list mixes implicit and explicit values: the third entry has index 2 but
                // delivers 7, so a host that passes the index instead of the value shows up on
                // "Mode Seen".
                p->name = "Mode"; p->direction = DR_IN; p->datatype = DT_LIST; p->variable = &m_mode;
                p->defaultValue = "0"; p->listOrRange = "Run,Sleep,Odd=7";
                break;
            case 4: p->name = "Through"; p->variable = &m_through; break;
            case 5: p->name = "Calls"; p->variable = &m_calls; break;
            case 6: p->name = "Clock"; p->variable = &m_clock; break;
            case 7: p->name = "Count"; p->variable = &m_count; break;
            case 8: p->name = "Level Seen"; p->variable = &m_levelSeen; break;
            case 9: p->name = "Level Clock"; p->variable = &m_levelClock; break;
            case 10: p->name = "Statuses"; p->variable = &m_statuses; break;
            case 11: p->name = "Mode Seen"; p->variable = &m_modeSeen; break;
            default: return false;
        }
        return true;
    }

    void onPinStatusChange(SEPin* pin) override {
        const int32_t status = pin->getStatus();
        switch (pin->getIndex()) {
            case 0: m_status[0] = status; break;
            case 1:
                m_status[1] = status;
                // Value and clock are latched here rather than read in write(), so the outputs
                // show what the module was told and when, not what the pin buffer holds later.
                m_lastLevel = pin->getValue();
                m_lastLevelClock = SampleClock();
                break;
            case 2: m_status[2] = status; break;
            default: break;
        }
        // Any pin's change chooses the routine again. Only value 1, "Sleep", selects
        // processSleep(); 0 and 7 both run normally.
        if (m_mode == 1) setProcessFunction(routine<Module, &Module::processSleep>());
        else setProcessFunction(routine<Module, &Module::processRun>());
    }

    void processRun(int32_t offset, int32_t count) { write(offset, count); }
    void processSleep(int32_t offset, int32_t count) {
        // The block is written before asking to sleep, so its outputs are complete.
        write(offset, count);
        hostCall(HC_SLEEP);
    }

private:
    void write(int32_t offset, int32_t count) {
        // Counted once per call, not per sample, so a run split into blocks shows as steps on
        // "Calls".
        ++m_callCount;
        const uint32_t clock = static_cast<uint32_t>(SampleClock());
        // Packs three statuses into decimal digits: 2, 1 and 0 for audio, level and sync give 210.
        // Digits stay readable only while each status is between 0 and 9.
        const float statuses = static_cast<float>(m_status[0] * 100 + m_status[1] * 10 + m_status[2]);
        for (int32_t i = offset; i < offset + count; ++i) {
            m_through[i] = m_audio[i] + m_sync[i];
            m_calls[i] = static_cast<float>(m_callCount);
            // Unsigned arithmetic, so the clock wraps modulo 2^32 within a block. i - offset makes
            // the first sample written carry the clock of the call.
            m_clock[i] = static_cast<float>(clock + static_cast<uint32_t>(i - offset));
            m_count[i] = static_cast<float>(count);
            m_levelSeen[i] = m_lastLevel;
            m_levelClock[i] = static_cast<float>(static_cast<uint32_t>(m_lastLevelClock));
            m_statuses[i] = statuses;
            m_modeSeen[i] = static_cast<float>(m_mode);
        }
    }

    float* m_audio = nullptr;
    float* m_level = nullptr;
    float* m_sync = nullptr;
    int16_t m_mode = 0;
    float* m_through = nullptr;
    float* m_calls = nullptr;
    float* m_clock = nullptr;
    float* m_count = nullptr;
    float* m_levelSeen = nullptr;
    float* m_levelClock = nullptr;
    float* m_statuses = nullptr;
    float* m_modeSeen = nullptr;
    // -1 means no status has arrived yet; if none has, "Statuses" shows -111.
    int32_t m_status[3] = {-1, -1, -1};
    // Outside the -5 to 5 range of "Level", so a value that was never delivered stands out.
    float m_lastLevel = -99.0f;
    int32_t m_lastLevelClock = -1;
    int32_t m_callCount = 0;
};

}  // namespace

SE_DECLARE_PLUGIN(Module, "SE LV2 Probe", "SE_LV2_Probe", "Shows the host's calls on its outputs.", 0x4C563250)
