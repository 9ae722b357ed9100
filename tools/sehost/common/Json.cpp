/*
 * Makes arbitrary bytes fit for JSON strings and prints the finished report: jsonText copies each
 * sequence that utf8Length accepts and re-encodes each byte it refuses.
 */
#include "Json.h"

namespace sehost::tool {

namespace {
// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t n;
    unsigned lowest;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, lowest = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, lowest = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, lowest = 0x10000;
    else return 0;
    if (i + n > text.size()) return 0;
    // Keeps the lead byte's payload bits: n = 3 gives the mask 0x0F.
    unsigned code = c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms such as E0 80 80, values past U+10FFFF and UTF-16 surrogates.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}
}  // namespace

std::string jsonText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8Length(text, i);
        if (n > 0) {
            out.append(text, i, n);
            i += n;
        } else {
            // Only bytes from 0x80 up get here, so two bytes suffice: a lone E9 becomes C3 A9.
            const unsigned char c = static_cast<unsigned char>(text[i++]);
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string jsonDump(const Json& value) { return value.dump(2) + "\n"; }

}  // namespace sehost::tool
