/*
 * Turns the fuzzer's bytes into a sequence of host operations on up to three module instances and
 * the library's exports. Each operation byte picks a slot and an action, and the action reads its
 * own parameters from the same source, so the order of reads is part of the script format. A slot
 * carries the host's view of time: bufferClock is the clock at the block's first sample, position
 * the next sample in it. Events and block calls are framed by a snapshot before and a check after,
 * and input buffers are rewritten only outside that frame.
 */
#include "HostScript.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "EntryChecks.h"
#include "Findings.h"
#include "Instance.h"
#include "Slot.h"
#include "Values.h"

namespace sefuzz {

namespace {

constexpr int kSlots = 3;
constexpr int32_t kGuardSamples = 8;
// Per input, so that libFuzzer keeps a high rate of executions: operations and samples processed.
constexpr int32_t kMaxOps = 1000;
// Checked between operations and between the blocks of a run, so a script can exceed it by at most
// part of one block. It equals 8192 blocks of 64 samples.
constexpr int64_t kMaxSamples = int64_t(1) << 19;

// The order is part of the script format: step takes the byte modulo OpCount, so adding or moving
// an entry changes what stored inputs do.
enum Op : uint8_t { Create, Close, Set, Status, RawEvent, Dispatch, Process, Finish, Run, Gap, Library, OpCount };

// Plays one script. The three slots share one EntryChecks and therefore one comparison budget, and
// they share the sample limit.
class Script {
public:
    Script(const std::shared_ptr<sehost::Library>& library, ModuleKind kind, ByteSource& in)
        : m_library(library), m_kind(kind), m_in(in), m_checks(kind) {}

    void run() {
        for (int32_t op = 0; op < kMaxOps && !m_in.empty() && m_samples < kMaxSamples; ++op) step();
        // Instances still open are closed here, so the close path and its check run even when the
        // script has no Close operation.
        for (Slot& slot : m_slots) closeSlot(slot);
    }

private:
    // ---- The script's operations ----

    void step() {
        const uint8_t code = m_in.byte();
        // With 11 operations and 3 slots, byte 28 gives 28 / 11 = 2 for the slot and 28 % 11 = 6
        // for Process.
        Slot& slot = m_slots[(code / OpCount) % kSlots];
        const int slotIndex = (code / OpCount) % kSlots;
        const Op op = static_cast<Op>(code % OpCount);
        if (op == Create) {
            create(slot, slotIndex, true);
            return;
        }
        if (op == Close) {
            trace("[%d] close", slotIndex);
            closeSlot(slot);
            return;
        }
        if (op == Library) {
            libraryEntries();
            return;
        }
        // An operation on an empty slot first gets an instance with the default options. That path
        // reads no script bytes, so the operation's own parameters still follow its code directly.
        if (!slot.instance) create(slot, slotIndex, false);
        switch (op) {
            case Set: setPin(slot, slotIndex); break;
            case Status: statusOnly(slot, slotIndex); break;
            case RawEvent: rawEvent(slot, slotIndex); break;
            case Dispatch: dispatch(slot, slotIndex); break;
            case Process: callOrSkip(slot, slotIndex, true); break;
            case Finish: finishBlock(slot, slotIndex); break;
            case Run: runBlocks(slot, slotIndex); break;
            case Gap: callOrSkip(slot, slotIndex, false); break;
            default: break;
        }
    }

