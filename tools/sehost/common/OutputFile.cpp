/*
 * Writes an output so that its final name appears only once the data is complete. classify decides
 * what the target is, and open then picks standard output, the device or pipe itself, or a
 * temporary file in the target's folder. The caller writes through file() or descriptor() and must
 * end with commit, which closes the stream and moves the temporary into place; without it, discard
 * removes the temporary. While a temporary exists, its name is also held by the signals code, so
 * the slot has to be released on both ways out. The last part compares paths, to keep outputs
 * apart from inputs and from each other.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "Signals.h"
#include "Supervise.h"
#include "Text.h"

namespace sehost::tool {

namespace {

// Takes either separator: "out/a.wav" gives "out", "/a.wav" gives "/", and a bare name gives ".".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

// Describes the current errno, so call it before discard(), whose own calls may change errno.
std::string reason() { return std::strerror(errno); }

#if defined(_WIN32)
bool isFifo(const struct stat&) { return false; }
bool isCharDevice(const struct stat& st) { return (st.st_mode & _S_IFMT) == _S_IFCHR; }
bool isRegular(const struct stat& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
bool isDirectory(const struct stat& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool descriptorSeekable(int fd) { return _lseeki64(fd, 0, SEEK_CUR) >= 0; }
#else
bool isFifo(const struct stat& st) { return S_ISFIFO(st.st_mode); }
bool isCharDevice(const struct stat& st) { return S_ISCHR(st.st_mode); }
bool isRegular(const struct stat& st) { return S_ISREG(st.st_mode); }
bool isDirectory(const struct stat& st) { return S_ISDIR(st.st_mode); }
// A seek by zero moves nothing, but it fails on a pipe.
bool descriptorSeekable(int fd) { return lseek(fd, 0, SEEK_CUR) >= 0; }
#endif

const char* kPipeReason = "a pipe cannot go back to rewrite the header, which holds the length; write a file";

// What is at the path: a regular file (or nothing), a device or pipe written in place, or refused.
bool classify(const std::string& target, bool force, Content content, OutputTarget* kind, std::string* error) {
    const bool needsSeek = content == Content::Rewritten;
    *kind = OutputTarget();
    if (target.empty()) {
        *error = "no output file given";
        return false;
    }
    if (target == "-") {
        // Standard output also counts as in place, so commit does not look for a temporary to
        // move.
        kind->standardOutput = true;
        kind->inPlace = true;
#if defined(_WIN32)
        const bool terminal = _isatty(1);
#else
        const bool terminal = isatty(1);
#endif
        if (terminal && content != Content::Text) {
            *error = "-: standard output is a terminal; redirect it to a file or give a file name";
            return false;
        }
        struct stat st;
        // Redirected to a file it can seek; piped to another program it cannot, and Rewritten
        // content is then refused.
        kind->seekable = fstat(1, &st) == 0 && (isRegular(st) || descriptorSeekable(1));
        if (needsSeek && !kind->seekable) {
            *error = std::string("cannot write to standard output: ") + kPipeReason;
            return false;
        }
        return true;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (isDirectory(st)) {
            *error = "cannot write " + target + ": it is a folder";
            return false;
        }
        // Handled before the force test, since nothing is replaced here.
        if (isFifo(st) || isCharDevice(st)) {
            kind->inPlace = true;
            kind->seekable = false;
            if (isCharDevice(st)) {
                // Only a character device is opened to try a seek. Opening a named pipe for
                // writing would block until a reader comes, so a pipe simply counts as not
                // seekable.
                const int fd = ::open(target.c_str(), O_WRONLY);
                if (fd < 0) {
                    *error = "cannot write " + target + ": " + reason();
                    return false;
                }
                kind->seekable = descriptorSeekable(fd);
                ::close(fd);
            }
            if (needsSeek && !kind->seekable) {
                *error = "cannot write " + target + ": " + kPipeReason;
                return false;
            }
            return true;
        }
        if (!isRegular(st)) {
            *error = "cannot write " + target + ": it is neither a regular file, a character device nor a pipe";
            return false;
        }
        // This refusal comes early, before any work is done; commit guards again against a file
        // that appears later.
        if (!force) {
            *error = target + " exists (use --force to overwrite it)";
            return false;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        *error = "cannot write " + target + ": " + reason();
        return false;
    }
    // Reached for a regular file to be replaced and for a path that does not exist. ENOTDIR comes
    // here too: for "a.txt/b" with a.txt a file, the folder part is "a.txt" and the message says
    // that it is not a folder.
    const std::string dir = directoryOf(target);
    if (stat(dir.c_str(), &st) != 0) {
        *error = "cannot write " + target + ": folder " + dir + " does not exist";
        return false;
    }
    if (!isDirectory(st)) {
        *error = "cannot write " + target + ": " + dir + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

// Runs the same classify as open, so both give the same verdict and message for an unchanged
// target. The kind is filled in even on failure, with what was known by then.
bool OutputFile::checkTarget(const std::string& target, bool force, Content content, std::string* error, OutputTarget* kind) {
    OutputTarget k;
    const bool ok = classify(target, force, content, &k, error);
    if (kind) *kind = k;
    return ok;
}

bool OutputFile::open(const std::string& target, bool force, Content content, std::string* error) {
    // Makes the object reusable: an earlier output that was not committed is dropped first.
    discard();
    OutputTarget kind;
    if (!classify(target, force, content, &kind, error)) return false;
    m_target = target;
    m_force = force;
    m_inPlace = kind.inPlace;
    m_standardOutput = kind.standardOutput;
    if (m_standardOutput) {
#if defined(_WIN32)
        // Text mode would turn each line feed byte of binary data into a carriage return and a
        // line feed.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        // Pushes out text already buffered, so that it stays ahead of anything written straight to
        // descriptor().
        std::fflush(stdout);
        m_file = stdout;
        return true;
    }
    if (m_inPlace) {
        m_file = std::fopen(target.c_str(), "wb");
        if (m_file == nullptr) {
            *error = "cannot write " + target + ": " + reason();
            return false;
        }
        return true;
    }
    // The temporary goes into the target's own folder because rename and link do not work across
    // file systems.
    const std::string dir = directoryOf(target);
    std::string base = target.substr(target.find_last_of("/\\") == std::string::npos ? 0 : target.find_last_of("/\\") + 1);
#if defined(_WIN32)
    static unsigned counter = 0;
    int fd = -1;
    // _O_EXCL makes the open fail on a name already taken. Only that failure is worth another
    // name; any other one ends the loop at once. Process 1234 would first try ".out.wav.tmp1234-0"
    // for "out.wav".
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        m_temp = dir + "\\." + base + ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(counter++);
        fd = _open(m_temp.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = "cannot write " + target + ": " + reason();
        m_temp.clear();
        return false;
    }
    m_file = _fdopen(fd, "wb");
#else
    std::string pattern = dir + "/." + base + ".XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable buffer with its own terminator;
    // the name actually made is read back from there.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *error = "cannot write " + target + ": " + reason();
        return false;
    }
    m_temp = buffer.data();
    supervise::temporaryMade(m_temp);
    // mkstemp creates the file private; give it the permissions a new file normally gets.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // file 0666 & ~022 = 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    m_file = fdopen(fd, "wb");
#endif
    m_slot = signals::holdTemporary(m_temp);
    if (m_file == nullptr) {
        *error = "cannot write " + target + ": " + reason();
        discard();
        return false;
    }
    return true;
}

// Gives -1 while nothing is open, which includes the time after commit or discard.
int OutputFile::descriptor() const {
#if defined(_WIN32)
    return m_file ? _fileno(m_file) : -1;
#else
    return m_file ? fileno(m_file) : -1;
#endif
}

// Closes before moving, so the final name never refers to data still in a buffer. Each failure
// after opening goes through discard, which leaves no temporary behind. A second commit fails,
// because the first one cleared both the stream and the temporary's name.
bool OutputFile::commit(std::string* error) {
    if (m_file == nullptr && m_temp.empty()) {
        *error = "cannot write " + m_target + ": nothing was opened";
        return false;
    }
    if (m_file) {
        // A full disk may show up only here, so both results count. They are separate statements
        // so that the stream is closed even when the flush failed. Standard output is flushed but
        // left open for the rest of the program.
        const bool flushed = std::fflush(m_file) == 0;
        const bool closed = m_standardOutput || std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!flushed || !closed) {
            *error = "cannot write " + m_target + ": " + reason();
            discard();
            return false;
        }
    }
    if (m_inPlace) return true;
#if defined(_WIN32)
    // Without the replace flag the move itself fails if the target exists, so a file that appeared
    // since open is kept.
    if (!MoveFileExA(m_temp.c_str(), m_target.c_str(), m_force ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD code = GetLastError();
        *error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                     ? m_target + " exists (use --force to overwrite it)"
                     : "cannot write " + m_target + " (Windows error " + std::to_string(code) + ")";
        discard();
        return false;
    }
#else
    // Only a regular file (or nothing) is replaced: something else that appeared meanwhile stays.
    struct stat st;
    if (lstat(m_target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        *error = "cannot write " + m_target + ": it is no longer a regular file";
        discard();
        return false;
    }
    // rename swaps the new file in as one step: a reader sees the old content or the new, never a
    // mixture.
    if (m_force) {
        if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
            *error = "cannot write " + m_target + ": " + reason();
            discard();
            return false;
        }
    } else if (link(m_temp.c_str(), m_target.c_str()) == 0) {
        // link never replaces a file that appeared meanwhile.
        unlink(m_temp.c_str());
    } else if (errno == EEXIST) {
        *error = m_target + " exists (use --force to overwrite it)";
        discard();
        return false;
    } else {
        // A file system without hard links: rename after a last check.
        if (stat(m_target.c_str(), &st) == 0) {
            *error = m_target + " exists (use --force to overwrite it)";
            discard();
            return false;
        }
        if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
            *error = "cannot write " + m_target + ": " + reason();
            discard();
            return false;
        }
    }
    // The temporary's name is gone by now, so it must no longer be listed for removal.
    supervise::temporaryDone(m_temp);
#endif
    signals::releaseTemporary(m_slot);
    m_slot = -1;
    m_temp.clear();
    return true;
}

// May be called at any time and repeatedly: each part acts only on what is still held, and m_slot
// is -1 when there is none. After a successful commit nothing is left to remove, which is why the
// destructor can call it unconditionally. A device or pipe is closed but never deleted.
void OutputFile::discard() {
    if (m_file) {
        if (!m_standardOutput) std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        // Comes after the close, since Windows does not delete a file that this stream still holds
        // open.
        std::remove(m_temp.c_str());
        supervise::temporaryDone(m_temp);
        m_temp.clear();
    }
    signals::releaseTemporary(m_slot);
    m_slot = -1;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::writeText(const std::string& target, const std::string& text, bool force, std::string* error) {
    OutputFile out;
    if (!out.open(target, force, Content::Text, error)) return false;
    // Returning early is enough here: the destructor of out removes the temporary.
    if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size()) {
        *error = "cannot write " + target + ": " + reason();
        return false;
    }
    return out.commit(error);
}

namespace {

// What tells two paths apart: device and inode numbers for existing files, the full name for the
// rest.
struct Identity {
    bool exists = false;
    bool device = false;
    unsigned long long dev = 0, ino = 0;
    std::string name;  // full name, for paths that do not exist
};

Identity identify(const std::string& path) {
    Identity id;
    if (path == "-") {
        id.name = "-";
        return id;
    }
    struct stat st;
    // stat follows symbolic links, so a link and its target get the same numbers, as do two hard
    // links.
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = isCharDevice(st);
        id.dev = static_cast<unsigned long long>(st.st_dev);
        id.ino = static_cast<unsigned long long>(st.st_ino);
    }
    std::error_code ec;
    // Resolves the part of the path that exists and tidies the rest, so "sub/../a.wav" and "a.wav"
    // agree when neither file exists yet. If that fails, the path is compared as typed.
    const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    id.name = ec ? path : full.lexically_normal().string();
#if defined(_WIN32)
    // NTFS names do not tell case apart, and st_ino is always 0 there.
    id.name = lower(id.name);
    // Sends same() to the names; with every inode 0, two different files on one drive would look
    // equal.
    id.exists = false;
#endif
    return id;
}

bool same(const Identity& a, const Identity& b) {
    if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
    // A file that exists cannot be one that does not, whatever the names.
    if (a.exists != b.exists) return false;
    return a.name == b.name;
}

}  // namespace

// Each pair holds a path and the words that name it in the message. Every output is tested against
// all inputs and then against the outputs before it, so each pair of outputs is compared once. Two
// outputs of "-" clash, because both carry the name "-".
bool checkOutputsApart(const std::vector<std::pair<std::string, std::string>>& outputs,
                       const std::vector<std::pair<std::string, std::string>>& inputs, std::string* error) {
    std::vector<Identity> outs;
    for (const auto& o : outputs) outs.push_back(identify(o.first));
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outs[i].device) continue;
        for (const auto& in : inputs)
            if (same(outs[i], identify(in.first))) {
                *error = outputs[i].second + " " + outputs[i].first + " is " + in.second +
                         "; an output never replaces an input (not even with --force)";
                return false;
            }
        for (size_t j = 0; j < i; ++j)
            if (same(outs[i], outs[j])) {
                *error = outputs[i].second + " " + outputs[i].first + " is also " + outputs[j].second + "; give each output its own file";
                return false;
            }
    }
    return true;
}

}  // namespace sehost::tool
