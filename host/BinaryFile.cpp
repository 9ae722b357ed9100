#include "BinaryFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

namespace sehost {

namespace {

// Plug-ins are small; a file this large is not one, and is not read into memory.
constexpr uint64_t kLargest = uint64_t(1) << 28;

class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : m_data(std::move(data)) {}
    uint64_t size() const { return m_data.size(); }
    // [offset, offset + length) lies in the file (without overflow).
    bool has(uint64_t offset, uint64_t length) const { return offset <= m_data.size() && length <= m_data.size() - offset; }
    uint64_t u(uint64_t offset, int width) const {
        if (!has(offset, static_cast<uint64_t>(width))) {
            m_bad = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | m_data[offset + static_cast<uint64_t>(i)];
        return v;
    }
    std::string text(uint64_t offset) const {
        std::string out;
        while (offset < m_data.size() && m_data[offset] != 0 && out.size() < 4096) out += static_cast<char>(m_data[offset++]);
        if (offset >= m_data.size()) m_bad = true;
        return out;
    }
    bool bad() const { return m_bad; }

private:
    std::vector<unsigned char> m_data;
    mutable bool m_bad = false;
};

std::string hex(uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
    return buffer;
}

std::string past(uint64_t end, uint64_t size) {
    return "ends at byte " + std::to_string(end) + ", past the end of the " + std::to_string(size) + "-byte file (cut short or damaged)";
}

// ---- ELF -------------------------------------------------------------------------------------
// The fields read, where the ELF standard puts them (32-bit and 64-bit files differ in the width
// of addresses and offsets, and so in where most fields lie).

namespace elf {
constexpr uint64_t kMagic = 0x464C457F;  // "\x7F" "ELF", read little-endian
constexpr uint64_t kClass = 4, kData = 5, kType = 16, kMachine = 18;  // e_ident[EI_CLASS], e_ident[EI_DATA], e_type, e_machine
constexpr uint64_t kClass32 = 1, kClass64 = 2, kLittleEndian = 1, kSharedObject = 3;
constexpr uint64_t kMachine386 = 3, kMachineX86_64 = 62;

// Where the fields of one class lie.
struct Layout {
    int word;                                     // an address, an offset or an extended word
    uint64_t phoff, phentsize, phnum;             // file header: the program header table
    uint64_t shoff, shentsize, shnum;             // file header: the section header table
    uint64_t programHeader, sectionHeader;        // the sizes those tables must have an entry
    uint64_t pOffset, pVaddr, pFilesz, pMemsz;    // program header (p_type is at 0)
    uint64_t shType, shOffset, shSize, shLink, shEntsize;  // section header
    uint64_t stInfo, stOther, stShndx;            // symbol (st_name is at 0)
    uint64_t relocation;                          // a relocation of the kind the linker counts: Rela (64), Rel (32)
};
constexpr Layout kLayout32{4, 0x1C, 0x2A, 0x2C, 0x20, 0x2E, 0x30, 32, 40, 4, 8, 16, 20, 4, 0x10, 0x14, 0x18, 0x24, 12, 13, 14, 8};
constexpr Layout kLayout64{8, 0x20, 0x36, 0x38, 0x28, 0x3A, 0x3C, 56, 64, 8, 16, 32, 40, 4, 0x18, 0x20, 0x28, 0x38, 4, 5, 6, 24};

constexpr uint64_t kLoad = 1, kDynamic = 2;        // p_type PT_LOAD, PT_DYNAMIC
constexpr uint64_t kDynamicSymbols = 11, kDynamicSection = 6;  // sh_type SHT_DYNSYM, SHT_DYNAMIC
constexpr uint64_t kGlobal = 1, kWeak = 2;         // symbol binding
constexpr uint64_t kSectionSymbol = 3, kFileSymbol = 4;  // symbol type
constexpr uint64_t kVisibility = 3;                // st_other: visibility bits (0 default)
constexpr uint64_t kUndefined = 0;                 // st_shndx SHN_UNDEF: not defined here
constexpr uint64_t kRelative = 8;                  // R_386_RELATIVE and R_X86_64_RELATIVE

// Dynamic section tags.
enum Tag : uint64_t {
    DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7, DT_RELASZ = 8,
    DT_RELAENT = 9, DT_STRSZ = 10, DT_SYMENT = 11, DT_INIT = 12, DT_FINI = 13, DT_SONAME = 14, DT_REL = 17, DT_RELSZ = 18,
    DT_RELENT = 19, DT_PLTREL = 20, DT_JMPREL = 23, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26, DT_INIT_ARRAYSZ = 27,
    DT_FINI_ARRAYSZ = 28, DT_GNU_HASH = 0x6FFFFEF5, DT_VERSYM = 0x6FFFFFF0, DT_RELACOUNT = 0x6FFFFFF9,
    DT_RELCOUNT = 0x6FFFFFFA, DT_VERDEF = 0x6FFFFFFC, DT_VERNEED = 0x6FFFFFFE,
};

// A version need (Elf_Verneed) and its entries (Elf_Vernaux): 16 bytes in either class.
constexpr uint64_t kVerneedSize = 16, kVerneedFile = 4, kVerneedAux = 8, kVerneedNext = 12;
constexpr uint64_t kVernauxSize = 16, kVernauxName = 8, kVernauxNext = 12;
// The GNU hash table's header: bucket count, symbol offset, Bloom filter words, shift.
constexpr uint64_t kGnuHashHeader = 16, kGnuHashBuckets = 0, kGnuHashBloomWords = 8, kGnuHashBucket = 4;
}  // namespace elf

struct ElfSegment {
    uint64_t type, offset, vaddr, filesz, memsz;
};

const char* dynamicTagName(uint64_t tag) {
    using namespace elf;
    switch (tag) {
        case DT_HASH: return "DT_HASH";
        case DT_STRTAB: return "DT_STRTAB";
        case DT_SYMTAB: return "DT_SYMTAB";
        case DT_RELA: return "DT_RELA";
        case DT_INIT: return "DT_INIT";
        case DT_FINI: return "DT_FINI";
        case DT_REL: return "DT_REL";
        case DT_JMPREL: return "DT_JMPREL";
        case DT_INIT_ARRAY: return "DT_INIT_ARRAY";
        case DT_FINI_ARRAY: return "DT_FINI_ARRAY";
        case DT_GNU_HASH: return "DT_GNU_HASH";
        case DT_VERSYM: return "DT_VERSYM";
        case DT_VERDEF: return "DT_VERDEF";
        case DT_VERNEED: return "DT_VERNEED";
        default: return nullptr;
    }
}

// The loader maps every PT_LOAD segment from the file and reads the dynamic section through
// those mappings: a segment past the end of the file faults (SIGBUS) on first touch, and a table
// address outside the mapped file bytes makes the dynamic linker read wild memory.
std::string checkElf(const Bytes& b, const elf::Layout& l) {
    using namespace elf;
    const bool is64 = l.word == 8;
    const int w = l.word;
    if (b.u(kData, 1) != kLittleEndian) return "not a little-endian ELF file";
    const uint64_t type = b.u(kType, 2);
    if (type != kSharedObject) return "not a shared library (ELF type " + std::to_string(type) + ")";
    const uint64_t phoff = b.u(l.phoff, w);
    const uint64_t phentsize = b.u(l.phentsize, 2);
    const uint64_t phnum = b.u(l.phnum, 2);
    if (b.bad()) return "the ELF header is cut short";
    if (phnum == 0) return "no program headers";
    if (phentsize != l.programHeader) return "program headers of " + std::to_string(phentsize) + " bytes";
    if (!b.has(phoff, phnum * phentsize)) return "the program header table " + past(phoff + phnum * phentsize, b.size());
    std::vector<ElfSegment> segments;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t p = phoff + i * phentsize;
        segments.push_back(ElfSegment{b.u(p, 4), b.u(p + l.pOffset, w), b.u(p + l.pVaddr, w), b.u(p + l.pFilesz, w), b.u(p + l.pMemsz, w)});
    }
    const ElfSegment* dynamic = nullptr;
    int loads = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const ElfSegment& s = segments[i];
        if (s.type != kLoad && s.type != kDynamic) continue;
        const std::string what = (s.type == kLoad ? "loadable segment " : "dynamic segment ") + std::to_string(i);
        if (!b.has(s.offset, s.filesz)) return what + " " + past(s.offset + s.filesz, b.size());
        if (s.type == kLoad) {
            ++loads;
            if (s.filesz > s.memsz) return what + " holds more file bytes than memory";
        } else {
            dynamic = &s;
        }
    }
    if (loads == 0) return "no loadable segment";
    if (dynamic == nullptr) return "no dynamic segment (not a shared library)";
    // An address the loader follows must lie in the file bytes of a loaded segment; with its size
    // when one is given.
    auto fileOffset = [&](uint64_t address, uint64_t length, uint64_t* at) {
        for (const ElfSegment& s : segments) {
            if (s.type != kLoad || address < s.vaddr || address - s.vaddr >= s.filesz) continue;
            if (length > s.filesz - (address - s.vaddr)) return false;
            *at = s.offset + (address - s.vaddr);
            return true;
        }
        return false;
    };
    const uint64_t entry = 2 * static_cast<uint64_t>(w);  // a dynamic entry: tag, value
    uint64_t strtab = 0, strsz = 0, relativeCount = 0, verneed = 0, gnuHash = 0;
    // Entry sizes and kinds the dynamic linker asserts on.
    struct Fixed {
        uint64_t tag;
        uint64_t expected[2];  // what a valid file holds (DT_PLTREL: either kind of relocation)
        const char* name;
        bool seen = false;
        uint64_t value = 0;
    } fixed[] = {{DT_PLTREL, {DT_RELA, DT_REL}, "DT_PLTREL"},
                 {DT_RELAENT, {is64 ? 24u : 12u, is64 ? 24u : 12u}, "DT_RELAENT"},
                 {DT_RELENT, {is64 ? 16u : 8u, is64 ? 16u : 8u}, "DT_RELENT"},
                 {DT_SYMENT, {is64 ? 24u : 16u, is64 ? 24u : 16u}, "DT_SYMENT"}};
    Fixed& relaEntry = fixed[1];
    Fixed& relEntry = fixed[2];
    bool haveVerneed = false, haveGnuHash = false;
    bool haveStrtab = false, ended = false;
    std::vector<uint64_t> nameOffsets;
    // Tables given as an address and a size.
    struct Sized {
        uint64_t tag, sizeTag, address = 0, length = 0;
        bool seen = false;
    } sized[] = {{DT_RELA, DT_RELASZ}, {DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}, {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                 {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}};
    const Sized& rela = sized[0];
    const Sized& rel = sized[1];
    for (uint64_t k = 0; k < dynamic->filesz / entry; ++k) {
        const uint64_t at = dynamic->offset + k * entry;
        const uint64_t tag = b.u(at, w);
        const uint64_t value = b.u(at + static_cast<uint64_t>(w), w);
        if (tag == DT_NULL) {
            ended = true;
            break;
        }
        if (tag == DT_STRTAB) strtab = value, haveStrtab = true;
        if (tag == DT_STRSZ) strsz = value;
        if (tag == DT_NEEDED || tag == DT_SONAME) nameOffsets.push_back(value);
        if (tag == (is64 ? DT_RELACOUNT : DT_RELCOUNT)) relativeCount = value;
        if (tag == DT_VERNEED) verneed = value, haveVerneed = true;
        if (tag == DT_GNU_HASH) gnuHash = value, haveGnuHash = true;
        for (Fixed& f : fixed)
            if (tag == f.tag) f.seen = true, f.value = value;
        for (Sized& s : sized) {
            if (tag == s.tag) s.address = value, s.seen = true;
            if (tag == s.sizeTag) s.length = value;
        }
        if (const char* name = dynamicTagName(tag)) {
            uint64_t ignored;
            if (!fileOffset(value, 1, &ignored)) return std::string(name) + " points at " + hex(value) + ", outside the file";
        }
    }
    if (!ended) return "the dynamic section has no end";
    for (const Fixed& f : fixed)
        if (f.seen && f.value != f.expected[0] && f.value != f.expected[1]) return std::string(f.name) + " holds " + std::to_string(f.value);
    if (rela.seen && !relaEntry.seen) return "DT_RELA without DT_RELAENT";
    if (rel.seen && !relEntry.seen) return "DT_REL without DT_RELENT";
    if (!haveStrtab) return "the dynamic section names no string table";
    uint64_t ignored;
    if (!fileOffset(strtab, strsz, &ignored)) return "the dynamic string table runs past its segment";
    for (uint64_t n : nameOffsets)
        if (n >= strsz) return "a library name lies outside the string table";
    for (const Sized& s : sized)
        if (s.seen && s.length > 0 && !fileOffset(s.address, s.length, &ignored))
            return std::string(dynamicTagName(s.tag)) + " runs past its segment";
    // The dynamic linker asserts (and ends the process) unless every library that symbol versions
    // are needed from is one the file needs, and every name lies in the string table.
    uint64_t strings;
    if (!fileOffset(strtab, strsz, &strings)) return "the dynamic string table runs past its segment";
    if (haveVerneed) {
        std::vector<std::string> needed;
        for (uint64_t n : nameOffsets) needed.push_back(b.text(strings + n));
        uint64_t at;
        if (!fileOffset(verneed, kVerneedSize, &at)) return "the version needs lie outside the file";
        // The linker follows the chain to its end, whatever DT_VERNEEDNUM says.
        for (uint64_t k = 0; k < 1000; ++k) {
            if (!b.has(at, kVerneedSize)) return "the version needs run past the end of the file";
            const uint64_t file = b.u(at + kVerneedFile, 4), aux = b.u(at + kVerneedAux, 4), next = b.u(at + kVerneedNext, 4);
            if (file >= strsz) return "a version need names a library outside the string table";
            bool listed = false;
            for (const std::string& n : needed) listed = listed || n == b.text(strings + file);
            if (!listed) return "a version need names a library the file does not need";
            uint64_t entryAt = at + aux;
            for (uint64_t j = 0; j < 1000; ++j) {
                if (!b.has(entryAt, kVernauxSize) || b.u(entryAt + kVernauxName, 4) >= strsz) return "a version need runs outside the file";
                const uint64_t step = b.u(entryAt + kVernauxNext, 4);
                if (step == 0) break;
                entryAt += step;
            }
            if (next == 0) break;
            at += next;
        }
    }
    // The GNU hash table's Bloom filter must be a power of two words long, and the table in the file.
    if (haveGnuHash) {
        uint64_t at;
        if (!fileOffset(gnuHash, kGnuHashHeader, &at)) return "the GNU hash table lies outside the file";
        const uint64_t buckets = b.u(at + kGnuHashBuckets, 4), words = b.u(at + kGnuHashBloomWords, 4);
        if (words == 0 || (words & (words - 1)) != 0) return "the GNU hash table's Bloom filter is not a power of two words long";
        if (!fileOffset(gnuHash, kGnuHashHeader + words * static_cast<uint64_t>(w) + buckets * kGnuHashBucket, &at))
            return "the GNU hash table runs past its segment";
    }
    // The dynamic linker asserts (and ends the process) unless the count of relative relocations
    // it is told about are relative relocations.
    const Sized& relocations = is64 ? rela : rel;
    if (relativeCount > 0) {
        uint64_t at;
        if (!relocations.seen || relativeCount > relocations.length / l.relocation ||
            !fileOffset(relocations.address, relativeCount * l.relocation, &at))
            return "more relative relocations are counted than the relocation table holds";
        for (uint64_t k = 0; k < relativeCount; ++k) {
            // r_info follows r_offset; its low bits (8 in 32-bit files, 32 in 64-bit ones) are the type.
            const uint64_t info = b.u(at + k * l.relocation + static_cast<uint64_t>(w), w);
            if ((is64 ? (info & 0xFFFFFFFFu) : (info & 0xFFu)) != kRelative) return "a relocation counted as relative is not one";
        }
    }
    return std::string();
}

void readElfTables(const Bytes& b, const elf::Layout& l, BinaryImage* image) {
    using namespace elf;
    const int w = l.word;
    const uint64_t shoff = b.u(l.shoff, w);
    const uint64_t shentsize = b.u(l.shentsize, 2);
    const uint64_t shnum = b.u(l.shnum, 2);
    if (shoff == 0 || shnum == 0 || shnum > 4096 || shentsize != l.sectionHeader || !b.has(shoff, shnum * shentsize)) {
        image->tableError = "no section table";
        return;
    }
    struct Section {
        uint64_t type, offset, size, link, entsize;
    };
    std::vector<Section> sections;
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t s = shoff + i * shentsize;
        sections.push_back(Section{b.u(s + l.shType, 4), b.u(s + l.shOffset, w), b.u(s + l.shSize, w), b.u(s + l.shLink, 4),
                                   b.u(s + l.shEntsize, w)});
    }
    for (const Section& sec : sections) {
        if (sec.link >= sections.size()) continue;
        const Section& strings = sections[sec.link];
        if (sec.type == kDynamicSymbols && sec.entsize > 0) {
            for (uint64_t k = 1; k < sec.size / sec.entsize && k < 100000; ++k) {
                const uint64_t e = sec.offset + k * sec.entsize;
                const uint64_t name = b.u(e, 4);
                const uint64_t info = b.u(e + l.stInfo, 1);
                const uint64_t other = b.u(e + l.stOther, 1);
                const uint64_t section = b.u(e + l.stShndx, 2);
                const uint64_t bind = info >> 4, type = info & 0xF;
                // Defined (in a section), global or weak, of default visibility.
                if (section == kUndefined || (bind != kGlobal && bind != kWeak) || (other & kVisibility) != 0) continue;
                if (type == kSectionSymbol || type == kFileSymbol) continue;
                if (name < strings.size) image->exports.push_back(b.text(strings.offset + name));
            }
        }
        if (sec.type == kDynamicSection) {
            const uint64_t entry = 2 * static_cast<uint64_t>(w);
            for (uint64_t k = 0; k < sec.size / entry && k < 10000; ++k) {
                const uint64_t tag = b.u(sec.offset + k * entry, w);
                const uint64_t val = b.u(sec.offset + k * entry + static_cast<uint64_t>(w), w);
                if (tag == DT_NULL) break;
                if (tag == DT_NEEDED && val < strings.size) image->libraries.push_back(b.text(strings.offset + val));
            }
        }
    }
    if (b.bad()) image->tableError = "truncated or malformed section tables";
    image->tablesRead = image->tableError.empty();
}