    // Create and open, with options from the script (or the defaults for a slot first used by
    // another operation): rate, block size, clock, pin count, canaries, sleep, shared memory.
    void create(Slot& slot, int slotIndex, bool fromScript) {
        closeSlot(slot);
        sehost::InstanceOptions options;
        options.sampleRate = 44100.0f;
        options.blockSize = 64;
        options.guardSamples = kGuardSamples;
        options.recordCalls = false;  // nothing reads the logs; preallocating them halves the rate
        uint8_t flags = 0x27;  // report statuses, honour sleep, defaults
        uint32_t clock = 0;
        if (fromScript) {
            options.sampleRate = pickSampleRate(m_in);
            options.blockSize = pickBlockSize(m_in);
            // Bit 0x01 reports the inputs after open, 0x02 makes those reports streaming, 0x04
            // honours sleep, 0x08 refuses shared memory, 0x10 drops the canaries and 0x20 applies
            // the pin defaults. The preset 0x27 therefore reports streaming inputs, honours sleep
            // and applies defaults.
            flags = m_in.byte();
            clock = pickClock();
            options.pinCountOverride = pickPinCount();
            options.refuseSharedMemory = (flags & 0x08) != 0;
            if (flags & 0x10) options.guardSamples = 0;  // buffers end where ASan sees them
        }
        options.honourSleep = (flags & 0x04) != 0;
        trace("[%d] create rate %g block %d flags 0x%02x clock %" PRIu32 " pins %d", slotIndex,
              static_cast<double>(options.sampleRate), options.blockSize, flags, clock,
              options.pinCountOverride);

        slot.instance.reset(new sehost::Instance(m_library, options));
        std::string error;
        if (!slot.instance->create(&error)) finding("create failed: %s", error.c_str());
        // bufferSize stays fixed for the instance's life and sizes the comparison copies.
        // blockLength is what the calls use now, and pendingBlockSize is what the module was last
        // told; the two part when a size message arrives and meet again at a reopen.
        slot.bufferSize = options.blockSize;
        slot.blockLength = options.blockSize;
        slot.pendingBlockSize = options.blockSize;
        slot.honourSleep = options.honourSleep;
        slot.bufferClock = clock;
        slot.position = 0;
        slot.band.reset();
        slot.inputs.clear();
        slot.outputs.clear();
        slot.listPins.clear();
        slot.listValues.clear();
        // Must come before the loop below, which reads each stream input's first sample as the
        // constant its source starts with.
        if (flags & 0x20) slot.instance->applyDefaults();
        for (const sehost::HostPin& pin : slot.instance->pins()) {
            const sehost::PinDescription& d = pin.description;
            if (d.isStream() && pin.data != nullptr) {
                if (d.isInput()) {
                    InputPin input;
                    input.pin = pin.index;
                    input.source = Stream::constant(pin.data[0]);
                    input.expected.assign(static_cast<size_t>(slot.bufferSize), 0.0f);
                    slot.inputs.push_back(std::move(input));
                } else {
                    OutputPin output;
                    output.pin = pin.index;
                    output.before.assign(static_cast<size_t>(slot.bufferSize), 0.0f);
                    slot.outputs.push_back(std::move(output));
                }
            } else if (d.isList() && d.isInput()) {
                slot.listPins.push_back(pin.index);
                slot.listValues.push_back(entryValues(d.listOrRange));
            }
        }
        slot.instance->setBufferClock(static_cast<int32_t>(slot.bufferClock));
        // The inputs are filled and the clock is set before the snapshot and the open, so the
        // module can read valid samples while opening and the check afterwards has matching
        // copies.
        for (InputPin& input : slot.inputs) fill(slot, input, 0);

        m_checks.snapshot(slot);
        if (!slot.instance->open(&error)) finding("open failed: %s", error.c_str());
        m_checks.afterEntry(slot, "MO_OPEN");
        if (flags & 0x01) reportAll(slot, (flags & 0x02) != 0);
    }

    // The values of a list's entries; the same lists come with every instance, so each is parsed once.
    static const std::vector<int32_t>& entryValues(const std::string& list) {
        // Lives as long as the process and is never erased from. A std::map keeps references to
        // its elements valid when others are inserted, so the returned reference stays usable.
        static std::map<std::string, std::vector<int32_t>> parsed;
        auto it = parsed.find(list);
        if (it == parsed.end()) {
            std::vector<int32_t> values;
            for (const sehost::ListEntry& e : sehost::parseList(list)) values.push_back(e.value);
            it = parsed.emplace(list, std::move(values)).first;
        }
        return it->second;
    }

    // Chooses the clock of the first sample. With case 1 and a following byte of 0xF0 it is
    // 0x7FFFFFF0, so the signed value wraps 16 samples into the first block.
    uint32_t pickClock() {
        const uint8_t b = m_in.byte();
        switch (b % 8) {
            case 1: return 0x7FFFFF00u + m_in.byte();  // the signed wrap inside the first blocks
            case 2: return 0xFFFFFF00u + m_in.byte();  // the unsigned wrap
            case 3: return m_in.u32();
            case 4: return static_cast<uint32_t>(m_in.byte()) * 1000u;
            default: return 0;
        }
    }

    // HC_PIN_COUNT's answer: usually the pins the host holds, sometimes fewer or more.
    int32_t pickPinCount() {
        const uint8_t b = m_in.byte();
        // Bytes from 200 up index the table modulo its 13 entries: 200 answers 5 pins, 207 answers
        // 40.
        if (b < 200) return -1;
        static const int32_t counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 40};
        return counts[b % (sizeof counts / sizeof counts[0])];
    }

