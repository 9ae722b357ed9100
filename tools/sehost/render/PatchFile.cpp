// Patch files are TOML:
//
//   [render]                      seconds, rate, block, format ("float", "pcm16", "pcm24")
//   [modules.NAME]                plugin = "panner2" (a name beside sehost) or a path
//   [modules.NAME.set]            "Pin name" = value (volts for streams; entry text or index for lists)
//   [[wires]]                     from = "osc", output = "Wave.Out", to = "filter", input = "Audio_in"
//   [[changes]]                   at = 1.5 (seconds), module = "osc", set = { "Pitch" = 4.0 }
//   [[ramps]]                     module, pin, from, to (volts), start, end (seconds)
//   [[inputs]]                    module, pin (default: its first stream input), file (a sound
//                                 file, relative to the patch), channel (default 1)
//   [[outputs]]                   module, pin: one channel each, in order
//
// Loading a patch runs the code of every plug-in it names.
#include <fstream>
#include <cctype>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "RenderSpec.h"
#include "../common/Numbers.h"
#include "../common/Text.h"

namespace sehost::tool {

namespace {

// Checked access to the parsed tables of one patch. Its methods return false on failure and keep
// the message here, so loadPatchFile can chain them with && and || and fetch the text once at the
// end.
class Reader {
public:
    explicit Reader(std::string path) : m_path(std::move(path)) {}
    std::string at(const toml::node& node) const { return at(node.source().begin.line); }
    // Gives "patch.toml:12", the form used both in error messages and in the where fields of the
    // specs.
    std::string at(toml::source_index line) const { return m_path + ":" + std::to_string(line); }

    // Only the first failure is kept, since it is the one nearest the cause. The result is always
    // false, so a caller can report and return in one statement.
    bool fail(const toml::node& node, const std::string& message) {
        if (m_error.empty()) m_error = at(node) + ": " + message;
        return false;
    }
    const std::string& error() const { return m_error; }

    // Only the keys a table may have, so that a misspelt key is an error, not silently ignored.
    bool onlyKeys(const toml::table& table, const std::set<std::string>& allowed, const std::string& what) {
        // Stops at the first key that is not allowed and reports the line of its value; the
        // message lists the allowed keys.
        for (const auto& [key, node] : table)
            if (!allowed.count(std::string(key.str())))
                return fail(node, "unknown key " + quoted(std::string(key.str())) + " in " + what + " (expected " + joinSet(allowed) + ")");
        return true;
    }

    // An optional key that is absent returns true and leaves *out alone, so whatever default the
    // caller put there stands. A key that is present must be a string even when it is optional.
    bool text(const toml::table& table, const char* key, std::string* out, const std::string& what, bool required = true) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return !required || fail(table, what + " needs " + quoted(key));
        const auto* v = node->as_string();
        if (v == nullptr) return fail(*node, quoted(key) + " in " + what + " must be a text in quotes");
        *out = v->get();
        return true;
    }

    // A number, checked against its rule before it is used for anything.
    bool number(const toml::table& table, const char* key, const NumberRule& rule, double* out, const std::string& what,
                bool required = true, bool* given = nullptr) {
        // As with text, an absent optional key keeps the caller's default. The value goes to *out
        // only after checkNumber accepts it, and *given is set only then, so a caller can tell a
        // written value from a default.
        const toml::node* node = table.get(key);
        if (node == nullptr) return !required || fail(table, what + " needs " + quoted(key));
        double v;
        // TOML keeps integers and floats apart; both are taken, so 2 and 2.0 mean the same here.
        if (const auto* f = node->as_floating_point()) v = f->get();
        else if (const auto* i = node->as_integer()) v = static_cast<double>(i->get());
        else return fail(*node, quoted(key) + " in " + what + " must be a number");
        std::string why;
        if (!checkNumber(v, rule, &why)) return fail(*node, std::string(key) + " in " + what + format(" = %g ", v) + why);
        *out = v;
        if (given) *given = true;
        return true;
    }

