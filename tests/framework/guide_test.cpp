// The framework guide (se_sdk2/README.md) quotes its example module whole: its code blocks, in
// order and separated by one blank line each, are the file se_sdk2/example/Module.cpp, so a change
// to either shows here until the other follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The contents of the guide's ```cpp blocks, each without its fences.
std::vector<std::string> codeBlocks(const std::string& markdown) {
    std::vector<std::string> blocks;
    std::istringstream lines(markdown);
    std::string line, block;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!inside && line == "```cpp") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    EXPECT_FALSE(inside) << "a code block is not closed";
    return blocks;
}

TEST(ExampleGuide, QuotesTheExampleModuleWhole) {
    const std::vector<std::string> blocks = codeBlocks(readFile(SE_SOURCE_DIR "/se_sdk2/README.md"));
    ASSERT_GE(blocks.size(), 5u);
    std::string quoted;
    for (size_t i = 0; i < blocks.size(); ++i) quoted += (i > 0 ? "\n" : "") + blocks[i];
    const std::string source = readFile(SE_SOURCE_DIR "/se_sdk2/example/Module.cpp");
    if (quoted == source) return;
    size_t at = 0;
    while (at < quoted.size() && at < source.size() && quoted[at] == source[at]) ++at;
    // Both texts are the same up to `at`, so the line holding it starts at the same place in each.
    const size_t start = at == 0 ? 0 : source.rfind('\n', at - 1) + 1;
    const size_t line = static_cast<size_t>(std::count(source.begin(), source.begin() + static_cast<long>(start), '\n')) + 1;
    FAIL() << "the guide's code and se_sdk2/example/Module.cpp part at line " << line << " of the file:\n  guide: "
           << quoted.substr(start, quoted.find('\n', start) - start) << "\n  file:  "
           << source.substr(start, source.find('\n', start) - start);
}

}  // namespace
