/*
 * Lists the names a binary exports and the libraries it needs by reading its headers, without
 * loading or running it. The file is read into memory whole, its first bytes choose the ELF or the
 * PE reader, and both readers fetch their fields through Bytes. An out-of-range read yields zero
 * and sets a lasting mark, which becomes an error at the end unless the reader has already set its
 * own. Names found before a failure stay in the result, so callers must look at readable first.
 */
#include "BinaryImage.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace sehost::tool {

namespace {

// Bounds-checked access to the file's bytes. Readers need not test each field, but must bound
// their loops themselves, since a failed read returns 0 and carries on.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : m_data(std::move(data)) {}
    // Written with a subtraction because offset + size could wrap: an offset of 2^64 - 1 with size
    // 2 would add up to 1 and seem to fit.
    bool has(uint64_t offset, uint64_t size) const { return offset <= m_data.size() && size <= m_data.size() - offset; }
    uint64_t u(uint64_t offset, int width) const {
        if (!has(offset, static_cast<uint64_t>(width))) {
            m_bad = true;
            return 0;
        }
        uint64_t v = 0;
        // Little-endian, built from the highest byte down: the bytes 4D 5A give 0x5A4D.
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | m_data[offset + static_cast<uint64_t>(i)];
        return v;
    }
    std::string text(uint64_t offset) const {
        std::string out;
        while (offset < m_data.size() && m_data[offset] != 0 && out.size() < 4096) out += static_cast<char>(m_data[offset++]);
        // Reaching the end of the file before a zero byte counts as damage; stopping at the 4096
        // limit merely cuts the name.
        if (offset >= m_data.size()) m_bad = true;
        return out;
    }
    size_t size() const { return m_data.size(); }
    bool bad() const { return m_bad; }

private:
    std::vector<unsigned char> m_data;
    // Mutable so that the const read methods can record a failure.
    mutable bool m_bad = false;
};

void readElf(const Bytes& b, BinaryImage* image) {
    const bool is64 = b.u(4, 1) == 2;
    image->format = is64 ? "ELF64" : "ELF32";
    const uint64_t shoff = is64 ? b.u(0x28, 8) : b.u(0x20, 4);
    const uint64_t shentsize = b.u(is64 ? 0x3A : 0x2E, 2);
    const uint64_t shnum = b.u(is64 ? 0x3C : 0x30, 2);
    if (shentsize == 0 || shnum == 0 || shnum > 4096) {
        image->error = "no section table";
        return;
    }
    struct Section {
        uint64_t type, offset, size, link, entsize;
    };
    // All section headers are collected first, because a section's link may point to one that
    // comes later in the table.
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
        if (sec.link >= sections.size()) continue;
        // For both section types handled below, link is the index of the string table that holds
        // their names.
        const Section& strings = sections[sec.link];
        if (sec.type == 11 /* SHT_DYNSYM */ && sec.entsize > 0) {
            // Entry 0 of a symbol table is reserved. The fixed limit bounds the loop when a
            // damaged header gives a huge size.
            for (uint64_t k = 1; k < sec.size / sec.entsize && k < 100000; ++k) {
                const uint64_t e = sec.offset + k * sec.entsize;
                const uint64_t name = b.u(e, 4);
                // The 32-bit layout places value and size before this byte, hence offset 12
                // instead of 4.
                const uint64_t info = b.u(e + (is64 ? 4 : 12), 1);
                const uint64_t other = b.u(e + (is64 ? 5 : 13), 1);
                const uint64_t shndx = b.u(e + (is64 ? 6 : 14), 2);
                const uint64_t bind = info >> 4, type = info & 0xF;
                // Keeps symbols defined in this file (section index not 0), with global (1) or
                // weak (2) binding and default visibility.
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
                // Tag 0 ends the table. A read past the end of the file also returns 0 and so
                // stops here.
                if (tag == 0) break;
                if (tag == 1 /* DT_NEEDED */ && val < strings.size) image->libraries.push_back(b.text(strings.offset + val));
            }
        }
    }
}

