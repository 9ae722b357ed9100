#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/<plug-in>/) from readable scripts.

Each seed is a host script in the fuzzer's input format (see HostScript.cpp and fuzz/README.md);
together they reach every block routine of each module, the stopped and settled states, sleep,
sync, clocks at the wraps, odd rates and pin counts, and the regressions the fuzzer has found.
Run it after changing the input format: python3 fuzz/make_corpus.py
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Operation codes (op + 11 * slot), in HostScript.cpp's order.
CREATE, CLOSE, SET, STATUS, RAW_EVENT, DISPATCH, PROCESS, FINISH, RUN, GAP, LIBRARY = range(11)
OPS = 11

# Indices into the value tables of Values.cpp.
V = {"0": 0, "5V": 1, "10V": 2, "-10V": 3, "0.05": 4, "1V": 5, "-1V": 6, "0.25": 7, "-0.5": 8,
     "0.3": 9, "2": 10, "3": 11, "3.1": 12, "-3": 13, "-3.1": 14, "2000": 15, "-0": 16, "1e30": 17,
     "-1e30": 18, "max": 19, "-max": 20, "inf": 21, "-inf": 22, "nan": 23, "-nan": 24, "snan": 25,
     "canary": 26, "denorm": 27, "-denorm": 28, "maxdenorm": 29, "min": 30, "1e-20": 31,
     "0.75": 40, "-0.25": 41, "1024": 42, "5": 45}
RATES = {44100: 0, 48000: 1, 96000: 2, 192000: 3, 32000: 4, 22050: 5, 8000: 6, 11025: 7, 1: 8,
         0: 9, -44100: 10, "nan": 11, "inf": 12, "denorm": 13, 1e30: 14, 7.5: 15, "max": 16,
         1e-30: 18}
BLOCKS = [1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 32, 63, 64, 100, 127, 128, 255, 256, 257, 511, 512,
          1000, 1023, 1024, 2048, 4096]
STATUSES = {"once": 0, "stream": 1, "steady": 2, "odd": 5, "minus": 6}
# Create flags.
REPORT, STREAMS, SLEEP, NO_SHARED, NO_GUARDS, DEFAULTS = 1, 2, 4, 8, 16, 32
NORMAL = REPORT | SLEEP | DEFAULTS
# Stream kinds.
CONSTANT, NOISE, SPECIALS, RAMP, SQUARE = range(5)
# Dispatch opcode table indices.
DSP = {"rate": 0, "block": 1, "describe": 4, "reset": 5, "message": 8, "info": 9, "nothing": 2,
       "open": 19}
INTS = {0: 0, 1: 1, -1: 2, 2: 3, 3: 4, 7: 5, 15: 6, 16: 7, 100: 8, "min": 9, "max": 10, 1024: 11}
PIN_COUNTS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 40]
ODD_LIST = [-1, -2, -32768, 32767, 255, 256, 300, 6, 8, 11, 12, 1000]


def escape_for(table_length, position):
    """The byte from 200 up that picks entry `position` of a table read as b % table_length."""
    return next(b for b in range(200, 256) if b % table_length == position)