// ---- PE --------------------------------------------------------------------------------------
// The fields read, where the PE/COFF format puts them.

namespace pe {
constexpr uint64_t kDosMagic = 0x5A4D;           // "MZ"
constexpr uint64_t kNewHeader = 0x3C;            // e_lfanew: where the PE header starts
constexpr uint64_t kSignature = 0x00004550;      // "PE\0\0"
// The COFF header, after the signature.
constexpr uint64_t kMachine = 4, kSectionCount = 6, kOptionalSize = 20, kCharacteristics = 22, kOptionalHeader = 24;
constexpr uint64_t kMachine386 = 0x14C;
constexpr uint64_t kDll = 0x2000;                // IMAGE_FILE_DLL
// The optional header.
constexpr uint64_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr uint64_t kOptionalMinimum = 96;        // through the fields read below
constexpr uint64_t kSizeOfHeaders = 60;
constexpr uint64_t kDirectoryCount32 = 92, kDirectoryCount64 = 108;  // NumberOfRvaAndSizes
constexpr uint64_t kDirectories32 = 96, kDirectories64 = 112;        // the data directories
constexpr uint64_t kDirectorySize = 8;           // address, size
constexpr uint64_t kExportDirectory = 0, kImportDirectory = 1;
// A section header.
constexpr uint64_t kSectionHeader = 40, kVirtualSize = 8, kVirtualAddress = 12, kRawSize = 16, kRawData = 20;
constexpr uint64_t kMostSections = 96;
// The export directory and an import descriptor.
constexpr uint64_t kNameCount = 24, kNameTable = 32;
constexpr uint64_t kImportDescriptor = 20, kImportName = 12;
}  // namespace pe