    // Does nothing on an empty slot, so it can be called before a create and again at the end. The
    // check reads the instance's errors, so it has to run before the reset destroys the instance.
    void closeSlot(Slot& slot) {
        if (!slot.instance) return;
        slot.instance->close();
        m_checks.afterClose(slot);
        slot.instance.reset();
    }

    // A new value on an input pin at the current sample, reported with a status event.
    void setPin(Slot& slot, int slotIndex) {
        std::vector<sehost::HostPin>& pins = slot.instance->pins();
        if (pins.empty()) return;
        const int32_t pin = static_cast<int32_t>(m_in.byte() % pins.size());
        const sehost::PinDescription& d = pins[static_cast<size_t>(pin)].description;
        // May start a new block, which moves position back to 0, so it has to precede the code
        // that uses position to index the buffers.
        beforeEvent(slot);
        if (d.isList() && d.isInput()) {
            const int16_t value = pickListValue(m_in, slot.listValuesOf(pin));
            const int32_t status = pickStatus(m_in);
            trace("[%d] @%d list pin %d = %d status %d", slotIndex, slot.position, pin, value, status);
            slot.instance->setList(pin, value, status);
            m_checks.afterEntry(slot, "a list pin's status event");
            return;
        }
        InputPin* input = slot.inputOf(pin);
        const int32_t status = pickStatus(m_in);
        if (input == nullptr) {
            trace("[%d] @%d status %d on pin %d", slotIndex, slot.position, status, pin);
            slot.instance->setStatus(pin, status);
            m_checks.afterEntry(slot, "a status event on an output pin");
            return;
        }
        input->status = status;
        input->source = status == PS_STREAMING ? Stream::read(m_in) : Stream::constant(pickValue(m_in));
        // The new source takes over at the current sample and earlier samples of the block keep
        // their values. The buffer is written before the status event, so the module finds the new
        // value there when it handles the event.
        fill(slot, *input, slot.position);
        trace("[%d] @%d stream pin %d status %d first %g", slotIndex, slot.position, pin, status,
              static_cast<double>(input->expected[static_cast<size_t>(slot.position)]));
        slot.instance->setStatus(pin, status);
        m_checks.afterEntry(slot, "a stream pin's status event");
    }

    // A status change without a new value; an input that stops streaming holds its current sample.
    void statusOnly(Slot& slot, int slotIndex) {
        std::vector<sehost::HostPin>& pins = slot.instance->pins();
        if (pins.empty()) return;
        const int32_t pin = static_cast<int32_t>(m_in.byte() % pins.size());
        const int32_t status = pickStatus(m_in);
        beforeEvent(slot);
        if (InputPin* input = slot.inputOf(pin)) {
            // Without this the source would go on producing changing samples under a status that
            // says they no longer change. A change the other way keeps the source as it is, so a
            // constant may be reported as streaming.
            if (status != PS_STREAMING && input->status == PS_STREAMING) {
                input->source = Stream::constant(input->expected[static_cast<size_t>(slot.position)]);
                fill(slot, *input, slot.position);
            }
            input->status = status;
        }
        trace("[%d] @%d status %d on pin %d", slotIndex, slot.position, status, pin);
        slot.instance->setStatus(pin, status);
        m_checks.afterEntry(slot, "a status event");
    }

    // An event record as a host may build it: any type but a call to a code address, any pin
    // index (past the pins, negative), any status or data words. Stamped at the current clock.
    void rawEvent(Slot& slot, int slotIndex) {
        static const int32_t types[] = {EV_PIN_STATUS, EV_DATA, 6, 7, EV_CALL, 1, 3, 100, -1};
        const uint8_t t = m_in.byte();
        SEEvent event{};
        event.type = types[t % (sizeof types / sizeof types[0])];
        // The low bit of one byte chooses between an arbitrary 32-bit value and a status from
        // pickStatus.
        event.arg1 = (m_in.byte() & 1) ? static_cast<int32_t>(m_in.u32()) : pickStatus(m_in);
        event.arg2 = static_cast<int32_t>(m_in.u32());
        const uint8_t target = m_in.byte();
        if (event.type == EV_CALL) event.target = 0;  // the only code address a host can know
        else if (target < 240) event.target = static_cast<intptr_t>(target % 48) - 4;
        else event.target = static_cast<int32_t>(m_in.u32());
        beforeEvent(slot);
        event.time_stamp = static_cast<int32_t>(clockAt(slot, slot.position));
        trace("[%d] @%d raw event type %d arg1 %d arg2 %d target %" PRIdPTR, slotIndex, slot.position,
              event.type, event.arg1, event.arg2, event.target);
        slot.instance->deliverEvent(event);
        // blockCall skips an instance that sleeps, so a status delivered this way wakes it
        // explicitly.
        if (event.type == EV_PIN_STATUS) slot.instance->wake();
        m_checks.afterEntry(slot, "a raw event");
    }

