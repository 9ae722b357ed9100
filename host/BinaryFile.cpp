/*
 * Examines a plug-in file without loading it: what kind of file it is, whether its structure holds
 * together, which names it exports and which libraries it needs. readBinaryImage deals with
 * missing files and folders, reads the bytes, and recognises ELF or PE by the first of them.
 * checkElf or checkPe then returns the first problem it meets as text, or an empty string. Only a
 * file without such damage goes on to readElfTables or readPeTables, which report their own
 * trouble in tableError.
 */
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

// The file's bytes with bounds-checked reads. A read outside the file gives 0 and sets a flag that
// nothing clears, so a caller can read many fields in a row and test bad() once at the end.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : m_data(std::move(data)) {}
    uint64_t size() const { return m_data.size(); }
    // [offset, offset + length) lies in the file (without overflow).
    bool has(uint64_t offset, uint64_t length) const { return offset <= m_data.size() && length <= m_data.size() - offset; }
    // Assembles a little-endian number from its last byte down, whatever the byte order of the
    // machine running this: bytes 34 12 at width 2 give 0x1234.
    uint64_t u(uint64_t offset, int width) const {
        if (!has(offset, static_cast<uint64_t>(width))) {
            m_bad = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | m_data[offset + static_cast<uint64_t>(i)];
        return v;
    }
    // Stops at a NUL, at 4096 characters or at the end of the file. Meeting the end before a NUL
    // counts as a bad read, and so does an offset that starts past the end.
    std::string text(uint64_t offset) const {
        std::string out;
        while (offset < m_data.size() && m_data[offset] != 0 && out.size() < 4096) out += static_cast<char>(m_data[offset++]);
        if (offset >= m_data.size()) m_bad = true;
        return out;
    }
    bool bad() const { return m_bad; }

private:
    std::vector<unsigned char> m_data;
    // Mutable because the reading methods are const, and the checkers hold the bytes by const
    // reference.
    mutable bool m_bad = false;
};

std::string hex(uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
    return buffer;
}

// Gives the second half of a message; the caller puts the name of the damaged part in front.
std::string past(uint64_t end, uint64_t size) {
    return "ends at byte " + std::to_string(end) + ", past the end of the " + std::to_string(size) + "-byte file (cut short or damaged)";
}

// ---- ELF -------------------------------------------------------------------------------------

struct ElfSegment {
    // Widened to 64 bits so that one set of checks serves both ELF classes.
    uint64_t type, offset, vaddr, filesz, memsz;
};

// Does more than name tags: checkElf treats the value of every tag listed here as an address that
// must lie in the file, and skips that test where this returns nullptr. The address tags in its
// sized table must all be listed, since their names are used in messages without a null test.
const char* dynamicTagName(uint64_t tag) {
    switch (tag) {
        case 4: return "DT_HASH";
        case 5: return "DT_STRTAB";
        case 6: return "DT_SYMTAB";
        case 7: return "DT_RELA";
        case 12: return "DT_INIT";
        case 13: return "DT_FINI";
        case 17: return "DT_REL";
        case 23: return "DT_JMPREL";
        case 25: return "DT_INIT_ARRAY";
        case 26: return "DT_FINI_ARRAY";
        case 0x6FFFFEF5: return "DT_GNU_HASH";
        case 0x6FFFFFF0: return "DT_VERSYM";
        case 0x6FFFFFFC: return "DT_VERDEF";
        case 0x6FFFFFFE: return "DT_VERNEED";
        default: return nullptr;
    }
}