class Script:
    def __init__(self):
        self.b = bytearray()

    def op(self, op, slot=0):
        self.b.append(op + OPS * slot)
        return self

    def raw_float(self, x):
        self.b.append(255)
        self.b += struct.pack("<f", x)

    def integer(self, v):
        if v in INTS:
            self.b.append(INTS[v])
        else:
            self.b.append(240)
            self.b += struct.pack("<i", v)

    def value(self, v):
        if isinstance(v, str):
            self.b.append(V[v])
        elif isinstance(v, float) and v.is_integer() is False and -1 <= v < 1 and (v * 32).is_integer():
            self.b.append(46 + 32 + int(v * 32))
        else:
            self.raw_float(float(v))

    def create(self, slot=0, rate=44100, block=64, flags=NORMAL, clock=None, pins=None):
        self.op(CREATE, slot)
        if rate in RATES:
            self.b.append(RATES[rate])
        else:
            self.raw_float(rate)
        if block in BLOCKS:
            self.b.append(BLOCKS.index(block))
        else:
            self.b.append(200)
            self.b += struct.pack("<H", block - 1)
        self.b.append(flags)
        if clock is None:
            self.b.append(0)
        elif clock[0] == "signed":
            self.b += bytes([1, clock[1]])
        elif clock[0] == "unsigned":
            self.b += bytes([2, clock[1]])
        else:
            self.b.append(3)
            self.b += struct.pack("<I", clock[1])
        self.b.append(199 if pins is None else escape_for(len(PIN_COUNTS), PIN_COUNTS.index(pins)))
        return self

    def list(self, pin, index, status="once", slot=0):
        self.op(SET, slot).b += bytes([pin, index, STATUSES[status]])
        return self

    def list_odd(self, pin, value, slot=0):
        self.op(SET, slot).b += bytes([pin, escape_for(len(ODD_LIST), ODD_LIST.index(value)), STATUSES["once"]])
        return self

    def const(self, pin, v, status="once", slot=0):
        if status == "stream":  # streaming, and constant
            return self.stream(pin, CONSTANT, v, v, slot=slot)
        self.op(SET, slot).b += bytes([pin, STATUSES[status]])
        self.value(v)
        return self

    def stream(self, pin, kind, a, b, seed=1, period=8, slot=0):
        self.op(SET, slot).b += bytes([pin, STATUSES["stream"], kind])
        self.value(a)
        self.value(b)
        self.b += struct.pack("<H", seed)
        self.b.append(period - 1)
        return self

    def status(self, pin, status, slot=0):
        self.op(STATUS, slot).b += bytes([pin, STATUSES[status]])
        return self

    def event(self, type_index, arg1_status, target, slot=0):
        # types: 0 pin status, 1 data, 2 type 6, 3 type 7, 4 call (target 0), 5 type 1 ...
        self.op(RAW_EVENT, slot).b += bytes([type_index, 0, arg1_status])
        self.b += struct.pack("<I", 0x12345678)
        self.b.append(target + 4)
        return self

    def dispatch(self, name, index=0, value=0, slot=0, extra=b""):
        self.op(DISPATCH, slot).b.append(DSP[name])
        self.integer(index)
        self.integer(value)
        self.b += extra
        return self

    def process(self, count, slot=0, extra=b""):
        self.op(PROCESS, slot).b += bytes([count]) + extra
        return self

    def gap(self, count, slot=0):
        self.op(GAP, slot).b.append(count)
        return self

    def finish(self, slot=0):
        return self.op(FINISH, slot)

    def run(self, blocks, split=0, chunk=0, seed=1, slot=0):
        self.op(RUN, slot).b += bytes([blocks - 1, split, chunk])
        self.b += struct.pack("<H", seed)
        return self

    def library(self, kind, *args):
        self.op(LIBRARY).b += bytes([kind] + list(args))
        return self

    def bytes(self):
        return bytes(self.b)


WHOLE, HALVES, RANDOM, EMPTY_AROUND, CHUNKS, SAMPLES = range(6)


def common_seeds(pins_in_module):
    """Host-side paths every module shares: reopen, descriptions, exports, odd hosts."""
    seeds = {}
    s = Script().create().run(2)
    s.dispatch("open", extra=bytes([1, 0])).run(2)
    s.dispatch("block", extra=bytes([3])).dispatch("open", extra=bytes([1, 1])).run(2, HALVES)
    s.dispatch("block", extra=bytes([2])).dispatch("open", extra=bytes([0, 0])).run(3, RANDOM)
    seeds["reopen"] = s
    s = Script().create()
    # Past the last pin, into the host's record: zeros, all ones, and junk whose flags and
    # direction break the pin-description rule on 64-bit builds (generator seeds 5 and 24).
    for fill in (0, 1, 2):
        s.dispatch("describe", index=100, extra=bytes([fill, 5, 0]))
        s.dispatch("describe", index=-1, extra=bytes([fill, 24, 0]))
    for pin in range(pins_in_module):
        s.dispatch("describe", index=pin, extra=bytes([2, pin, 0]))
    s.dispatch("describe", index=3, extra=bytes([6, 0, 0]))
    seeds["describe_junk"] = s
    s = Script().library(0, INTS[0]).library(0, INTS[1]).library(0, INTS["min"])
    for k in range(8):
        s.library(1, k)
    # A GUI object: seven requests (opcode, index, value, ptr?, opt), then close.
    s.library(2, 7, 0, INTS[1], INTS[2], 1, 0, 3, INTS[3], 0, 0, V["nan"], 7, INTS[1], INTS[1], 1, 0,
              10, 2, 2, 0, 0, 12, 0, 0, 0, 0, 240, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0, 0)
    seeds["gui_and_exports"] = s
    s = Script().create(block=100, clock=("signed", 0x80)).run(6, RANDOM, seed=7)
    s.create(slot=1, block=7, clock=("unsigned", 0xF0)).run(12, EMPTY_AROUND, slot=1)
    s.dispatch("info").dispatch("reset", index=1).dispatch("reset", index=-1)
    s.dispatch("message", index=3, value=7, extra=bytes([1, V["nan"]]))
    s.dispatch("rate", extra=bytes([RATES["nan"]])).dispatch("nothing", extra=bytes([0, 0]))
    for t in range(9):
        s.event(t, STATUSES["stream"], t % 8)
    s.event(0, STATUSES["once"], 40).event(0, STATUSES["once"], -3).run(2, SAMPLES)
    seeds["clocks_events_opcodes"] = s
    s = Script().create(flags=NORMAL | NO_GUARDS | STREAMS, block=13, pins=1).run(3, CHUNKS, chunk=4)
    s.create(slot=1, flags=NORMAL | NO_SHARED, block=257, pins=3).run(2, slot=1)
    s.create(slot=2, flags=0, rate=0, block=1, pins=17).run(16, slot=2)
    s.create(slot=0, flags=REPORT | DEFAULTS, rate="denorm", block=3, pins=40).run(5, RANDOM)
    s.create(slot=1, flags=NORMAL, block=5, pins=0).run(2, slot=1)
    seeds["odd_hosts"] = s
    return seeds