    void dispatch(Slot& slot, int slotIndex) {
        static const int32_t opcodes[] = {MO_SET_SAMPLE_RATE, MO_SET_BLOCK_SIZE, 4, 5, MO_DESCRIBE_PIN,
                                          MO_RESET, 9, 11, MO_HOST_MESSAGE, MO_PROCESS_INFO, 14, 15, 16,
                                          20, 22, 100, -1, INT32_MIN, INT32_MAX, MO_OPEN};
        const uint8_t b = m_in.byte();
        // The table has 20 entries, so bytes below 240 reach each of them equally often; the last
        // 16 byte values read a raw opcode instead.
        int32_t opcode = b < 240 ? opcodes[b % (sizeof opcodes / sizeof opcodes[0])] : static_cast<int32_t>(m_in.u32());
        // Close is the slot's own operation; 7 and 10 are contract violations (assert "false").
        if (opcode == MO_CLOSE || opcode == 7 || opcode == 10) opcode = 4;
        // Both integers are read before the opcode is examined, so they take the same place in the
        // script for each request, even one that ignores them.
        const intptr_t index = pickInteger();
        const intptr_t value = pickInteger();
        beforeEvent(slot);
        sehost::Instance& instance = *slot.instance;
        switch (opcode) {
            case MO_SET_SAMPLE_RATE: {
                const float rate = pickSampleRate(m_in);
                trace("[%d] MO_SET_SAMPLE_RATE %g", slotIndex, static_cast<double>(rate));
                m_checks.snapshot(slot);
                instance.dispatch(opcode, index, value, nullptr, rate);
                break;
            }
            case MO_SET_BLOCK_SIZE: {
                const int32_t size = pickBlockSizeMessage(slot);
                trace("[%d] MO_SET_BLOCK_SIZE %d", slotIndex, size);
                // Only recorded here. The host's blocks keep their length until a reopen, even
                // when the announced size is zero, negative or larger than the buffers.
                slot.pendingBlockSize = size;
                m_checks.snapshot(slot);
                instance.dispatch(opcode, index, size);
                break;
            }
            case MO_OPEN:
                // This case and the next return directly because their functions run the check
                // themselves.
                reopen(slot, slotIndex);
                return;
            case MO_DESCRIBE_PIN:
                describe(slot, slotIndex, static_cast<int32_t>(index));
                return;
            case MO_PROCESS_INFO: {
                trace("[%d] MO_PROCESS_INFO", slotIndex);
                m_checks.snapshot(slot);
                const intptr_t result = instance.dispatch(opcode, index, value);
                const ProcessFunctionInfo* info = reinterpret_cast<const ProcessFunctionInfo*>(result);
                // The null tests come first so that the later terms can follow the pointers. The
                // code address must be the one the instance would call for the next block.
                if (info == nullptr || info->one != 1 || info->size != 12 || info->zero != 0 ||
                    info->function == nullptr || info->function->code != instance.processEntry() ||
                    info->function->word1 != 0 || info->function->word2 != 0)
                    finding("MO_PROCESS_INFO record does not name the installed routine");
                break;
            }
            default: {
                // MO_RESET, MO_HOST_MESSAGE and opcodes without an action; ptr to host memory or null.
                const bool withPtr = m_in.byte() & 1;
                const float opt = pickValue(m_in);
                trace("[%d] dispatch %d index %" PRIdPTR " value %" PRIdPTR " ptr %d", slotIndex, opcode,
                      index, value, withPtr);
                m_checks.snapshot(slot);
                instance.dispatch(opcode, index, value, withPtr ? m_scratch : nullptr, opt);
                break;
            }
        }
        m_checks.afterEntry(slot, "a dispatcher request");
    }

