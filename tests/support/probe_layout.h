// Where the test module writes what it saw, in its probe block (floats).
#pragma once

namespace probe {
constexpr int kSize = 256;
constexpr int kOpened = 0;
constexpr int kClosed = 1;
constexpr int kDestroyed = 2;
constexpr int kPinCount = 3;
constexpr int kStatusChanges = 4;
constexpr int kLastPin = 5;
constexpr int kStatusSeen = 6;
constexpr int kValueSeen = 7;
constexpr int kClockSeen = 8;
constexpr int kResetNotices = 9;
constexpr int kResetState = 10;
constexpr int kDataEvents = 11;
constexpr int kDataValue = 12;
constexpr int kDataValue16 = 13;
constexpr int kCallEvents = 14;
constexpr int kHostMessage = 15;
constexpr int kCallAddressLow = 16;
constexpr int kCallAddressHigh = 17;
constexpr int kBlockCalls = 18;
constexpr int kSampleRate = 19;  // getSampleRate() at open and at every host message
constexpr int kBlockSize = 20;   // getBlockSize() likewise
constexpr int kPins = 32;     // 4 floats a pin: datatype, status, variable kind (0 null, 1 member, 2 own slot), check
constexpr int kMaxPins = 8;
constexpr int kCalls = 64;    // 4 floats a block call: offset, count, clock, routine
constexpr int kMaxCalls = 48;
constexpr int kLateDelay = 7;  // "Late" mode stamps its output status this far ahead
constexpr int kMessageGetPin = 1;
constexpr int kMessageGetValue = 2;
constexpr int kMessageBadDescription = 3;
constexpr int kMessageUnknownHostCall = 4;  // sends host-call opcode 99
}  // namespace probe
