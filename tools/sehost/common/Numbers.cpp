/*
 * Reads decimal numbers from user text and holds them to a rule of limits, with messages that say
 * what was expected. parseNumber chains the two steps: readDecimal settles the syntax, then
 * checkNumber the range. The out-parameters are written only on the matching outcome: the value on
 * success, the reason on failure.
 */
#include "Numbers.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "Text.h"

namespace sehost::tool {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
// A limit as a user writes it: whole numbers in full, others in the shortest form.
std::string limit(double v) { return v == std::floor(v) && std::fabs(v) < 1e16 ? format("%.0f", v) : format("%g", v); }
}  // namespace

std::string NumberRule::expected() const {
    std::string text = whole ? "a whole number" : "a number";
    if (*noun) text += std::string(" of ") + noun;
    // A high limit of DBL_MAX stands for no upper limit and is never printed.
    const bool bounded = high < DBL_MAX;
    if (lowOpen && !bounded) return text + " above " + limit(low);
    if (!bounded) return text + " from " + limit(low) + " up";
    if (lowOpen) return text + " above " + limit(low) + " and at most " + limit(high);
    return text + " from " + limit(low) + " to " + limit(high);
}

bool readDecimal(const std::string& raw, double* value) {
    const std::string t = trim(raw);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i])) ++i, ++digits;
    }
    // Digits count on both sides of the point, so ".5" and "5." pass but "." does not.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < t.size() && digit(t[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // The scan must use up the whole text, because strtod alone would also take "inf", "nan",
    // hexadecimal or a number with a tail.
    if (i != t.size()) return false;
    errno = 0;
    const double v = std::strtod(t.c_str(), nullptr);
    // Too large for a double ("1e999"); underflow to 0 or a subnormal is a fine value.
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool checkNumber(double value, const NumberRule& rule, std::string* why) {
    const char* problem = nullptr;
    // Tested first: a NaN compares false with both limits and would otherwise pass the range test.
    if (!std::isfinite(value)) problem = "is not a finite number";
    else if (rule.whole && value != std::floor(value)) problem = "is not a whole number";
    else if (value < rule.low || (rule.lowOpen && value == rule.low) || value > rule.high) problem = "is out of range";
    if (problem == nullptr) return true;
    *why = std::string(problem) + "; give " + rule.expected();
    return false;
}

bool parseNumber(const std::string& text, const NumberRule& rule, double* value, std::string* why) {
    double v = 0.0;
    if (!readDecimal(text, &v)) {
        *why = quoted(text) + " is not a number; give " + rule.expected();
        return false;
    }
    if (!checkNumber(v, rule, why)) {
        *why = quoted(text) + " " + *why;
        return false;
    }
    *value = v;
    return true;
}

namespace rules {
const NumberRule renderSeconds{"seconds", 0.0, 3600.0, false, true};
const NumberRule sampleRate{"Hz", 1000.0, 768000.0, true};
const NumberRule blockSize{"samples", 1.0, 65536.0, true};
const NumberRule time{"seconds", 0.0, DBL_MAX};
// Ten times FLT_MAX, because streamSample divides by 10 before it narrows to float.
const NumberRule volts{"volts", -10.0 * static_cast<double>(FLT_MAX), 10.0 * static_cast<double>(FLT_MAX)};
}  // namespace rules

// Nearest sample position: 0.5 s at 44100 Hz gives 22050.
long long clockAt(double seconds, double rate) {
    const double t = std::round(seconds * rate);
    constexpr double kFar = 4611686018427387904.0;  // 2^62
    // Converting a double that long long cannot hold is undefined, so far values stop at 2^62
    // either way. The negated test also sends NaN here.
    if (!(t < kFar)) return static_cast<long long>(kFar);
    if (!(t > -kFar)) return -static_cast<long long>(kFar);
    return static_cast<long long>(t);
}

}  // namespace sehost::tool