    intptr_t pickInteger() {
        static const int32_t values[] = {0, 1, -1, 2, 3, 7, 15, 16, 100, INT32_MIN, INT32_MAX, 1024};
        const uint8_t b = m_in.byte();
        if (b < 240) return values[b % (sizeof values / sizeof values[0])];
        return static_cast<int32_t>(m_in.u32());
    }

    int32_t pickBlockSizeMessage(const Slot& slot) {
        const int32_t n = slot.bufferSize;
        // For a 64-sample buffer the list is 64, 32, 1, 0, -1, 65, the two integer extremes and 64
        // again. Halving a one-sample buffer would give 0, so that entry falls back to 1.
        const int32_t sizes[] = {n, n / 2 > 0 ? n / 2 : 1, 1, 0, -1, n + 1, INT32_MAX, INT32_MIN, 64};
        const uint8_t b = m_in.byte();
        if (b < 240) return sizes[b % (sizeof sizes / sizeof sizes[0])];
        return static_cast<int32_t>(m_in.u32());
    }

    // A second MO_OPEN. The block size the module takes must describe the host's buffers, so a
    // host that announced another one first announces a size its buffers hold. The open starts
    // a new block of that size.
    void reopen(Slot& slot, int slotIndex) {
        const bool reports = m_in.byte() & 1;
        const bool streaming = m_in.byte() & 1;
        // Without this correction the new block could be empty or longer than the buffers, and
        // later fills and calls would index past their end.
        if (slot.pendingBlockSize < 1 || slot.pendingBlockSize > slot.bufferSize) {
            slot.pendingBlockSize = slot.bufferSize;
            slot.instance->dispatch(MO_SET_BLOCK_SIZE, 0, slot.bufferSize);
        }
        // The clock advances by the old block's whole length, even from its middle, so this must
        // happen before blockLength changes. With clock 0, block 64, position 10 and a pending
        // size of 32, the new 32-sample block starts at clock 64.
        slot.bufferClock += static_cast<uint32_t>(slot.blockLength);
        slot.blockLength = slot.pendingBlockSize;
        slot.position = 0;
        slot.instance->setBufferClock(static_cast<int32_t>(slot.bufferClock));
        for (InputPin& input : slot.inputs) fill(slot, input, 0);
        trace("[%d] MO_OPEN again, block %d", slotIndex, slot.blockLength);
        m_checks.snapshot(slot);
        slot.instance->dispatch(MO_OPEN);
        m_checks.afterEntry(slot, "a second MO_OPEN");
        if (reports) reportAll(slot, streaming);
    }

    // MO_DESCRIBE_PIN into a record of the host's own, not cleared: a described pin must be
    // written in full (the same description as into a cleared record), and a pin past the end
    // must leave the record alone.
    void describe(Slot& slot, int slotIndex, int32_t index) {
        const uint8_t fillKind = m_in.byte();
        const uint16_t seed = m_in.u16();
        SEPinProperties record;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&record);
        // Adding 1 keeps the seed between 1 and 65536, so it never reaches the generator's
        // substitute for zero and different seeds stay distinct.
        Random random(seed + 1u);
        for (size_t i = 0; i < sizeof record; ++i)
            bytes[i] = fillKind % 3 == 0 ? 0 : fillKind % 3 == 1 ? 0xFF : static_cast<unsigned char>(random.next());
        // A copy of the filled record, kept to show that an index past the last pin changed no
        // byte.
        SEPinProperties host = record;
        const bool nullRecord = fillKind % 7 == 6;
        trace("[%d] MO_DESCRIBE_PIN %d fill %d", slotIndex, index, fillKind % 3);
        m_checks.snapshot(slot);
        const intptr_t described = slot.instance->dispatch(MO_DESCRIBE_PIN, index, 0, nullRecord ? nullptr : &record);
        m_checks.afterEntry(slot, "MO_DESCRIBE_PIN");
        if (nullRecord) {
            if (described != 0) finding("MO_DESCRIBE_PIN with a null record returned %" PRIdPTR, described);
            return;
        }
        SEPinProperties clean;
        std::memset(&clean, 0, sizeof clean);
        // The same index is asked again with a zeroed record, and both answers must agree. A field
        // left unwritten keeps 0xFF or random bytes in one record and zeros in the other; with a
        // zero fill both records start alike.
        const intptr_t again = slot.instance->dispatch(MO_DESCRIBE_PIN, index, 0, &clean);
        m_checks.afterEntry(slot, "MO_DESCRIBE_PIN");
        if (again != described) finding("MO_DESCRIBE_PIN %d answers %" PRIdPTR " then %" PRIdPTR, index, described, again);
        if (described == 0) {
            if (std::memcmp(&record, &host, sizeof record) != 0)
                finding("MO_DESCRIBE_PIN %d past the last pin wrote the host's record", index);
            return;
        }
        // Compares member by member because padding bytes, if the record has any, may still hold
        // the different fills.
        if (record.variable != clean.variable || record.direction != clean.direction ||
            record.datatype != clean.datatype || record.name != clean.name ||
            record.defaultValue != clean.defaultValue || record.listOrRange != clean.listOrRange ||
            record.flags != clean.flags)
            finding("MO_DESCRIBE_PIN %d leaves fields of an uncleared record unwritten", index);
    }