struct PeLayout {
    bool plus = false;
    uint64_t optional = 0, directories = 0, directoryCount = 0;
    struct Section {
        uint64_t va, vsize, raw, rawSize;
    };
    std::vector<Section> sections;
};

std::string checkPe(const Bytes& b, PeLayout* layout) {
    using namespace pe;
    const uint64_t header = b.u(kNewHeader, 4);
    if (!b.has(header, kOptionalHeader) || b.u(header, 4) != kSignature) return "no PE header";
    const uint64_t sectionCount = b.u(header + kSectionCount, 2);
    const uint64_t optionalSize = b.u(header + kOptionalSize, 2);
    const uint64_t characteristics = b.u(header + kCharacteristics, 2);
    layout->optional = header + kOptionalHeader;
    if (optionalSize < kOptionalMinimum || !b.has(layout->optional, optionalSize))
        return "the optional header " + past(layout->optional + optionalSize, b.size());
    const uint64_t magic = b.u(layout->optional, 2);
    if (magic != kPe32 && magic != kPe32Plus) return "an optional header of unknown kind " + hex(magic);
    layout->plus = magic == kPe32Plus;
    if (!(characteristics & kDll)) return "a program, not a DLL";
    const uint64_t sizeOfHeaders = b.u(layout->optional + kSizeOfHeaders, 4);
    if (sizeOfHeaders > b.size()) return "the headers " + past(sizeOfHeaders, b.size());
    layout->directories = layout->optional + (layout->plus ? kDirectories64 : kDirectories32);
    layout->directoryCount = b.u(layout->optional + (layout->plus ? kDirectoryCount64 : kDirectoryCount32), 4);
    if (sectionCount == 0 || sectionCount > kMostSections) return std::to_string(sectionCount) + " sections";
    const uint64_t table = layout->optional + optionalSize;
    if (!b.has(table, sectionCount * kSectionHeader)) return "the section table " + past(table + sectionCount * kSectionHeader, b.size());
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint64_t s = table + i * kSectionHeader;
        const PeLayout::Section sec{b.u(s + kVirtualAddress, 4), b.u(s + kVirtualSize, 4), b.u(s + kRawData, 4), b.u(s + kRawSize, 4)};
        if (sec.rawSize > 0 && !b.has(sec.raw, sec.rawSize)) return "section " + std::to_string(i) + " " + past(sec.raw + sec.rawSize, b.size());
        layout->sections.push_back(sec);
    }
    return std::string();
}