    // Turns a table of pins into Setting entries appended to *out, each with its own line for
    // later messages. toml++ tables iterate in key order, so the entries come sorted by pin name,
    // not as written. After a failure *out may already hold the earlier pins.
    bool settings(const toml::node& node, std::vector<Setting>* out, const std::string& what) {
        const toml::table* table = node.as_table();
        if (table == nullptr) return fail(node, what + " must be a table of \"pin\" = value");
        for (const auto& [key, value] : *table) {
            Setting s;
            s.pin = std::string(key.str());
            s.where = at(value);
            if (const auto* t = value.as_string()) {
                s.value.kind = Value::Text;
                s.value.text = t->get();
            } else if (const auto* i = value.as_integer()) {
                // An integer keeps its own kind, with both forms filled in: 3 gives number 3.0 and
                // text "3".
                s.value.kind = Value::Integer;
                s.value.number = static_cast<double>(i->get());
                s.value.text = std::to_string(i->get());
            } else if (const auto* f = value.as_floating_point()) {
                s.value.kind = Value::Number;
                s.value.number = f->get();
                // %g rounds to six significant digits, so 1234567.0 has the text "1.23457e+06"
                // while number keeps the full value.
                s.value.text = format("%g", f->get());
            } else if (const auto* b = value.as_boolean()) {
                // on/off switches written as true/false
                s.value.kind = Value::Text;
                s.value.text = b->get() ? "ON" : "OFF";
            } else {
                return fail(value, "the value of pin " + quoted(s.pin) + " must be a number or a text");
            }
            out->push_back(s);
        }
        return true;
    }

private:
    // A std::set iterates in sorted order, so the expected keys are listed alphabetically.
    static std::string joinSet(const std::set<std::string>& keys) {
        std::vector<std::string> v;
        for (const std::string& k : keys) v.push_back(k);
        return join(v, ", ");
    }
    std::string m_path;
    std::string m_error;
};

// toml++ garbles the key in its "cannot redefine" message ('"AcActive" '): the key is the last one
// written before the place it reports, on the line it reports.
std::string parseErrorText(const std::string& description, const std::string& content, toml::source_index line, toml::source_index column) {
    // This relies on the wording of the toml++ message. Wherever the text or the position does not
    // fit what is expected, the library's description is returned unchanged, so the user still
    // gets a message.
    const std::string marker = "cannot redefine existing ";
    const size_t at = description.find(marker);
    if (at == std::string::npos) return description;
    // The kind is the single word after the marker. For "cannot redefine existing table 'a.b'" it
    // is "table", and the name between the outer quotes gives "table [a.b] is given twice".
    const std::string kind = description.substr(at + marker.size(), description.find(' ', at + marker.size()) - at - marker.size());
    if (kind == "table" || kind == "array") {
        const size_t open = description.find('\'', at), close = description.rfind('\'');
        if (open == std::string::npos || close <= open) return description;
        return "table [" + description.substr(open + 1, close - open - 1) + "] is given twice";
    }
    // For other kinds the key is looked up in the source text instead of the message.
    const std::vector<std::string> lines = split(content, '\n');
    if (line < 1 || line > lines.size()) return description;
    std::string text = lines[line - 1];
    // Lines and columns count from 1, so column 9 keeps the first 8 characters. Cutting there
    // keeps keys further along the line from being taken for the repeated one.
    if (column >= 1 && column - 1 < text.size()) text = text.substr(0, column - 1);
    // The keys of the line: a quoted key or a bare one, followed by '='.
    std::string last;
    // Each round takes one quoted or bare word and remembers it only if '=' follows. In set = {
    // "Pitch" = 4.0, "Pitch" = 5.0 the words are set, Pitch, 4.0, Pitch and 5.0; the numbers have
    // no '=' after them, so last ends as Pitch.
    for (size_t i = 0; i < text.size();) {
        std::string key;
        size_t end = i;
        if (text[i] == '"' || text[i] == '\'') {
            const char q = text[i];
            // In double quotes a backslash takes the next character with it, so \" does not end
            // the key. Single-quoted TOML strings have no escapes.
            end = i + 1;
            while (end < text.size() && text[end] != q) end += (q == '"' && text[end] == '\\') ? 2 : 1;
            // The closing quote may lie beyond the cut, and the two-step skip can pass the end of
            // the text; either way no whole key is left.
            if (end >= text.size()) break;
            key = text.substr(i + 1, end - i - 1);
            ++end;
        } else {
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '-' || text[end] == '.')) ++end;
            // Braces, commas, blanks and '=' belong to no word. Stepping over one character keeps
            // the loop moving.
            if (end == i) {
                ++i;
                continue;
            }
            key = text.substr(i, end - i);
        }
        size_t after = end;
        while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
        if (after < text.size() && text[after] == '=') last = key;
        i = end;
    }
    if (last.empty()) return description;
    return "key " + quoted(last) + " is given twice in one table";
}

