/*
 * Sorts command-line words into options and positionals in one pass, guided by a table of
 * OptionSpec. Values are stored under an option's full name even when its alias was typed, so
 * lookups must use the full name. Each parse starts by clearing earlier results, but a failed one
 * leaves what it had stored before the error.
 */
#include "Args.h"

namespace sehost::tool {

bool Args::parse(const std::vector<std::string>& argv, const std::vector<OptionSpec>& specs, std::string* error) {
    m_values.clear();
    m_positionals.clear();
    bool optionsEnded = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        std::string arg = argv[i];
        // A lone "-" and words such as "-5" or "-.5" are positionals, so negative numbers need no
        // "--". Because optionsEnded is tested first, a second "--" is a positional too.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') {
            m_positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string inlineValue;
        bool hasInline = false;
        // Only the first "=" splits, so "--set=a=b" has the value "a=b". Short aliases are not
        // split.
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInline = true;
        }
        const OptionSpec* opt = nullptr;
        for (const OptionSpec& s : specs)
            if (s.name == arg || (!s.alias.empty() && s.alias == arg)) opt = &s;
        if (opt == nullptr) {
            *error = "unknown option " + arg;
            return false;
        }
        std::vector<std::string> values;
        if (hasInline) {
            if (opt->values != 1) {
                *error = "option " + opt->name + " does not take \"=value\"";
                return false;
            }
            values.push_back(inlineValue);
        } else {
            // The following words are taken whatever they look like: a one-value option followed
            // by "--json" gets "--json" as its value. Advancing i keeps the outer loop from
            // reading them again.
            for (int k = 0; k < opt->values; ++k) {
                if (i + 1 >= argv.size()) {
                    *error = "option " + opt->name + " needs " + std::to_string(opt->values) +
                             (opt->values == 1 ? " value" : " values");
                    return false;
                }
                values.push_back(argv[++i]);
            }
        }
        auto& slot = m_values[opt->name];
        if (!slot.empty() && !opt->repeatable) {
            *error = "option " + opt->name + " given twice";
            return false;
        }
        // An option without values stores an empty list, which is what lets has() and the repeat
        // check see it.
        slot.push_back(values);
    }
    return true;
}

std::string Args::value(const std::string& name, const std::string& fallback) const {
    auto it = m_values.find(name);
    // The last occurrence wins, and an option that was given but takes no values yields the
    // fallback.
    if (it == m_values.end() || it->second.empty() || it->second.back().empty()) return fallback;
    return it->second.back().front();
}

const std::vector<std::vector<std::string>>& Args::all(const std::string& name) const {
    // Static, so that a reference to it stays valid after the return.
    static const std::vector<std::vector<std::string>> none;
    auto it = m_values.find(name);
    return it == m_values.end() ? none : it->second;
}

std::string Args::describe(const std::vector<OptionSpec>& specs) {
    std::string out;
    for (const OptionSpec& s : specs) {
        std::string left = "  " + (s.alias.empty() ? std::string("    ") : s.alias + ", ") + s.name;
        // Two spaces in the help string separate the value's placeholder from the description:
        // "FILE   write the audio here" puts FILE beside the option name.
        const size_t space = s.help.find("  ");
        std::string metavar, text = s.help;
        if (space != std::string::npos && s.values > 0) {
            metavar = s.help.substr(0, space);
            text = s.help.substr(space);
            while (!text.empty() && text[0] == ' ') text.erase(0, 1);
            left += " " + metavar;
        }
        // Descriptions start at column 34. "  -o, --output FILE" has 19 characters and gets 15
        // spaces; a left part of 34 or more gets two.
        if (left.size() < 34) left.resize(34, ' ');
        else left += "  ";
        out += left + text + "\n";
    }
    return out;
}

}  // namespace sehost::tool
