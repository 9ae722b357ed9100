// Small text helpers shared by the commands.
#pragma once

#include <string>
#include <vector>

namespace sehost::tool {

std::string trim(const std::string& text);
std::string lower(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator);
std::string join(const std::vector<std::string>& parts, const std::string& separator);
bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);
// Quoted for a one-line message: control characters shown as escapes.
std::string quoted(const std::string& text);
// For a string that is not const: std::quoted (found by argument lookup wherever <iomanip> is
// seen, as CLI11 includes it) would be the closer match.
inline std::string quoted(std::string& text) { return quoted(static_cast<const std::string&>(text)); }
// printf-style formatting into a std::string (format strings are always literals here).
#if defined(_WIN32)
// MinGW's C++ runtime formats with its own ANSI printf (%zu, %lld), not the system's.
std::string format(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif
// Whole-string number parsing, for the texts plug-ins describe themselves with (defaults, ranges,
// indexes): false when anything but the number (and surrounding blanks) is there. What a user
// writes goes through Numbers.h.
bool parseDouble(const std::string& text, double* value);
bool parseInt(const std::string& text, long long* value);
// The last path component.
std::string baseName(const std::string& path);

}  // namespace sehost::tool