def oscillator_seeds():
    PITCH, PWD, SYNC, OUT, WAVE_A, WAVE_B, HARM_A, HARM_B, MODE, LIMIT, LIMIT_ON, PITCH_MODE, \
        PITCH_ACC, SYNC_ACC, HOLD, ACTIVE = range(16)
    seeds = {}
    # Every main routine: each wave mode per call, per sample in Oct, per sample linear.
    for mode, entry in [(0, 0), (1, 1), (2, 2), (3, 3), (4, 4), (5, 5)]:
        s = Script().create(block=100).list(WAVE_A, 1).list(WAVE_B, 5).list(MODE, entry)
        s.list(ACTIVE, 1).const(PWD, 0.25).run(2)
        s.stream(PITCH, RAMP, "5V", "1V").run(2, RANDOM, seed=mode + 1)
        s.list(PITCH_MODE, 1).stream(PITCH, NOISE, "-1V", "1V").run(2, HALVES)
        s.stream(PWD, NOISE, -0.5, 0.5).list(PITCH_MODE, 0).run(1).list(PITCH_ACC, 0).run(1)
        seeds["mode%d" % mode] = s
    s = Script().create(block=64).list(WAVE_A, 6).list(MODE, 6).list(ACTIVE, 1)
    s.stream(PWD, RAMP, "0", "5V").run(3).list(HARM_A, 3).run(1)
    seeds["phasedist_ext"] = s
    s = Script().create(block=128).list(WAVE_A, 2).list(ACTIVE, 1).stream(SYNC, SQUARE, "-1V", "1V", period=13)
    s.list(SYNC_ACC, 0).run(2).list(SYNC_ACC, 1).run(2).stream(PITCH, RAMP, "5V", "1V").run(2, RANDOM)
    s.list(PITCH_MODE, 2).const(PITCH, "1V", "stream").run(2).const(SYNC, "5V").run(1)
    seeds["sync"] = s
    s = Script().create(block=32).list(WAVE_A, 8).list(ACTIVE, 1).run(2).list(HOLD, 1).run(4)
    s.list(HOLD, 0).run(1).list(ACTIVE, 0).run(4).list(HOLD, 1).run(2).process(1).gap(7).finish()
    seeds["hold_inactive_sleep"] = s
    s = Script().create(block=256).list(WAVE_A, 9).list(WAVE_B, 10).list(MODE, 3).list(ACTIVE, 1)
    for pin in (PITCH, PWD, SYNC):
        s.stream(pin, SPECIALS, "0", "0", seed=pin + 3)
    s.const(LIMIT, "nan").run(2, RANDOM).const(LIMIT, "0").list_odd(HARM_A, -1).list_odd(HARM_B, 300)
    s.list_odd(WAVE_A, -1).list_odd(WAVE_B, 11).list_odd(MODE, 6).list_odd(PITCH_MODE, -1).run(2)
    s.list(LIMIT_ON, 0).const(PITCH, "inf").const(PWD, "1e30").run(1).const(PITCH, "-3.1").run(1)
    seeds["hostile_values"] = s
    # Found by fuzzing: another open at a tiny negative rate rebuilds the pitch tables while Pitch
    # streams through the per-sample Oct routine.
    s = Script().create(slot=1, flags=NORMAL | STREAMS).process(7, slot=1).list(ACTIVE, 1, "stream", slot=1)
    s.create(slot=0, rate=-3.7e-27, block=3454, flags=0).run(2, CHUNKS, chunk=39, slot=1)
    s.create(slot=2, rate=-1e-30).list(ACTIVE, 1, slot=2).stream(PITCH, NOISE, "-1V", "5V", slot=2).run(2, slot=2)
    seeds["negative_rate_pitch_tables"] = s
    s = Script().create(slot=0, rate=48000).list(ACTIVE, 1).create(slot=1, rate=96000, block=31)
    s.list(ACTIVE, 1, slot=1).stream(PITCH, RAMP, "-3", "3", slot=1)
    s.run(3, slot=0).run(3, RANDOM, slot=1).op(CLOSE, 0).run(2, slot=1).create(slot=0, rate=8000).run(2)
    seeds["instances"] = s
    seeds.update(common_seeds(16))
    return seeds


