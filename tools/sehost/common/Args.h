// A small command-line parser: long options with a fixed number of values, an optional short
// alias, repeatable options, "--name=value" for one-value options, "--" ends the options.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sehost::tool {

struct OptionSpec {
    std::string name;        // "--output"
    std::string alias;       // "-o" or empty
    int values = 0;          // values that follow the option
    bool repeatable = false;
    std::string help;        // "FILE   write the audio here"
};

class Args {
public:
    // Parses argv (after the sub-command). False and *error on an unknown option, a missing value
    // or a repeated non-repeatable option.
    bool parse(const std::vector<std::string>& argv, const std::vector<OptionSpec>& specs, std::string* error);

    bool has(const std::string& name) const { return m_values.count(name) != 0; }
    // The value of a one-value option, or fallback.
    std::string value(const std::string& name, const std::string& fallback = std::string()) const;
    // Every occurrence, in order, each with its values.
    const std::vector<std::vector<std::string>>& all(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return m_positionals; }

    // The option table as help text.
    static std::string describe(const std::vector<OptionSpec>& specs);

private:
    std::map<std::string, std::vector<std::vector<std::string>>> m_values;
    std::vector<std::string> m_positionals;
};

}  // namespace sehost::tool