void readPeTables(const Bytes& b, const PeLayout& layout, BinaryImage* image) {
    using namespace pe;
    auto fileOffset = [&](uint64_t rva, uint64_t* out) {
        for (const PeLayout::Section& s : layout.sections) {
            const uint64_t extent = s.vsize > s.rawSize ? s.vsize : s.rawSize;
            if (rva >= s.va && rva < s.va + extent) {
                *out = s.raw + (rva - s.va);
                return b.has(*out, 1);
            }
        }
        return false;
    };
    if (layout.directoryCount > kExportDirectory) {
        const uint64_t rva = b.u(layout.directories + kExportDirectory * kDirectorySize, 4);
        uint64_t at;
        if (rva != 0 && fileOffset(rva, &at)) {
            const uint64_t names = b.u(at + kNameCount, 4);
            const uint64_t namesRva = b.u(at + kNameTable, 4);
            uint64_t namesAt;
            if (names < 100000 && fileOffset(namesRva, &namesAt)) {
                for (uint64_t k = 0; k < names; ++k) {
                    uint64_t nameAt;
                    if (fileOffset(b.u(namesAt + k * 4, 4), &nameAt)) image->exports.push_back(b.text(nameAt));
                }
            }
        }
    }
    if (layout.directoryCount > kImportDirectory) {
        const uint64_t rva = b.u(layout.directories + kImportDirectory * kDirectorySize, 4);
        uint64_t at;
        if (rva != 0 && fileOffset(rva, &at)) {
            for (uint64_t k = 0; k < 1000; ++k) {
                const uint64_t nameRva = b.u(at + k * kImportDescriptor + kImportName, 4);
                if (nameRva == 0 || b.bad()) break;
                uint64_t nameAt;
                if (fileOffset(nameRva, &nameAt)) image->libraries.push_back(b.text(nameAt));
            }
        }
    }
    if (b.bad()) image->tableError = "truncated or malformed export or import tables";
    image->tablesRead = image->tableError.empty();
}

}  // namespace