// The loader maps every PT_LOAD segment from the file and reads the dynamic section through
// those mappings: a segment past the end of the file faults (SIGBUS) on first touch, and a table
// address outside the mapped file bytes makes the dynamic linker read wild memory.
std::string checkElf(const Bytes& b, bool is64) {
    // Byte 5 of the header is the data encoding, where 1 means little-endian, the only order
    // Bytes::u can decode.
    if (b.u(5, 1) != 1) return "not a little-endian ELF file";
    const uint64_t type = b.u(16, 2);
    if (type != 3) return "not a shared library (ELF type " + std::to_string(type) + ")";
    const uint64_t phoff = is64 ? b.u(0x20, 8) : b.u(0x1C, 4);
    const uint64_t phentsize = b.u(is64 ? 0x36 : 0x2A, 2);
    const uint64_t phnum = b.u(is64 ? 0x38 : 0x2C, 2);
    if (b.bad()) return "the ELF header is cut short";
    if (phnum == 0) return "no program headers";
    // The loop below reads fields at fixed positions, which fit only these entry sizes. Both
    // factors of the table size are 16-bit fields, so their product cannot overflow.
    if (phentsize != (is64 ? 56u : 32u)) return "program headers of " + std::to_string(phentsize) + " bytes";
    if (!b.has(phoff, phnum * phentsize)) return "the program header table " + past(phoff + phnum * phentsize, b.size());
    std::vector<ElfSegment> segments;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t p = phoff + i * phentsize;
        ElfSegment s;
        s.type = b.u(p, 4);
        s.offset = is64 ? b.u(p + 8, 8) : b.u(p + 4, 4);
        s.vaddr = is64 ? b.u(p + 16, 8) : b.u(p + 8, 4);
        s.filesz = is64 ? b.u(p + 32, 8) : b.u(p + 16, 4);
        s.memsz = is64 ? b.u(p + 40, 8) : b.u(p + 20, 4);
        segments.push_back(s);
    }
    // Will point into segments, so the vector must not grow from here on.
    const ElfSegment* dynamic = nullptr;
    int loads = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const ElfSegment& s = segments[i];
        if (s.type != 1 && s.type != 2) continue;
        const std::string what = (s.type == 1 ? "loadable segment " : "dynamic segment ") + std::to_string(i);
        if (!b.has(s.offset, s.filesz)) return what + " " + past(s.offset + s.filesz, b.size());
        if (s.type == 1) {
            ++loads;
            // Memory beyond the file bytes is zero-filled, so a segment may be larger in memory
            // than in the file but not smaller.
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
        // For a segment with vaddr 0x2000, offset 0x1000 and filesz 0x300, address 0x2100 maps to
        // file offset 0x1100 and may have a length up to 0x200. Measuring against filesz refuses
        // addresses in the zero-filled tail. Each subtraction follows the comparison that keeps it
        // from wrapping.
        for (const ElfSegment& s : segments) {
            if (s.type != 1 || address < s.vaddr || address - s.vaddr >= s.filesz) continue;
            if (length > s.filesz - (address - s.vaddr)) return false;
            *at = s.offset + (address - s.vaddr);
            return true;
        }
        return false;
    };
    // A dynamic entry is a tag and a value, 8 bytes each in 64-bit files and 4 each in 32-bit
    // ones.
    const uint64_t entry = is64 ? 16 : 8;
    uint64_t strtab = 0, strsz = 0, relativeCount = 0, verneed = 0, verneedCount = 0, gnuHash = 0;
    // Entry sizes and kinds the dynamic linker asserts on: DT_PLTREL, DT_RELAENT, DT_RELENT, DT_SYMENT.
    struct Fixed {
        uint64_t tag;
        uint64_t expected[2];  // what a valid file holds (64-bit, 32-bit: DT_PLTREL either)
        const char* name;
        bool seen = false;
        uint64_t value = 0;
    } fixed[] = {{20, {7, 17}, "DT_PLTREL"}, {9, {is64 ? 24u : 12u, is64 ? 24u : 12u}, "DT_RELAENT"},
                 {19, {is64 ? 16u : 8u, is64 ? 16u : 8u}, "DT_RELENT"}, {11, {is64 ? 24u : 16u, is64 ? 24u : 16u}, "DT_SYMENT"}};
    bool haveVerneed = false, haveGnuHash = false;
    bool haveStrtab = false, ended = false;
    std::vector<uint64_t> nameOffsets;
    // Pairs the tag holding a table's address with the tag holding its length in bytes, such as 7
    // (DT_RELA) with 8 (DT_RELASZ). Positions matter: the code below takes sized[0] as DT_RELA and
    // sized[1] as DT_REL, matched with fixed[1] and fixed[2] for their entry sizes.
    struct Sized {
        uint64_t tag, sizeTag, address = 0, length = 0;
        bool seen = false;
    } sized[] = {{7, 8}, {17, 18}, {23, 2}, {25, 27}, {26, 28}};
    // Tags may come in any order, so a library name can precede the string table's size. The loop
    // therefore only collects values and tests single addresses; whatever relates two tags waits
    // until it has ended.
    for (uint64_t k = 0; k < dynamic->filesz / entry; ++k) {
        const uint64_t at = dynamic->offset + k * entry;
        const uint64_t tag = b.u(at, is64 ? 8 : 4);
        const uint64_t value = b.u(at + (is64 ? 8 : 4), is64 ? 8 : 4);
        if (tag == 0) {
            ended = true;
            break;
        }
        if (tag == 5) strtab = value, haveStrtab = true;
        if (tag == 10) strsz = value;
        if (tag == 1 || tag == 14) nameOffsets.push_back(value);  // DT_NEEDED, DT_SONAME
        if (tag == (is64 ? 0x6FFFFFF9u : 0x6FFFFFFAu)) relativeCount = value;  // DT_RELACOUNT, DT_RELCOUNT
        if (tag == 0x6FFFFFFE) verneed = value, haveVerneed = true;        // DT_VERNEED
        if (tag == 0x6FFFFFFF) verneedCount = value;                       // DT_VERNEEDNUM
        if (tag == 0x6FFFFEF5) gnuHash = value, haveGnuHash = true;         // DT_GNU_HASH
        for (Fixed& f : fixed)
            if (tag == f.tag) f.seen = true, f.value = value;
        for (Sized& s : sized) {
            if (tag == s.tag) s.address = value, s.seen = true;
            if (tag == s.sizeTag) s.length = value;
        }
        if (const char* name = dynamicTagName(tag)) {
            uint64_t ignored;
            // Length 1, because the tag with the table's size may not have been read yet.
            if (!fileOffset(value, 1, &ignored)) return std::string(name) + " points at " + hex(value) + ", outside the file";
        }
    }
    // The dynamic linker walks the section until a zero tag, so without one it would run on past
    // the segment.
    if (!ended) return "the dynamic section has no end";
    for (const Fixed& f : fixed)
        if (f.seen && f.value != f.expected[0] && f.value != f.expected[1]) return std::string(f.name) + " holds " + std::to_string(f.value);
    if (sized[0].seen && !fixed[1].seen) return "DT_RELA without DT_RELAENT";
    if (sized[1].seen && !fixed[2].seen) return "DT_REL without DT_RELENT";
    if (!haveStrtab) return "the dynamic section names no string table";
    uint64_t ignored;
    if (!fileOffset(strtab, strsz, &ignored)) return "the dynamic string table runs past its segment";
    // The offsets are tested here, before any name is read through them below. With a string table
    // of size 0, every name is refused.
    for (uint64_t n : nameOffsets)
        if (n >= strsz) return "a library name lies outside the string table";
    // An empty table passes here, its address having been tested in the loop above.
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
        if (!fileOffset(verneed, 16, &at)) return "the version needs lie outside the file";
        // The linker follows the chain to its end, whatever the count says.
        (void)verneedCount;
        // Each record gives the distance to the next one from its own start, and 0 ends the chain.
        // The limit of 1000 bounds the work on a damaged file, as it does for the inner chain.
        for (uint64_t k = 0; k < 1000; ++k) {
            if (!b.has(at, 16)) return "the version needs run past the end of the file";
            const uint64_t count = b.u(at + 2, 2), file = b.u(at + 4, 4), aux = b.u(at + 8, 4), next = b.u(at + 12, 4);
            if (file >= strsz) return "a version need names a library outside the string table";
            bool listed = false;
            for (const std::string& n : needed) listed = listed || n == b.text(strings + file);
            if (!listed) return "a version need names a library the file does not need";
            (void)count;
            // Distances are relative here too: aux counts from the library's record, and each step
            // from the version entry it stands in. The name offset sits 8 bytes into the entry.
            uint64_t entry = at + aux;
            for (uint64_t j = 0; j < 1000; ++j) {
                if (!b.has(entry, 16) || b.u(entry + 8, 4) >= strsz) return "a version need runs outside the file";
                const uint64_t step = b.u(entry + 12, 4);
                if (step == 0) break;
                entry += step;
            }
            if (next == 0) break;
            at += next;
        }
    }
    // The GNU hash table's Bloom filter must be a power of two words long, and the table in the file.
    if (haveGnuHash) {
        uint64_t at;
        if (!fileOffset(gnuHash, 16, &at)) return "the GNU hash table lies outside the file";
        const uint64_t buckets = b.u(at, 4), words = b.u(at + 8, 4);
        // The linker picks a filter word by masking with words - 1, which works only for powers of
        // two: 8 & 7 is 0 and passes, 6 & 5 is 4 and is refused.
        if (words == 0 || (words & (words - 1)) != 0) return "the GNU hash table's Bloom filter is not a power of two words long";
        // Header, filter words, then 4-byte buckets: a 64-bit table with 2 words and 3 buckets
        // needs 16 + 16 + 12 = 44 bytes. Both counts are 32-bit fields, so the sum cannot
        // overflow.
        if (!fileOffset(gnuHash, 16 + words * (is64 ? 8 : 4) + buckets * 4, &at)) return "the GNU hash table runs past its segment";
    }
    // The dynamic linker asserts (and ends the process) unless the count of relative relocations
    // it is told about are relative relocations.
    const Sized& relocations = sized[is64 ? 0 : 1];
    const uint64_t relocationSize = is64 ? 24 : 8;
    if (relativeCount > 0) {
        uint64_t at;
        // Dividing the length, not multiplying the count, keeps a huge count from overflowing: 240
        // bytes hold 10 entries of 24. The product further along is formed only once the count has
        // passed.
        if (!relocations.seen || relativeCount > relocations.length / relocationSize || !fileOffset(relocations.address, relativeCount * relocationSize, &at))
            return "more relative relocations are counted than the relocation table holds";
        for (uint64_t k = 0; k < relativeCount; ++k) {
            const uint64_t info = b.u(at + k * relocationSize + (is64 ? 8 : 4), is64 ? 8 : 4);
            // The type is the low 32 bits of the info field in 64-bit files and the low 8 bits in
            // 32-bit ones. Relative relocations are type 8 on both x86 and x86-64.
            if ((is64 ? (info & 0xFFFFFFFFu) : (info & 0xFFu)) != 8) return "a relocation counted as relative is not one";
        }
    }
    return std::string();
}