    // Block calls from the current sample: a count of 0, 1, the rest of the block, or between.
    void callOrSkip(Slot& slot, int slotIndex, bool call) {
        const uint8_t b = m_in.byte();
        const uint16_t r = (b % 8 == 5) ? m_in.u16() : 0;
        const uint8_t small = (b % 8 == 6) ? m_in.byte() : 0;
        // A count of 0 may be issued with position at the block's end, so that case alone does not
        // start the next block.
        if (b % 8 != 0) startBlockIfDone(slot);
        const int32_t rest = slot.blockLength - slot.position;
        int32_t count;
        // With 64 samples left the cases give 0, 1, 64, 63, 32, then r % 65, then small % 17, and
        // 64 again for case 7. Case 5 can reach both 0 and the full rest.
        switch (b % 8) {
            case 0: count = 0; break;
            case 1: count = rest > 0 ? 1 : 0; break;
            case 3: count = rest > 0 ? rest - 1 : 0; break;
            case 4: count = rest / 2; break;
            case 5: count = static_cast<int32_t>(r % (rest + 1)); break;
            case 6: count = std::min<int32_t>(rest, small % 17); break;
            default: count = rest; break;
        }
        if (call) blockCall(slot, slotIndex, count);
        else {
            trace("[%d] @%d skip %d", slotIndex, slot.position, count);
            // Time moves on without a call, so the module never processes these samples and sees a
            // gap in the clock.
            slot.position += count;
        }
    }

    void finishBlock(Slot& slot, int slotIndex) {
        // At the end of a block this begins the next one, so the operation then processes a whole
        // block rather than nothing.
        startBlockIfDone(slot);
        blockCall(slot, slotIndex, slot.blockLength - slot.position);
    }

    // Several blocks, each split the same way: whole, halves, random (zero counts included),
    // empty calls around a whole one, fixed chunks, or sample by sample.
    void runBlocks(Slot& slot, int slotIndex) {
        const int32_t blocks = 1 + m_in.byte() % 16;
        const uint8_t split = m_in.byte() % 6;
        const uint8_t chunk = m_in.byte();
        // The split draws from its own generator, so a run takes five script bytes however many
        // calls it makes.
        Random random(m_in.u16() + 1u);
        trace("[%d] run %d blocks, split %d", slotIndex, blocks, split);
        for (int32_t k = 0; k < blocks && m_samples < kMaxSamples; ++k) {
            startBlockIfDone(slot);
            int32_t calls = 0;
            if (split == 3) blockCall(slot, slotIndex, 0);
            // The call limit bounds the random split, which can draw zero counts repeatedly. If it
            // is reached, the block stays unfinished and the next round of the outer loop
            // continues it.
            while (slot.position < slot.blockLength && calls++ < 4 * slot.blockLength + 8) {
                const int32_t rest = slot.blockLength - slot.position;
                int32_t count = rest;
                // A 64-sample block is called as 32, 16, 8, 4, 2, 1 and 1; the minimum of 1 is
                // what finishes it, since 1 / 2 is 0.
                if (split == 1) count = std::max(1, rest / 2);
                else if (split == 2) count = static_cast<int32_t>(random.next() % static_cast<uint32_t>(rest + 1));
                else if (split == 4) count = std::min<int32_t>(rest, 1 + chunk);
                else if (split == 5) count = slot.blockLength <= 256 ? 1 : std::min(rest, 7);
                blockCall(slot, slotIndex, count);
            }
            if (split == 3) blockCall(slot, slotIndex, 0);  // offset at the block's end, count 0
        }
    }

