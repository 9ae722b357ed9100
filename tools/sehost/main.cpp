// sehost: load a plug-in, see what it is, hear it, look at it, and check that it keeps the
// host's rules.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"

namespace sehost::tool {

void printError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "sehost %s: %s\n", command.c_str(), message.c_str());
}

}  // namespace sehost::tool

#if SEHOST_SANITIZE
// Fontconfig (behind Cairo's text) keeps its caches until exit; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

void usage(FILE* out) {
    std::fputs(
        "usage: sehost COMMAND [options]\n"
        "\n"
        "  info PLUGIN                      name, id, about text and pins\n"
#if SEHOST_FULL
        "  render PLUGIN|PATCH.toml -o OUT.wav\n"
        "                                   play a plug-in or a patch into an audio file\n"
        "  plot IN.wav -o OUT.png           waveform and spectrum of an audio file\n"
#endif
        "  validate PLUGIN...               check plug-ins against the host's rules\n"
        "\n"
        "sehost COMMAND --help shows a command's options.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace sehost::tool;
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "info") return infoCommand(args);
    if (command == "validate") return validateCommand(args);
    if (command == "__validate-one") return validateChild(args);
#if SEHOST_FULL
    if (command == "render") return renderCommand(args);
    if (command == "plot") return plotCommand(args);
#else
    if (command == "render" || command == "plot") {
        std::fprintf(stderr, "sehost: %s is not part of this build (it needs libsndfile, toml++, Cairo and FFTW; use the linux-x64 build)\n",
                     command.c_str());
        return 2;
    }
#endif
    if (command == "--help" || command == "-h" || command == "help") {
        usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "sehost: unknown command \"%s\"\n", command.c_str());
    usage(stderr);
    return 2;
}