// Collects names through the section table, which the loader can do without. A file lacking one is
// therefore not damaged; it only gets a tableError and no names.
void readElfTables(const Bytes& b, bool is64, BinaryImage* image) {
    const uint64_t shoff = is64 ? b.u(0x28, 8) : b.u(0x20, 4);
    const uint64_t shentsize = b.u(is64 ? 0x3A : 0x2E, 2);
    const uint64_t shnum = b.u(is64 ? 0x3C : 0x30, 2);
    if (shoff == 0 || shnum == 0 || shnum > 4096 || shentsize != (is64 ? 64u : 40u) || !b.has(shoff, shnum * shentsize)) {
        image->tableError = "no section table";
        return;
    }
    struct Section {
        uint64_t type, offset, size, link, entsize;
    };
    std::vector<Section> sections;
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t s = shoff + i * shentsize;
        Section sec;
        sec.type = b.u(s + 4, 4);
        sec.offset = is64 ? b.u(s + 0x18, 8) : b.u(s + 0x10, 4);
        sec.size = is64 ? b.u(s + 0x20, 8) : b.u(s + 0x14, 4);
        sec.link = b.u(s + (is64 ? 0x28 : 0x18), 4);
        sec.entsize = is64 ? b.u(s + 0x38, 8) : b.u(s + 0x24, 4);
        sections.push_back(sec);
    }
    for (const Section& sec : sections) {
        // A symbol or dynamic section gives the index of its string table in link; an index past
        // the table leaves the section with no names to read.
        if (sec.link >= sections.size()) continue;
        const Section& strings = sections[sec.link];
        if (sec.type == 11 /* SHT_DYNSYM */ && sec.entsize > 0) {
            // Symbol 0 is a reserved empty entry, so the names start at 1.
            for (uint64_t k = 1; k < sec.size / sec.entsize && k < 100000; ++k) {
                const uint64_t e = sec.offset + k * sec.entsize;
                const uint64_t name = b.u(e, 4);
                // The two classes order symbol fields differently: 32-bit entries put value and
                // size before these bytes, 64-bit entries after them.
                const uint64_t info = b.u(e + (is64 ? 4 : 12), 1);
                const uint64_t other = b.u(e + (is64 ? 5 : 13), 1);
                const uint64_t shndx = b.u(e + (is64 ? 6 : 14), 2);
                const uint64_t bind = info >> 4, type = info & 0xF;
                // Keeps what the file itself defines and shows to others: a section index other
                // than 0, global or weak binding, default visibility. An info byte of 0x12 is
                // global (1) and a function (2) and stays; 0x02 is local and is skipped.
                if (shndx == 0 || (bind != 1 && bind != 2) || (other & 3) != 0) continue;
                if (type == 3 || type == 4) continue;  // section, file
                if (name < strings.size) image->exports.push_back(b.text(strings.offset + name));
            }
        }
        if (sec.type == 6 /* SHT_DYNAMIC */) {
            const uint64_t entry = is64 ? 16 : 8;
            for (uint64_t k = 0; k < sec.size / entry && k < 10000; ++k) {
                const uint64_t tag = b.u(sec.offset + k * entry, is64 ? 8 : 4);
                const uint64_t val = b.u(sec.offset + k * entry + (is64 ? 8 : 4), is64 ? 8 : 4);
                if (tag == 0) break;
                if (tag == 1 /* DT_NEEDED */ && val < strings.size) image->libraries.push_back(b.text(strings.offset + val));
            }
        }
    }
    // One test covers every read above. Names gathered before a bad read stay in the image, but
    // tablesRead is then false.
    if (b.bad()) image->tableError = "truncated or malformed section tables";
    image->tablesRead = image->tableError.empty();
}