// "patches/a.toml" gives "patches", "a.toml" gives ".", and "/a.toml" gives "/", not an empty
// string.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

// Parses the whole file, then fills *plan section by section and stops at the first error. Entries
// are appended to the plan's lists, which are not cleared, and a failure can leave the plan partly
// filled, so use it only when the result is true. Module and pin names are stored as text; they
// are not matched against each other here.
bool loadPatchFile(const std::string& path, RenderSpec* plan, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read (not found?)";
        return false;
    }
    // The text is kept beside the parser's result because parseErrorText searches it for a
    // repeated key.
    std::stringstream content;
    content << in.rdbuf();
    toml::table root;
    try {
        root = toml::parse(content.str(), path);
    } catch (const toml::parse_error& e) {
        *error = path + ":" + std::to_string(e.source().begin.line) + ": " +
                 parseErrorText(std::string(e.description()), content.str(), e.source().begin.line, e.source().begin.column);
        return false;
    }
    Reader r(path);
    plan->source = path;
    const std::string base = directoryOf(path);
    // Ends the load for errors that went through the Reader, copying its message to *error. The
    // paths that write *error themselves return false directly.
    auto done = [&](bool ok) {
        if (!ok) *error = r.error();
        return ok;
    };
    if (!r.onlyKeys(root, {"render", "modules", "wires", "changes", "ramps", "inputs", "outputs"}, "the patch")) return done(false);

    if (const toml::node* node = root.get("render")) {
        const toml::table* t = node->as_table();
        if (t == nullptr) return done(r.fail(*node, "[render] must be a table"));
        if (!r.onlyKeys(*t, {"seconds", "rate", "block", "format"}, "[render]")) return done(false);
        RenderSettings& s = plan->settings;
        s.where = r.at(*node);
        // The Reader stores numbers as doubles, so block passes through one, starting from the
        // default to keep it when the key is absent.
        double block = s.block;
        if (!r.number(*t, "seconds", rules::renderSeconds, &s.seconds, "[render]", false, &s.secondsGiven) ||
            !r.number(*t, "rate", rules::sampleRate, &s.rate, "[render]", false, &s.rateGiven) ||
            !r.number(*t, "block", rules::blockSize, &block, "[render]", false) || !r.text(*t, "format", &s.format, "[render]", false))
            return done(false);
        s.block = static_cast<int>(block);  // a whole number from 1 to 65536 by now
    }

    const toml::node* modules = root.get("modules");
    if (modules == nullptr) {
        *error = path + ": the patch has no [modules.NAME] table";
        return false;
    }
    const toml::table* mt = modules->as_table();
    if (mt == nullptr) return done(r.fail(*modules, "modules must be tables: [modules.NAME]"));
    // Modules are added in key order, as toml++ iterates, not in the order the file lists them.
    // TOML allows no table twice, so labels are unique within a patch.
    for (const auto& [key, node] : *mt) {
        ModuleSpec m;
        m.label = std::string(key.str());
        m.where = r.at(node);
        m.baseDir = base;
        const std::string what = "[modules." + m.label + "]";
        const toml::table* t = node.as_table();
        if (t == nullptr) return done(r.fail(node, what + " must be a table"));
        if (!r.onlyKeys(*t, {"plugin", "set"}, what) || !r.text(*t, "plugin", &m.plugin, what)) return done(false);
        // A module without a set table is fine and gets no settings.
        if (const toml::node* set = t->get("set"))
            if (!r.settings(*set, &m.settings, what + " set")) return done(false);
        plan->modules.push_back(m);
    }

    // Calls each for every table in [[name]], in file order, and stops at the first false. A
    // missing section is fine. A single [wires] parses as a table, not an array, and gets the
    // message showing the double brackets.
    auto arrayOfTables = [&](const char* name, auto&& each) {
        const toml::node* node = root.get(name);
        if (node == nullptr) return true;
        const toml::array* a = node->as_array();
        if (a == nullptr) return r.fail(*node, std::string("write each of ") + name + " as [[" + name + "]]");
        for (const toml::node& item : *a) {
            const toml::table* t = item.as_table();
            if (t == nullptr) return r.fail(item, std::string("each of ") + name + " must be a table ([[" + name + "]])");
            if (!each(*t)) return false;
        }
        return true;
    };

    if (!arrayOfTables("wires", [&](const toml::table& t) {
            WireSpec w;
            w.where = r.at(t);
            // The && chain stops at the first failing key, and the comma expression makes the push
            // count as true, so a wire is stored only when all four names were read.
            return r.onlyKeys(t, {"from", "output", "to", "input"}, "[[wires]]") && r.text(t, "from", &w.from, "[[wires]]") &&
                   r.text(t, "output", &w.output, "[[wires]]") && r.text(t, "to", &w.to, "[[wires]]") &&
                   r.text(t, "input", &w.input, "[[wires]]") && (plan->wires.push_back(w), true);
        }))
        return done(false);

    if (!arrayOfTables("changes", [&](const toml::table& t) {
            double at = 0;
            std::string module;
            std::vector<Setting> settings;
            if (!r.onlyKeys(t, {"at", "module", "set"}, "[[changes]]") || !r.number(t, "at", rules::time, &at, "[[changes]]") ||
                !r.text(t, "module", &module, "[[changes]]"))
                return false;
            // Unlike a module, a change must have a set table, as it would otherwise do nothing.
            const toml::node* set = t.get("set");
            if (set == nullptr) return r.fail(t, "[[changes]] needs \"set\"");
            if (!r.settings(*set, &settings, "[[changes]] set")) return false;
            // A table that sets several pins becomes one change per pin, all with the same time
            // and module: at = 1.5 with set = { "A" = 1, "B" = 2 } adds two entries.
            for (const Setting& s : settings) plan->changes.push_back(ChangeSpec{at, module, s});
            return true;
        }))
        return done(false);

    if (!arrayOfTables("ramps", [&](const toml::table& t) {
            RampSpec ramp;
            ramp.where = r.at(t);
            // All six keys are required, and the ramp is stored only after each has passed.
            return r.onlyKeys(t, {"module", "pin", "from", "to", "start", "end"}, "[[ramps]]") &&
                   r.text(t, "module", &ramp.module, "[[ramps]]") && r.text(t, "pin", &ramp.pin, "[[ramps]]") &&
                   r.number(t, "from", rules::volts, &ramp.from, "[[ramps]]") && r.number(t, "to", rules::volts, &ramp.to, "[[ramps]]") &&
                   r.number(t, "start", rules::time, &ramp.start, "[[ramps]]") && r.number(t, "end", rules::time, &ramp.end, "[[ramps]]") &&
                   (plan->ramps.push_back(ramp), true);
        }))
        return done(false);

    if (!arrayOfTables("inputs", [&](const toml::table& t) {
            InputSpec in;
            in.where = r.at(t);
            // Channels count from 1, as in readChannel, and 1 stands when the key is absent.
            double channel = 1;
            static const NumberRule channelRule{"", 1.0, 65535.0, true};
            // Only pin and channel may be left out; a missing pin keeps InputSpec's initial value.
            if (!r.onlyKeys(t, {"module", "pin", "file", "channel"}, "[[inputs]]") || !r.text(t, "module", &in.module, "[[inputs]]") ||
                !r.text(t, "pin", &in.pin, "[[inputs]]", false) || !r.text(t, "file", &in.file, "[[inputs]]") ||
                !r.number(t, "channel", channelRule, &channel, "[[inputs]]", false))
                return false;
            in.channel = static_cast<int>(channel);
            // With the patch at "patches/a.toml", "in.wav" becomes "patches/in.wav", whatever the
            // working directory's own files are; "/tmp/in.wav" stays as it is. The test for empty
            // comes first because it guards the look at the first character.
            if (!in.file.empty() && in.file[0] != '/') in.file = base + "/" + in.file;
            plan->inputs.push_back(in);
            return true;
        }))
        return done(false);

    // The array's order is kept in plan->outputs, and it matters, since each entry stands for one
    // channel.
    if (!arrayOfTables("outputs", [&](const toml::table& t) {
            OutputSpec o;
            o.where = r.at(t);
            return r.onlyKeys(t, {"module", "pin"}, "[[outputs]]") && r.text(t, "module", &o.module, "[[outputs]]") &&
                   r.text(t, "pin", &o.pin, "[[outputs]]") && (plan->outputs.push_back(o), true);
        }))
        return done(false);
    return true;
}

}  // namespace sehost::tool
