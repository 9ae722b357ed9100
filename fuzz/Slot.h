// One instance as the fuzzing host keeps it: the host library's Instance, where the host is in
// its block, and what every buffer must hold.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Instance.h"
#include "OutputRules.h"
#include "Values.h"

namespace sefuzz {

// An input stream pin: its status, what it streams, and what its buffer must hold (the module
// may read it, never write it).
struct InputPin {
    int32_t pin = 0;
    int32_t status = PS_STEADY;
    Stream source;
    std::vector<float> expected;
};

struct OutputPin {
    int32_t pin = 0;
    std::vector<float> before;  // the buffer before the current entry into the module
};

struct Slot {
    std::unique_ptr<sehost::Instance> instance;
    int32_t bufferSize = 0;   // the host's buffers
    int32_t blockLength = 0;  // the block size the module was opened with (<= bufferSize)
    int32_t pendingBlockSize = 0;
    uint32_t bufferClock = 0;
    int32_t position = 0;     // next sample of the block
    bool honourSleep = true;
    std::vector<InputPin> inputs;
    std::vector<OutputPin> outputs;
    std::vector<int32_t> listPins;
    std::vector<std::vector<int32_t>> listValues;  // entry values per list pin
    FilterBand band;

    InputPin* inputOf(int32_t pin) {
        for (InputPin& input : inputs)
            if (input.pin == pin) return &input;
        return nullptr;
    }

    const std::vector<int32_t>& listValuesOf(int32_t pin) const {
        static const std::vector<int32_t> none;
        for (size_t i = 0; i < listPins.size(); ++i)
            if (listPins[i] == pin) return listValues[i];
        return none;
    }
};

}  // namespace sefuzz