void readPe(const Bytes& b, BinaryImage* image) {
    const uint64_t pe = b.u(0x3C, 4);
    if (b.u(pe, 4) != 0x00004550) {
        image->error = "no PE signature";
        return;
    }
    const uint64_t sectionCount = b.u(pe + 6, 2);
    const uint64_t optionalSize = b.u(pe + 20, 2);
    // Skips the 4-byte signature and the 20-byte file header.
    const uint64_t optional = pe + 24;
    const uint64_t magic = b.u(optional, 2);
    const bool plus = magic == 0x20B;
    image->format = plus ? "PE32+" : "PE32";
    // PE32+ has wider fields in the optional header, which moves the directories from 96 to 112.
    const uint64_t directories = optional + (plus ? 112 : 96);
    const uint64_t directoryCount = b.u(optional + (plus ? 108 : 92), 4);
    struct Section {
        uint64_t va, vsize, raw, rawSize;
    };
    std::vector<Section> sections;
    const uint64_t table = optional + optionalSize;
    for (uint64_t i = 0; i < sectionCount && i < 256; ++i) {
        const uint64_t s = table + i * 40;
        sections.push_back(Section{b.u(s + 12, 4), b.u(s + 8, 4), b.u(s + 20, 4), b.u(s + 16, 4)});
    }
    // Converts an address in the loaded image to a file offset. With a section at va 0x1000 and
    // raw 0x400, address 0x1234 becomes 0x634. It returns false when no section covers the address
    // or the offset lies outside the file.
    auto fileOffset = [&](uint64_t rva, uint64_t* out) {
        for (const Section& s : sections) {
            // Either size can be the larger: file data is padded for alignment, and memory can
            // include a part with no file data.
            const uint64_t extent = s.vsize > s.rawSize ? s.vsize : s.rawSize;
            if (rva >= s.va && rva < s.va + extent) {
                *out = s.raw + (rva - s.va);
                return b.has(*out, 1);
            }
        }
        return false;
    };
    if (directoryCount >= 1) {
        const uint64_t rva = b.u(directories, 4);
        uint64_t at;
        if (rva != 0 && fileOffset(rva, &at)) {
            // This counts names, not functions, so functions exported by ordinal alone do not
            // appear.
            const uint64_t names = b.u(at + 24, 4);
            const uint64_t namesRva = b.u(at + 32, 4);
            uint64_t namesAt;
            if (names < 100000 && fileOffset(namesRva, &namesAt)) {
                for (uint64_t k = 0; k < names; ++k) {
                    uint64_t nameAt;
                    if (fileOffset(b.u(namesAt + k * 4, 4), &nameAt)) image->exports.push_back(b.text(nameAt));
                }
            }
        }
    }
    if (directoryCount >= 2) {
        const uint64_t rva = b.u(directories + 8, 4);
        uint64_t at;
        if (rva != 0 && fileOffset(rva, &at)) {
            for (uint64_t k = 0; k < 1000; ++k) {
                const uint64_t d = at + k * 20;
                const uint64_t nameRva = b.u(d + 12, 4);
                // An entry without a name address ends the import table. The second test stops the
                // walk once a read has failed.
                if (nameRva == 0 || b.bad()) break;
                uint64_t nameAt;
                if (fileOffset(nameRva, &nameAt)) image->libraries.push_back(b.text(nameAt));
            }
        }
    }
}

}  // namespace

BinaryImage readBinaryImage(const std::string& path) {
    BinaryImage image;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        image.error = "cannot be read";
        return image;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // The limit is 256 MiB. A failed tellg returns -1 and is caught here as well.
    if (length <= 0 || length > (std::streamoff(1) << 28)) {
        image.error = "empty or too large";
        return image;
    }
    file.seekg(0);
    std::vector<unsigned char> data(static_cast<size_t>(length));
    file.read(reinterpret_cast<char*>(data.data()), length);
    Bytes b(std::move(data));
    if (b.u(0, 4) == 0x464C457F) readElf(b, &image);
    else if (b.u(0, 2) == 0x5A4D) readPe(b, &image);
    else image.error = "neither ELF nor PE";
    // A reader's own message is more specific, so it is kept over this general one.
    if (b.bad() && image.error.empty()) image.error = "truncated or malformed headers";
    image.readable = image.error.empty();
    return image;
}

}  // namespace sehost::tool