def filter_seeds():
    AUDIO, CUTOFF, RES, OUT, CHOICE, CASCADE, ACTIVE, BALANCE = range(8)
    seeds = {}
    for choice in range(8):
        s = Script().create(block=100).list(CHOICE, choice).list(CASCADE, choice).list(ACTIVE, 1)
        s.stream(AUDIO, NOISE, "-10V", "10V", seed=choice + 1).run(2, RANDOM, seed=choice + 2)
        s.stream(CUTOFF, RAMP, "0", "1V").const(RES, "0.3").run(2)
        s.list(CASCADE, 7 - choice).list(BALANCE, 0).stream(RES, NOISE, "0", "10V").run(1, HALVES)
        seeds["choice%d" % choice] = s
    s = Script().create(block=64).list(ACTIVE, 1).const(AUDIO, "5V").run(40).const(CUTOFF, "0").run(4)
    s.process(1).gap(2).finish().list(CHOICE, 7).run(3).list(CHOICE, 6).run(1)
    seeds["settle_and_sleep"] = s
    s = Script().create(block=16, flags=NORMAL | STREAMS).run(4).list(ACTIVE, 1).list(CASCADE, 5)
    s.const(CUTOFF, "3").const(RES, "2").stream(AUDIO, SQUARE, "-10V", "10V", period=3).run(30)
    s.status(AUDIO, "once").list(CHOICE, 4).dispatch("reset", index=1).run(2)
    s.const(CUTOFF, "1e30").const(RES, "-1e30").run(4).list(ACTIVE, 1).run(1)
    seeds["unstable_band"] = s
    s = Script().create(block=2048).list(ACTIVE, 1).list(CASCADE, 7)
    for pin in (AUDIO, CUTOFF, RES):
        s.stream(pin, SPECIALS, "0", "0", seed=pin + 5)
    s.run(2, RANDOM).list_odd(CASCADE, -1).list_odd(CHOICE, 32767).list_odd(BALANCE, -32768).run(1)
    s.list_odd(CASCADE, 8).list_odd(CHOICE, -1).run(1)
    seeds["hostile_values"] = s
    seeds.update(common_seeds(8))
    return seeds


def panner_seeds():
    AUDIO, VOLUME, PAN, LEFT, RIGHT, PAN_MODE, VOLUME_MODE = range(7)
    seeds = {}
    for pan_mode in range(5):
        s = Script().create(block=64).list(PAN_MODE, pan_mode).stream(AUDIO, NOISE, "-10V", "10V")
        s.const(PAN, "0.25").run(2).list(VOLUME_MODE, 1).const(VOLUME, -0.5).run(2, RANDOM)
        s.stream(PAN, RAMP, "-0.5", "1V").run(2).list(VOLUME_MODE, 0).stream(VOLUME, NOISE, "-10V", "10V").run(2)
        seeds["pan_mode%d" % pan_mode] = s
    s = Script().create(block=32).const(AUDIO, "5V").run(4).const(VOLUME, "0").run(3)
    s.stream(VOLUME, RAMP, "0", "1V").const(AUDIO, "0").run(2).process(0).process(7).process(0)
    seeds["status_and_sleep"] = s
    s = Script().create(block=1000).list_odd(PAN_MODE, -1).list_odd(VOLUME_MODE, 32767)
    for pin in (AUDIO, VOLUME, PAN):
        s.stream(pin, SPECIALS, "0", "0", seed=pin + 9)
    s.run(2, RANDOM).list(PAN_MODE, 3).const(PAN, "1e30").const(VOLUME, "nan").run(1)
    seeds["hostile_values"] = s
    seeds.update(common_seeds(7))
    return seeds


def main():
    for plugin, seeds in (("audio_osc_a", oscillator_seeds()), ("svar_filter_cascade", filter_seeds()),
                          ("panner2", panner_seeds())):
        folder = os.path.join(HERE, "corpus", plugin)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, script in sorted(seeds.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(script.bytes())
        print("%s: %d seeds" % (plugin, len(seeds)))


if __name__ == "__main__":
    main()
