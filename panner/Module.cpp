// The panner's description, pins, open, pin handling and routine choice.
#include "Module.h"

#include "SEPinDescription.h"
#include "SEPlugin.h"
#include "SESimd.h"

namespace panner {

namespace {

const char kAboutText[] =
    "Panner\n"
    "Ver:2.0 mono to stereo, 2 volume laws x 5 pan laws\n"
    "\n"
    "Features:\n"
    "Volume Modes:\n"
    "   Linear: +/- multiplication (*for dB control use ZW_dB_to_Level)\n"
    "   Analogue: Exponential (Exp of -ve Vol = +ve)\n"
    "Pan Modes:-\n"
    "   Balanced\n"
    "   Analogue\n"
    "   Peak1: Linear Rolloff\n"
    "   Peak2: Fast Analogue Rolloff\n"
    "   Peak3: Slow Analogue Rolloff\n"
    "\n"
    "Free to use in any patch, commercial or not. Provided as is, without warranty of any kind; "
    "you may pass it on unchanged, with this text.";

// Routines by Pan_Mode (rows) and Volume Mode (columns: Linear, Analogue).
constexpr ProcessFunction kRoutines[kPanModeCount][2] = {
    {SEModule_base::routine<Module, &Module::processBalancedLinear>(),
     SEModule_base::routine<Module, &Module::processBalancedAnalogue>()},
    {SEModule_base::routine<Module, &Module::processAnalogueLinear>(),
     SEModule_base::routine<Module, &Module::processAnalogueAnalogue>()},
    {SEModule_base::routine<Module, &Module::processPeak1Linear>(),
     SEModule_base::routine<Module, &Module::processPeak1Analogue>()},
    {SEModule_base::routine<Module, &Module::processPeak2Linear>(),
     SEModule_base::routine<Module, &Module::processPeak2Analogue>()},
    {SEModule_base::routine<Module, &Module::processPeak3Linear>(),
     SEModule_base::routine<Module, &Module::processPeak3Analogue>()},
};

}  // namespace

// Until the host reports its pins: silent, constant, not armed.
Module::Module(SEHostCallback callback, intptr_t hostValue)
    : SEModule_base(callback, hostValue),
      m_inBuffer(nullptr),
      m_leftBuffer(nullptr),
      m_rightBuffer(nullptr),
      m_panBuffer(nullptr),
      m_volumeBuffer(nullptr),
      m_inLevel(0.0f),
      m_volumeLevel(0.0f),
      m_leftPin(nullptr),
      m_rightPin(nullptr),
      m_blockSize(m_hostBlockSize),
      m_sleepCountdown(m_hostBlockSize),
      m_sleepArmed(0),
      m_panStreaming(0),
      m_volumeStreaming(0),
      m_inStreaming(0),
      m_controlsStreaming(0),
      m_wide(0),
      m_panMode(0),
      m_volumeMode(0) {}

Module::~Module() = default;

bool Module::describePin(int32_t index, SEPinProperties* p) {
    switch (index) {
        case kAudioIn: return describeStreamIn(p, &m_inBuffer, "Audio_In", "0", nullptr, IO_HOST_HINT);
        case kVolume: return describeStreamIn(p, &m_volumeBuffer, "Volume", "10.00");
        case kPan: return describeStreamIn(p, &m_panBuffer, "Pan +/-5", "0.00", "5,-5,5,-5");
        case kLeft: return describeStreamOut(p, &m_leftBuffer, "Left");
        case kRight: return describeStreamOut(p, &m_rightBuffer, "Right");
        case kPanMode: return describeListIn(p, &m_panMode, "Pan_Mode", "0", "Balanced,Analogue,Peak1,Peak2,Peak3");
        case kVolumeMode: return describeListIn(p, &m_volumeMode, "Volume Mode", "0", "Linear,Analogue");
        default: return false;
    }
}

// No routine is installed here: the base's empty one stays until a mode pin reports.
void Module::open() {
    SEModule_base::open();
    m_wide = seChooseSimdPath() == SESimdPath::Avx2;  // for this instance's life
    m_blockSize = getBlockSize();
    m_sleepCountdown.restart(m_blockSize);
    // A host holding fewer pins leaves the outputs without a pin to report on.
    m_leftPin = heldPin(kLeft);
    m_rightPin = heldPin(kRight);
}

void Module::selectRoutine() {
    if (m_panMode < 0 || m_panMode >= kPanModeCount) return;  // not a listed mode: keep the routine
    setProcessFunction(kRoutines[m_panMode][m_volumeMode != 0 ? 1 : 0]);
}

void Module::onPinStatusChange(SEPin* pin) {
    const bool streaming = pin->isStreaming();
    switch (pin->getIndex()) {
        case kAudioIn:
            m_inLevel = streaming ? 1.0f : pin->getValue();
            m_inStreaming = streaming;
            break;
        case kVolume:
            m_volumeLevel = streaming ? 1.0f : pin->getValue();
            m_volumeStreaming = streaming;
            break;
        case kPan:
            m_panStreaming = streaming;
            break;
        case kPanMode:
        case kVolumeMode:
            selectRoutine();
            break;
        default:
            break;
    }

    // Common tail: the outputs' status from the levels and what streams, then sleep arming.
    m_controlsStreaming = m_panStreaming + m_volumeStreaming;
    const float level = m_inLevel * m_volumeLevel;
    int32_t status;
    if (level == 0.0f || level != level)
        status = PS_CHANGED_ONCE;  // silent (or undefined) whatever the pan does
    else if (m_inStreaming + m_controlsStreaming != 0)
        status = PS_STREAMING;
    else
        status = PS_CHANGED_ONCE;
    const int32_t clock = SampleClock();
    if (m_leftPin) m_leftPin->sendStatus(clock, status);
    if (m_rightPin) m_rightPin->sendStatus(clock, status);
    m_sleepArmed = status < PS_STREAMING;
    m_sleepCountdown.restart(m_blockSize);
}

}  // namespace panner

SE_DECLARE_PLUGIN(panner::Module, "ZW_Panner2", "Pan_Lin_Vol_ZW2003", panner::kAboutText, 0x5A575032u)
