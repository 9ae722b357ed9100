// A streaming JSON writer: enough for the tool's reports, with correct string escaping.
#pragma once

#include <string>
#include <vector>

namespace sehost::tool {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(const std::string& name);
    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text) { return value(std::string(text)); }
    JsonWriter& value(double number);
    JsonWriter& value(long long number);
    JsonWriter& value(int number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(unsigned number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();
    template <class T>
    JsonWriter& field(const std::string& name, const T& v) {
        key(name);
        return value(v);
    }
    const std::string& text() const { return m_out; }

    static std::string escape(const std::string& text);

private:
    void separate();
    void newline();
    std::string m_out;
    std::vector<bool> m_first;  // per open container: no element yet
    bool m_afterKey = false;
};

}  // namespace sehost::tool