    // The exports with any index and type, and a GUI object sent any opcode before it is closed.
    void libraryEntries() {
        const uint8_t b = m_in.byte();
        switch (b % 3) {
            case 0: {
                const int32_t index = static_cast<int32_t>(pickInteger());
                SEModuleInfo info;
                // The nonzero pattern makes writes visible: a nonzero index must leave the whole
                // record as it was, and index 0 must leave the two untouched fields.
                std::memset(&info, 0xA5, sizeof info);
                const SEModuleInfo host = info;
                trace("getModuleProperties %d", index);
                const int32_t result = m_library->getModuleProperties(index, &info);
                if (index != 0) {
                    if (result != 0 || std::memcmp(&info, &host, sizeof info) != 0)
                        finding("getModuleProperties(%d) answered %d or wrote the record", index, result);
                } else if (result != 1 || info.interfaceNumber != SE_INTERFACE_NUMBER || info.name == nullptr ||
                           info.id == nullptr || info.about == nullptr || info.untouched12 != host.untouched12 ||
                           info.untouched16 != host.untouched16) {
                    finding("getModuleProperties(0) answered %d with an incomplete record", result);
                }
                break;
            }
            case 1: {
                // Pairs of module index and type that must produce no object; the pair that does
                // produce a GUI object is exercised in guiObject.
                static const int32_t pairs[][2] = {{1, 1}, {-1, 1}, {0, 0}, {0, 3}, {0, -1}, {INT32_MIN, 2}, {1, 2}, {0, 100}};
                const auto& pair = pairs[m_in.byte() % (sizeof pairs / sizeof pairs[0])];
                trace("makeModule(%d, %d)", pair[0], pair[1]);
                if (m_library->makeModule(pair[0], pair[1], &Script::guiCallback, 0) != nullptr)
                    finding("makeModule(%d, %d) made an object", pair[0], pair[1]);
                break;
            }
            default: guiObject(); break;
        }
    }

    static intptr_t SE_CALL guiCallback(SEHostRecord*, int32_t opcode, intptr_t, intptr_t, void*, float) {
        // No return statement is needed, because finding is declared noreturn.
        finding("a GUI object called the host (opcode %d)", opcode);
    }

    void guiObject() {
        // The host value 77 must come back in the record, which shows that the argument was stored
        // there.
        auto* gui = static_cast<SEGuiHostRecord*>(m_library->makeModule(0, SE_TYPE_GUI, &Script::guiCallback, 77));
        if (gui == nullptr || gui->magic != SE_GUI_MAGIC || gui->version != 1 || gui->hostValue != 77 ||
            gui->dispatcher == nullptr || gui->object == nullptr)
            finding("makeModule(0, 2) gave no usable GUI record");
        const int32_t requests = m_in.byte() % 8;
        for (int32_t k = 0; k < requests; ++k) {
            const uint8_t b = m_in.byte();
            int32_t opcode = b < 240 ? b % 16 : static_cast<int32_t>(m_in.u32());
            // Opcode 1 is replaced whether it came from the table or from a raw value, because the
            // object is used again by later requests and by the close below.
            if (opcode == 1) opcode = 13;  // close comes last
            // Separate statements fix the order in which script bytes are read; as call arguments
            // they could be evaluated in any order.
            const intptr_t index = pickInteger();
            const intptr_t value = pickInteger();
            const bool withPtr = m_in.byte() & 1;
            const float opt = pickValue(m_in);
            trace("GUI dispatch %d index %" PRIdPTR " value %" PRIdPTR, opcode, index, value);
            const intptr_t result = gui->dispatcher(reinterpret_cast<SEHostRecord*>(gui), opcode, index, value,
                                                    withPtr ? m_scratch : nullptr, opt);
            if (result != 0) finding("GUI dispatch %d answered %" PRIdPTR, opcode, result);
        }
        if (gui->dispatcher(reinterpret_cast<SEHostRecord*>(gui), 1, 0, 0, nullptr, 0.0f) != 1)
            finding("GUI close did not answer 1");
    }

    // ---- The host's side of a block ----

    uint32_t clockAt(const Slot& slot, int32_t position) const {
        // Unsigned addition wraps by definition: clock 0xFFFFFFF0 at position 32 gives 0x00000010.
        // Callers convert to the signed type only when handing the value over.
        return slot.bufferClock + static_cast<uint32_t>(position);
    }

