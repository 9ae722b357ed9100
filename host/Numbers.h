// Every number a user writes (on a command line, in a patch file, as a pin value) goes through one
// parser and one set of range rules, so that it is read, checked and reported the same way wherever
// it is written, and no value reaches a conversion that it does not fit.
#pragma once

#include <cstring>
#include <string>

namespace sehost {

struct NumberRule {
    const char* noun;        // "seconds", "samples", "Hz", "volts": what the number counts
    double low;
    double high;
    bool whole = false;      // a whole number
    bool lowOpen = false;    // low itself is not allowed (more than low)
    // What to give, for messages: "a whole number of samples from 1 to 65536".
    std::string expected() const;
};

// Decimal text only: an optional sign, digits with an optional point, an optional exponent, and
// blanks around it. No hexadecimal, "inf", "nan" or trailing text.
bool readDecimal(const std::string& text, double* value);

// The value against the rule. *why says what is wrong and what to give; the caller puts the
// name of what was given in front.
bool checkNumber(double value, const NumberRule& rule, std::string* why);
// readDecimal, then checkNumber. *why begins with the text as given, quoted.
bool parseNumber(const std::string& text, const NumberRule& rule, double* value, std::string* why);

// The rules the commands and the pin values share.
namespace rules {
extern const NumberRule renderSeconds;  // length of a render: more than 0, at most an hour
extern const NumberRule sampleRate;     // whole Hz, 1000 to 768000
extern const NumberRule blockSize;      // whole samples, 1 to 65536
extern const NumberRule time;           // a moment of the render in seconds: 0 or later
extern const NumberRule volts;          // a stream value: a finite float sample once divided by 10
}  // namespace rules

// Seconds at a sample rate as a sample clock, rounded to the nearest sample (halves away from 0); past 2^62 it stays
// there (later than any render), so the conversion is defined for every finite time.
long long clockAt(double seconds, double rate);

// The same 32 bits: a NaN equals only the same NaN, and 0 and -0 differ.
inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace sehost