// ---- PE --------------------------------------------------------------------------------------

struct PeLayout {
    bool plus = false;
    uint64_t optional = 0, directories = 0, directoryCount = 0;
    struct Section {
        // va and vsize describe the section in memory, raw and rawSize its bytes in the file.
        uint64_t va, vsize, raw, rawSize;
    };
    std::vector<Section> sections;
};

// Fills the layout as it goes, so after an error it holds only what was read up to then.
// readBinaryImage still takes the format from it in that case.
std::string checkPe(const Bytes& b, PeLayout* layout) {
    const uint64_t pe = b.u(0x3C, 4);
    // The field at 0x3C gives the offset of the PE signature; 24 bytes cover the 4-byte signature
    // and the 20-byte file header after it.
    if (!b.has(pe, 24) || b.u(pe, 4) != 0x00004550) return "no PE header";
    const uint64_t sectionCount = b.u(pe + 6, 2);
    const uint64_t optionalSize = b.u(pe + 20, 2);
    const uint64_t characteristics = b.u(pe + 22, 2);
    layout->optional = pe + 24;
    if (optionalSize < 96 || !b.has(layout->optional, optionalSize)) return "the optional header " + past(layout->optional + optionalSize, b.size());
    const uint64_t magic = b.u(layout->optional, 2);
    if (magic != 0x10B && magic != 0x20B) return "an optional header of unknown kind " + hex(magic);
    layout->plus = magic == 0x20B;
    if (!(characteristics & 0x2000)) return "a program, not a DLL";
    const uint64_t sizeOfHeaders = b.u(layout->optional + 60, 4);
    if (sizeOfHeaders > b.size()) return "the headers " + past(sizeOfHeaders, b.size());
    // The fixed part of a PE32+ optional header is 16 bytes longer than that of PE32. In both, the
    // directory count takes the 4 bytes just before the directories.
    layout->directories = layout->optional + (layout->plus ? 112 : 96);
    layout->directoryCount = b.u(layout->optional + (layout->plus ? 108 : 92), 4);
    if (sectionCount == 0 || sectionCount > 96) return std::to_string(sectionCount) + " sections";
    // The section table follows the optional header at its declared size, not at a fixed distance.
    const uint64_t table = layout->optional + optionalSize;
    if (!b.has(table, sectionCount * 40)) return "the section table " + past(table + sectionCount * 40, b.size());
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint64_t s = table + i * 40;
        const PeLayout::Section sec{b.u(s + 12, 4), b.u(s + 8, 4), b.u(s + 20, 4), b.u(s + 16, 4)};
        // A section without file bytes, such as zero-initialised data, has no file range to test.
        if (sec.rawSize > 0 && !b.has(sec.raw, sec.rawSize)) return "section " + std::to_string(i) + " " + past(sec.raw + sec.rawSize, b.size());
        layout->sections.push_back(sec);
    }
    return std::string();
}