BinaryImage readBinaryImage(const std::string& path) {
    BinaryImage image;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        image.kind = errno == ENOENT || errno == ENOTDIR ? BinaryKind::Missing : BinaryKind::Unreadable;
        image.reason = std::strerror(errno);
        return image;
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
        image.kind = BinaryKind::Folder;
        return image;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        image.kind = BinaryKind::Unreadable;
        image.reason = std::strerror(errno);
        return image;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    image.size = length > 0 ? static_cast<uint64_t>(length) : 0;
    image.kind = BinaryKind::Unknown;
    if (length < 64) return image;
    const uint64_t keep = image.size > kLargest ? 4096 : image.size;
    file.seekg(0);
    std::vector<unsigned char> data(static_cast<size_t>(keep));
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(keep));
    if (static_cast<uint64_t>(file.gcount()) != keep) {
        image.kind = BinaryKind::Unreadable;
        image.reason = "read error";
        return image;
    }
    const Bytes b(std::move(data));
    if (b.u(0, 4) == elf::kMagic) {
        const uint64_t cls = b.u(elf::kClass, 1), machine = b.u(elf::kMachine, 2);
        const bool is64 = cls == elf::kClass64;
        image.kind = cls == elf::kClass32 && machine == elf::kMachine386      ? BinaryKind::Elf32x86
                     : cls == elf::kClass64 && machine == elf::kMachineX86_64 ? BinaryKind::Elf64x86
                                                                               : BinaryKind::ElfOther;
        image.format = is64 ? "ELF64" : "ELF32";
        const elf::Layout& layout = is64 ? elf::kLayout64 : elf::kLayout32;
        if (cls != elf::kClass32 && cls != elf::kClass64) image.damage = "an ELF file of unknown class " + std::to_string(cls);
        else if (image.size > kLargest) image.damage = "too large for a plug-in (" + std::to_string(image.size >> 20) + " MiB)";
        else image.damage = checkElf(b, layout);
        if (image.damage.empty()) readElfTables(b, layout, &image);
    } else if (b.u(0, 2) == pe::kDosMagic) {
        const uint64_t header = b.u(pe::kNewHeader, 4);
        if (!b.has(header, pe::kMachine + 2) || b.u(header, 4) != pe::kSignature) return image;  // an MZ stub alone is no library
        image.kind = b.u(header + pe::kMachine, 2) == pe::kMachine386 ? BinaryKind::Pe32x86 : BinaryKind::PeOther;
        PeLayout layout;
        if (image.size > kLargest) image.damage = "too large for a plug-in (" + std::to_string(image.size >> 20) + " MiB)";
        else image.damage = checkPe(b, &layout);
        image.format = layout.plus ? "PE32+" : "PE32";
        if (image.damage.empty()) readPeTables(b, layout, &image);
    }
    if (image.tableError.empty() && !image.tablesRead && image.damage.empty() && !image.format.empty()) image.tableError = "tables not read";
    if (!image.damage.empty()) image.tableError = image.damage;
    return image;
}

}  // namespace sehost
