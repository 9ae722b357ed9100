// What a plug-in file is, read from the file itself before any loader sees it: its kind, whether
// its headers fit the file (a truncated or damaged library makes the system loader fault while it
// maps or links it, which no error code reports), and what it declares to the loader: the symbols
// it exports and the libraries it needs (ELF and PE, 32 and 64 bits). Every read is bounds-checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sehost {

// The kind of binary a file holds, read from its header.
enum class BinaryKind { Missing, Unreadable, Folder, Unknown, Elf32x86, Elf64x86, ElfOther, Pe32x86, PeOther };

struct BinaryImage {
    BinaryKind kind = BinaryKind::Missing;
    std::string reason;                  // Missing, Unreadable: what the system said
    uint64_t size = 0;                   // bytes in the file
    std::string damage;                  // why a loader cannot map it safely; empty when sound
    std::string format;                  // "ELF32", "ELF64", "PE32", "PE32+"
    bool tablesRead = false;             // exports and libraries below were read
    std::string tableError;              // why they were not
    std::vector<std::string> exports;    // defined dynamic symbols / export directory names
    std::vector<std::string> libraries;  // DT_NEEDED / imported DLL names
};

// Reads and checks the file. Never loads it.
BinaryImage readBinaryImage(const std::string& path);

}  // namespace sehost
