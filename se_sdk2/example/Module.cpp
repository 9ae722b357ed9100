// The framework's example module, a gain: Audio Out = Audio In x Gain, with an Active switch.
// se_sdk2/README.md walks through all of it, in order; a test checks that the guide quotes this
// file word for word. It builds and is validated like the three modules, and ships nowhere.
#include "SEBlockSpan.h"
#include "SEPin.h"
#include "SEPinDescription.h"
#include "SEPlugin.h"
#include "SESleepCountdown.h"

namespace example {

// Pin indices, in description order.
enum PinIndex : int32_t { kAudioIn = 0, kGain = 1, kAudioOut = 2, kActive = 3 };

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, intptr_t hostValue) : SEModule_base(callback, hostValue) {}

    bool describePin(int32_t index, SEPinProperties* p) override {
        switch (index) {
            case kAudioIn: return describeStreamIn(p, &m_inBuffer, "Audio In", "0");
            case kGain: return describeStreamIn(p, &m_gainBuffer, "Gain", "10.00", "10,0,10,0");
            case kAudioOut: return describeStreamOut(p, &m_outBuffer, "Audio Out");
            case kActive: return describeListIn(p, &m_active, "Active", "1", "OFF,ON");
            default: return false;
        }
    }

    void open() override {
        SEModule_base::open();  // creates the pins and binds them to the variables above
        m_blockSize = getBlockSize();
        m_outPin = heldPin(kAudioOut);  // null if the host holds fewer pins
    }

    void onPinStatusChange(SEPin* pin) override {
        switch (pin->getIndex()) {
            case kAudioIn: m_inStreaming = pin->isStreaming(); break;
            case kGain:
                m_gainStreaming = pin->isStreaming();
                if (!m_gainStreaming) m_gain = pin->getValue();  // constant: read it once, here
                break;
            default: break;  // Active: the host has written its index into m_active
        }
        // One routine per combination of the controls, so that no sample loop tests one.
        if (m_active == 0)
            setProcessFunction(routine<Module, &Module::processSilence>());
        else if (m_gainStreaming)
            setProcessFunction(routine<Module, &Module::processStreamingGain>());
        else
            setProcessFunction(routine<Module, &Module::processConstantGain>());
        // With nothing streaming in, the output is constant from now on: say so, write one more
        // block of it, then ask to sleep.
        const bool streaming = m_active != 0 && (m_inStreaming || m_gainStreaming);
        if (m_outPin) m_outPin->sendStatus(SampleClock(), streaming ? PS_STREAMING : PS_CHANGED_ONCE);
        m_settled = !streaming;
        m_sleepCountdown.restart(m_blockSize);
    }

    void processConstantGain(int32_t offset, int32_t count) {
        if (m_settled) m_sleepCountdown.countDown(*this, count);
        const int32_t n = samplesInBlock(m_blockSize, offset, count);
        if (n == 0 || m_inBuffer == nullptr || m_outBuffer == nullptr) return;
        const float* in = m_inBuffer + offset;
        float* out = m_outBuffer + offset;
        for (int32_t i = 0; i < n; ++i) out[i] = in[i] * m_gain;
    }

    void processStreamingGain(int32_t offset, int32_t count) {
        const int32_t n = samplesInBlock(m_blockSize, offset, count);
        if (n == 0 || m_inBuffer == nullptr || m_gainBuffer == nullptr || m_outBuffer == nullptr) return;
        const float* in = m_inBuffer + offset;
        const float* gain = m_gainBuffer + offset;
        float* out = m_outBuffer + offset;
        for (int32_t i = 0; i < n; ++i) out[i] = in[i] * gain[i];
    }

    void processSilence(int32_t offset, int32_t count) {
        m_sleepCountdown.countDown(*this, count);
        const int32_t n = samplesInBlock(m_blockSize, offset, count);
        if (n == 0 || m_outBuffer == nullptr) return;
        float* out = m_outBuffer + offset;
        for (int32_t i = 0; i < n; ++i) out[i] = 0.0f;
    }

private:
    float* m_inBuffer = nullptr;  // the host writes each stream pin's buffer address here
    float* m_gainBuffer = nullptr;
    float* m_outBuffer = nullptr;
    int16_t m_active = 1;         // and each list pin's entry index here
    SEPin* m_outPin = nullptr;
    float m_gain = 1.0f;          // Gain while it is constant
    int32_t m_blockSize = 0;
    bool m_inStreaming = false;
    bool m_gainStreaming = false;
    bool m_settled = false;       // the output is constant: count down to sleep
    SESleepCountdown<0> m_sleepCountdown;
};

}  // namespace example

SE_DECLARE_PLUGIN(example::Module, "SE_SDK_Example_Gain", "SE_SDK_Example_Gain",
                  "Example gain module of the se_sdk2 guide\n"
                  "Audio Out = Audio In x Gain (10 V = unity); Active OFF writes silence.\n"
                  "Not a deliverable: it shows how a module is written.",
                  0x53444B47u)
