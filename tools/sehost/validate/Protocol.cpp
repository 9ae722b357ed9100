/*
 * Turns a record's fields into one escaped, tab-separated line and back. line() escapes each field
 * before joining, and fields() splits on raw tabs before unescaping, so a tab inside a value is
 * never taken for a separator.
 */
#include "validate/Protocol.h"

namespace sehost::tool::protocol {

std::string escape(const std::string& field) {
    std::string out;
    for (char c : field) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A lone backslash at the end is kept as it is; an unknown escape yields the character
        // after the backslash.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::string line(const std::vector<std::string>& fs) {
    std::string out;
    for (size_t i = 0; i < fs.size(); ++i) {
        if (i) out += '\t';
        out += escape(fs[i]);
    }
    return out + "\n";
}

std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out;
    std::string l = text;
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t tab = l.find('\t', start);
        // Empty text still gives one empty field, so the result is never empty.
        out.push_back(unescape(l.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

}  // namespace sehost::tool::protocol
