// The mono-to-stereo panner: two volume laws, five pan laws, one block routine per combination.
//
// Files: Module.cpp (description, pins, open, pin handling, routine choice), Routines.cpp (the
// routine frame and the ten routines), GainLaws.h (the laws the frame is templated over).
#pragma once

#include <cstdint>

#include "SEModule_base.h"
#include "SEPin.h"
#include "SESleepCountdown.h"

namespace panner {

// Pin indices, in description order.
enum PinIndex : int32_t {
    kAudioIn = 0,
    kVolume = 1,
    kPan = 2,
    kLeft = 3,
    kRight = 4,
    kPanMode = 5,
    kVolumeMode = 6,
};

constexpr int32_t kPanModeCount = 5;  // Balanced, Analogue, Peak1, Peak2, Peak3

class Module : public SEModule_base {
public:
    Module(SEHostCallback callback, intptr_t hostValue);
    ~Module() override;

    void onPinStatusChange(SEPin* pin) override;
    void open() override;
    bool describePin(int32_t index, SEPinProperties* properties) override;

    // The ten routines, by pan law and volume law.
    void processBalancedLinear(int32_t offset, int32_t count);
    void processBalancedAnalogue(int32_t offset, int32_t count);
    void processAnalogueLinear(int32_t offset, int32_t count);
    void processAnalogueAnalogue(int32_t offset, int32_t count);
    void processPeak1Linear(int32_t offset, int32_t count);
    void processPeak1Analogue(int32_t offset, int32_t count);
    void processPeak2Linear(int32_t offset, int32_t count);
    void processPeak2Analogue(int32_t offset, int32_t count);
    void processPeak3Linear(int32_t offset, int32_t count);
    void processPeak3Analogue(int32_t offset, int32_t count);

private:
    // The frame every routine shares: sleep countdown, then the per-sample or the block path.
    template <class PanLaw, class VolumeLaw>
    void processFrame(int32_t offset, int32_t count);
    // Installs the routine of the current Pan_Mode and Volume Mode.
    void selectRoutine();

    float* m_inBuffer;
    float* m_leftBuffer;
    float* m_rightBuffer;
    float* m_panBuffer;
    float* m_volumeBuffer;
    float m_inLevel;      // 1.0 while Audio_In streams, else its constant value
    float m_volumeLevel;  // 1.0 while Volume streams, else its constant value
    SEPin* m_leftPin;
    SEPin* m_rightPin;
    int32_t m_blockSize;
    SESleepCountdown<0> m_sleepCountdown;  // samples left before asking to sleep; stops at 0
    int32_t m_sleepArmed;
    int32_t m_panStreaming;
    int32_t m_volumeStreaming;
    int32_t m_inStreaming;
    int32_t m_controlsStreaming;  // nonzero selects the per-sample path
    int32_t m_wide;               // the AVX2 loops (chosen at open), else the SSE2 ones
    int16_t m_panMode;
    int16_t m_volumeMode;
};

}  // namespace panner
