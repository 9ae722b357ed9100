// The line protocol between `sehost validate` and the child that runs one plug-in's checks:
// tab-separated fields, one record per line, fields escaped so that no tab or line feed remains.
//   plugin <kind>            the file's kind
//   info <name> <id>         what getModuleProperties said
//   begin <check>            a check starts (a crash or hang from here on belongs to it)
//   result <check> <severity> <seconds> <summary>
//   detail <check> <text>
//   loaderror <text>         the file could not be loaded
//   crash <code>             the module crashed with this exception code (hexadecimal; Windows,
//                            whose exit status Wine cuts to its low byte)
//   done                     every check ran
#pragma once

#include <string>
#include <vector>

namespace sehost::tool::protocol {

std::string escape(const std::string& field);
std::string unescape(const std::string& field);
std::string line(const std::vector<std::string>& fields);
std::vector<std::string> fields(const std::string& line);

}  // namespace sehost::tool::protocol