void readPeTables(const Bytes& b, const PeLayout& layout, BinaryImage* image) {
    // Turns an address relative to the image base into a file offset: with va 0x2000 and raw
    // 0x600, address 0x2010 lies at 0x610. Only the first byte is tested against the file, so
    // longer reads rely on Bytes to notice the end.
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
    if (layout.directoryCount >= 1) {
        // Each directory entry is an address and a size of 4 bytes each. The first describes
        // exports; the second, 8 bytes on, imports.
        const uint64_t rva = b.u(layout.directories, 4);
        uint64_t at;
        if (rva != 0 && fileOffset(rva, &at)) {
            const uint64_t names = b.u(at + 24, 4);
            const uint64_t namesRva = b.u(at + 32, 4);
            uint64_t namesAt;
            if (names < 100000 && fileOffset(namesRva, &namesAt)) {
                for (uint64_t k = 0; k < names; ++k) {
                    uint64_t nameAt;
                    // The name table holds 4-byte addresses of strings, so each name takes two
                    // lookups. Functions exported by ordinal alone have no entry here and are not
                    // listed.
                    if (fileOffset(b.u(namesAt + k * 4, 4), &nameAt)) image->exports.push_back(b.text(nameAt));
                }
            }
        }
    }
    if (layout.directoryCount >= 2) {
        const uint64_t rva = b.u(layout.directories + 8, 4);
        uint64_t at;
        if (rva != 0 && fileOffset(rva, &at)) {
            for (uint64_t k = 0; k < 1000; ++k) {
                const uint64_t d = at + k * 20;
                const uint64_t nameRva = b.u(d + 12, 4);
                // Import descriptors are 20 bytes long and end with an empty one. A read past the
                // end also gives 0, and bad() tells that case apart afterwards.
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
    // Folders are sorted out before the open, because on Linux opening one as a stream can succeed
    // and fail only on reading.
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
    // ELF64 and DOS headers are both 64 bytes long, so beyond this point the fixed header fields
    // can be read without running off the end.
    if (length < 64) return image;
    // Of an oversized file only the first 4096 bytes are kept, for recognising its kind; the size
    // is then reported as damage and the structure checks are not run.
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
    // The bytes 7F 'E' 'L' 'F' read as a little-endian number.
    if (b.u(0, 4) == 0x464C457F) {
        const uint64_t cls = b.u(4, 1), machine = b.u(18, 2);
        const bool is64 = cls == 2;
        // Class and machine must agree: 1 with 3 is 32-bit x86, 2 with 62 is x86-64. The kind is
        // set before the checks, so a damaged file still reports what it is.
        image.kind = cls == 1 && machine == 3 ? BinaryKind::Elf32x86 : cls == 2 && machine == 62 ? BinaryKind::Elf64x86 : BinaryKind::ElfOther;
        image.format = is64 ? "ELF64" : "ELF32";
        if (cls != 1 && cls != 2) image.damage = "an ELF file of unknown class " + std::to_string(cls);
        else if (image.size > kLargest) image.damage = "too large for a plug-in (" + std::to_string(image.size >> 20) + " MiB)";
        else image.damage = checkElf(b, is64);
        if (image.damage.empty()) readElfTables(b, is64, &image);
    } else if (b.u(0, 2) == 0x5A4D) {
        const uint64_t pe = b.u(0x3C, 4);
        if (!b.has(pe, 6) || b.u(pe, 4) != 0x00004550) return image;  // an MZ stub alone is no library
        image.kind = b.u(pe + 4, 2) == 0x14C ? BinaryKind::Pe32x86 : BinaryKind::PeOther;
        PeLayout layout;
        if (image.size > kLargest) image.damage = "too large for a plug-in (" + std::to_string(image.size >> 20) + " MiB)";
        else image.damage = checkPe(b, &layout);
        // Comes after checkPe, which finds out whether the header is PE32+.
        image.format = layout.plus ? "PE32+" : "PE32";
        if (image.damage.empty()) readPeTables(b, layout, &image);
    }
    if (image.tableError.empty() && !image.tablesRead && image.damage.empty() && !image.format.empty()) image.tableError = "tables not read";
    // Damage is copied so that a caller looking only at tableError still learns why there are no
    // names.
    if (!image.damage.empty()) image.tableError = image.damage;
    return image;
}

}  // namespace sehost
