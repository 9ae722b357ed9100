// JSON reports through nlohmann-json, fields in the order they are set. Plug-in texts are 8-bit
// in no stated encoding; jsonText makes any of them valid UTF-8, which the JSON library requires.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sehost::tool {

using Json = nlohmann::ordered_json;

// Valid UTF-8 stays as it is; every other byte is taken as Latin-1, so nothing is lost.
std::string jsonText(const std::string& text);
// Two-space indentation and a final line feed; non-finite numbers are written as null.
std::string jsonDump(const Json& value);

}  // namespace sehost::tool
