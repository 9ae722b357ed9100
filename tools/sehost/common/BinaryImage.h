// What a plug-in file declares to the loader, read from the file itself: the symbols it exports
// and the libraries it needs (ELF and PE, 32 and 64 bits). Every read is bounds-checked.
#pragma once

#include <string>
#include <vector>

namespace sehost::tool {

struct BinaryImage {
    bool readable = false;
    std::string format;                   // "ELF32", "ELF64", "PE32", "PE32+"
    std::vector<std::string> exports;     // defined dynamic symbols / export directory names
    std::vector<std::string> libraries;   // DT_NEEDED / imported DLL names
    std::string error;
};

BinaryImage readBinaryImage(const std::string& path);

}  // namespace sehost::tool
