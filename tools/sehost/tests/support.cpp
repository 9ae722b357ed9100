/*
 * Gives tests two ways to run the sehost executable that lies beside them, plus small helpers for
 * files and text. tool() runs it to the end and returns its output and exit state. startTool()
 * only launches it, off Windows, and its process id must later go to finishTool(), which waits and
 * decodes the ending. scratch() gives a test its folder, and the header builders return bytes that
 * writeFile() can put there.
 */
#include "support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Library.h"
#include "common/Process.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace setool {

Result tool(const std::vector<std::string>& args) {
#if defined(_WIN32)
    const std::string exe = sehost::executableDir() + "\\sehost.exe";
#else
    const std::string exe = sehost::executableDir() + "/sehost";
#endif
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    sehost::tool::ChildProcess child;
    Result run;
    std::string error;
    // On a failed launch code stays -1 and crashed stays false, so err is what explains the
    // result.
    if (!child.start(argv, {}, &error)) {
        run.err = error;
        return run;
    }
    std::string line;
    while (child.readLine(&line, 600.0) == sehost::tool::ChildProcess::Line) run.out += line + "\n";
    const sehost::tool::ExitStatus status = child.wait();
    run.err = child.errorOutput();
    run.code = status.exited ? status.code : -1;
    run.crashed = status.signaled;
    return run;
}

std::string plugin(const std::string& name) { return sehost::pluginBesideExecutable(name); }

#if !defined(_WIN32)
int startTool(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath) {
    std::vector<std::string> argv{sehost::executableDir() + "/sehost"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // posix_spawn wants a null-ended array of writable char pointers. These point into the strings
    // of argv, which must not change until the spawn.
    for (std::string& a : argv) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new group whose id is its own pid, so a signal sent to
    // that group does not reach the test.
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
    // waitpid would take 0 or -1 as "some child", so startTool's -1 must stop here. The caller
    // then gets the default Ending.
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
    // Removal errors are ignored here, but create_directories throws. Tests that share a name wipe
    // each other's files.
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

std::string foreignLibraryHeader() {
    std::string h(64, '\0');
    h[0] = 0x7F;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[5] = 1;
    h[6] = 1;
    const bool native64 = sehost::nativeBinaryKind() == sehost::BinaryKind::Elf64x86;
    h[4] = native64 ? 1 : 2;           // the other class
    // Class and machine must agree: a 64-bit x86 build gets class 1 (32-bit) with machine 3.
    h[18] = native64 ? 3 : 62;         // i386 or x86-64
    return h;
}

std::string windowsDllHeader() {
    std::string h(256, '\0');
    h[0] = 'M';
    h[1] = 'Z';
    // Offset 60 holds the little-endian position of the PE signature, here 128. The machine word
    // follows it at 132.
    h[60] = static_cast<char>(128);
    h[128] = 'P';
    h[129] = 'E';
    h[132] = 0x4C;
    h[133] = 0x01;  // i386
    return h;
}

bool pngSize(const std::string& path, int* width, int* height) {
    const std::string b = readFile(path);
    // 24 bytes reach just past the height: signature 8, chunk length 4, "IHDR" 4, width 4, height
    // 4.
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0 || b.compare(12, 4, "IHDR") != 0) return false;
    auto be32 = [&](size_t at) {
        // Without the unsigned casts a byte above 127 would sign-extend and spoil the sum. Bytes
        // 00 00 02 80 give 640.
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
