#include "tests/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Process.h"
#include "Library.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace setool {

Result run(const std::vector<std::string>& argv) {
    sehost::tool::ChildProcess child;
    Result r;
    std::string error;
    if (!child.start(argv, {}, &error)) {
        r.err = error;
        return r;
    }
    std::string line;
    while (child.readLine(&line, 600.0) == sehost::tool::ChildProcess::Line) r.out += line + "\n";
    const sehost::tool::ExitStatus status = child.wait();
    r.err = child.errorOutput();
    r.code = status.exited ? status.code : -1;
    r.crashed = status.signaled;
    return r;
}

Result tool(const std::vector<std::string>& args) {
#if defined(_WIN32)
    std::vector<std::string> argv{sehost::executableDir() + "\\sehost.exe"};
#else
    std::vector<std::string> argv{sehost::executableDir() + "/sehost"};
#endif
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

std::string program(const std::string& name) { return sehost::tool::findOnPath(name); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void expectOneErrorLine(const Result& r, const std::string& culprit, const std::string& reason) {
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.crashed);
    const std::vector<std::string> all = lines(r.err);
    ASSERT_EQ(all.size(), 1u) << r.err;
    EXPECT_TRUE(contains(all[0], culprit)) << all[0];
    EXPECT_TRUE(contains(all[0], reason)) << all[0];
}

std::string plugin(const std::string& name) { return sehost::pluginBesideExecutable(name); }

#if !defined(_WIN32)
int startTool(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath) {
    std::vector<std::string> argv{sehost::executableDir() + "/sehost"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

Ending finishTool(int pid) {
    Ending e;
    int raw = 0;
    if (pid <= 0 || waitpid(pid, &raw, 0) != pid) return e;
    e.exited = WIFEXITED(raw);
    e.code = e.exited ? WEXITSTATUS(raw) : -1;
    e.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return e;
}
#endif

std::string scratch(const std::string& name) {
    const fs::path dir = fs::path(sehost::executableDir()) / "sehost-test-files" / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

std::string join(const std::string& dir, const std::string& file) { return (fs::path(dir) / file).string(); }

bool exists(const std::string& path) { return fs::exists(path); }

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listFolder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

namespace {
// The fields of a file header these tests write: ELF's identification and machine, the offset of
// the PE header in its MZ stub, and the PE header's machine.
constexpr size_t kElfClass = 4, kElfData = 5, kElfVersion = 6, kElfMachine = 18;
constexpr char kElfClass32 = 1, kElfClass64 = 2, kElfMachine386 = 3, kElfMachineX86_64 = 62;
constexpr size_t kPeOffset = 0x3C, kPeAt = 128, kPeMachine = kPeAt + 4;

// The first 64 bytes of an ELF file, little-endian, of one class and machine.
std::string elfHeader(bool is64) {
    std::string h(64, '\0');
    h.replace(0, 4, "\x7F" "ELF");
    h[kElfClass] = is64 ? kElfClass64 : kElfClass32;
    h[kElfData] = 1;     // little-endian
    h[kElfVersion] = 1;  // the current version
    h[kElfMachine] = is64 ? kElfMachineX86_64 : kElfMachine386;
    return h;
}
}  // namespace

std::string foreignLibraryHeader() { return elfHeader(sehost::nativeBinaryKind() != sehost::BinaryKind::Elf64x86); }

std::string nativeLibraryHeader() {
    if (sehost::nativeBinaryKind() == sehost::BinaryKind::Pe32x86) return windowsDllHeader();
    return elfHeader(sehost::nativeBinaryKind() == sehost::BinaryKind::Elf64x86);
}

std::string windowsDllHeader() {
    std::string h(256, '\0');
    h.replace(0, 2, "MZ");
    h[kPeOffset] = static_cast<char>(kPeAt);
    h.replace(kPeAt, 4, std::string("PE\0\0", 4));
    h[kPeMachine] = 0x4C;  // i386, 0x014C little-endian
    h[kPeMachine + 1] = 0x01;
    return h;
}

bool pngSize(const std::string& path, int* width, int* height) {
    const std::string b = readFile(path);
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0 || b.compare(12, 4, "IHDR") != 0) return false;
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
               (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
    };
    *width = static_cast<int>(be32(16));
    *height = static_cast<int>(be32(20));
    return true;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l)) out.push_back(l);
    return out;
}

}  // namespace setool