    // Events and calls need a sample inside the block: past its end, the next block begins.
    void startBlockIfDone(Slot& slot) {
        if (slot.position < slot.blockLength) return;
        slot.bufferClock += static_cast<uint32_t>(slot.blockLength);
        slot.position = 0;
        slot.instance->setBufferClock(static_cast<int32_t>(slot.bufferClock));
        // Each source continues where its last fill stopped, so a stream goes on and a constant
        // repeats.
        for (InputPin& input : slot.inputs) fill(slot, input, 0);
    }

    void beforeEvent(Slot& slot) {
        // Starting a block rewrites the inputs and the clock, so it comes first; the snapshot
        // comes last, directly before the event is delivered.
        startBlockIfDone(slot);
        slot.instance->setClock(static_cast<int32_t>(clockAt(slot, slot.position)));
        m_checks.snapshot(slot);
    }

    // The host writes an input's samples from the given one to the end of its buffer.
    void fill(Slot& slot, InputPin& input, int32_t from) {
        float* data = slot.instance->buffer(input.pin);
        // Runs to the end of the buffer, not of the block, because the checks compare whole
        // buffers. The same value goes to both copies, and the source advances for samples past
        // blockLength too.
        for (int32_t i = from; i < slot.bufferSize; ++i) {
            const float v = input.source.next();
            data[i] = v;
            input.expected[static_cast<size_t>(i)] = v;
        }
        // The filter's band state receives only samples within the block, since block calls cannot
        // reach the ones behind it.
        if (m_kind == ModuleKind::Filter && from < slot.blockLength)
            slot.band.written(slot.instance->pins()[static_cast<size_t>(input.pin)].description.name,
                              data + from, slot.blockLength - from);
    }

    // Every input's status once, in pin order, as a host does after open; list values as they are.
    void reportAll(Slot& slot, bool streaming) {
        for (const sehost::HostPin& pin : slot.instance->pins()) {
            if (!pin.description.isInput()) continue;
            beforeEvent(slot);
            if (InputPin* input = slot.inputOf(pin.index)) {
                input->status = streaming ? PS_STREAMING : PS_CHANGED_ONCE;
                slot.instance->setStatus(pin.index, input->status);
            } else {
                slot.instance->setList(pin.index, pin.listValue, PS_CHANGED_ONCE);
            }
            m_checks.afterEntry(slot, "an initial status report");
        }
    }

    void blockCall(Slot& slot, int slotIndex, int32_t count) {
        const int32_t offset = slot.position;
        if (offset + count > slot.blockLength || count < 0) finding("script error: call past the block");
        // Moves on before the sleep test, so time passes for a sleeping instance and the loops
        // that wait for the block's end still finish. Skipped calls are neither checked nor
        // counted towards the sample limit.
        slot.position += count;
        if (slot.honourSleep && slot.instance->asleep()) return;
        if (tracing()) {
            // The routine as an offset into the plug-in file, for addr2line.
            Dl_info where{};
            const void* code = reinterpret_cast<const void*>(slot.instance->processEntry());
            const uintptr_t at = dladdr(code, &where) ? reinterpret_cast<uintptr_t>(code) -
                                                             reinterpret_cast<uintptr_t>(where.dli_fbase)
                                                      : 0;
            trace("[%d] call %d + %d (clock %" PRIu32 ") routine 0x%" PRIxPTR, slotIndex, offset, count,
                  clockAt(slot, offset), at);
        }
        m_checks.snapshot(slot);
        slot.instance->process(offset, count);
        m_samples += count;
        m_checks.afterCall(slot, offset, count);
    }

    std::shared_ptr<sehost::Library> m_library;
    ModuleKind m_kind;
    ByteSource& m_in;
    Slot m_slots[kSlots];
    EntryChecks m_checks;
    int64_t m_samples = 0;
    // Shared by all slots and GUI objects and not cleared between requests, so a later request
    // sees what an earlier one wrote.
    alignas(16) unsigned char m_scratch[256] = {};  // host memory handed to opcodes that take ptr
};

}  // namespace

// The script holds a reference to the byte source, so the source is declared first and outlives
// it.
void runScript(const std::shared_ptr<sehost::Library>& library, ModuleKind kind, const uint8_t* data,
               size_t size) {
    ByteSource in(data, size);
    Script script(library, kind, in);
    script.run();
}

}  // namespace sefuzz
