// `sehost info PLUGIN`: what a plug-in says about itself and its pins.
#include <cstdio>

#include "Commands.h"
#include "Instance.h"
#include "Library.h"
#include "common/Args.h"
#include "common/Json.h"
#include "common/PinValues.h"
#include "common/Process.h"
#include "common/Text.h"
#include "common/Wine.h"

namespace sehost::tool {

namespace {

const std::vector<OptionSpec>& infoOptions() {
    static const std::vector<OptionSpec> specs = {
        {"--json", "", 0, false, "print JSON instead of text"},
        {"--windows-host", "", 1, false, "PATH  sehost.exe, for Windows DLLs on Linux"},
        {"--wine", "", 1, false, "PATH  the Wine emulator (default: wine on PATH)"},
        {"--as", "", 1, false, "NAME  the file name to show (used when run under Wine for a Linux sehost)"},
        {"--help", "-h", 0, false, "this help"},
    };
    return specs;
}

std::string flagsText(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{IO_REPEAT_LAST, "IO_REPEAT_LAST"}, {IO_PRIVATE, "IO_PRIVATE"}, {IO_HOST_HINT, "IO_HOST_HINT"},
                 {IO_UI_COMMUNICATION, "IO_UI_COMMUNICATION"}, {IO_UI_ALSO_AUDIO, "IO_UI_ALSO_AUDIO"}, {IO_PATCH_STORE, "IO_PATCH_STORE"}};
    std::vector<std::string> parts;
    uint32_t rest = flags;
    for (const auto& n : names)
        if (flags & n.bit) {
            parts.push_back(n.name);
            rest &= ~n.bit;
        }
    if (rest) parts.push_back(format("0x%X", rest));
    return join(parts, "|");
}

std::string defaultText(const PinDescription& d) {
    if (!d.hasDefault) return "-";
    if (d.isList()) {
        long long index;
        const std::vector<ListEntry> entries = parseList(d.listOrRange);
        if (parseInt(d.defaultValue, &index) && index >= 0 && index < static_cast<long long>(entries.size()))
            return trim(entries[static_cast<size_t>(index)].text) + " (" + d.defaultValue + ")";
        return d.defaultValue;
    }
    if (d.isStream()) return d.defaultValue + " V";
    return d.defaultValue;
}

std::string listOrRangeText(const PinDescription& d) {
    if (!d.hasListOrRange) return "-";
    if (d.isList()) return listForMessage(d, 12);
    const StreamRange r = streamRange(d);
    if (r.declared) return format("%g to %g V", r.low * 10.0, r.high * 10.0);
    return quoted(d.listOrRange);
}

}  // namespace

int infoCommand(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv, infoOptions(), &error)) {
        printError("info", error + " (see sehost info --help)");
        return 2;
    }
    if (args.has("--help")) {
        std::printf("usage: sehost info [--json] PLUGIN\n\nName, id, about text and pins of a plug-in.\n\n%s", Args::describe(infoOptions()).c_str());
        return 0;
    }
    if (args.positionals().size() != 1) {
        printError("info", "expected one plug-in (usage: sehost info [--json] PLUGIN)");
        return 2;
    }
    const std::string path = explicitPath(args.positionals()[0]);
    if (needsWine(path)) {
        WineRunner wine;
        if (!findWineRunner(path, args.value("--windows-host"), args.value("--wine"), &wine, &error)) {
            printError("info", error);
            return 1;
        }
        std::vector<std::string> run = {wine.wine, wine.windowsHost, "info"};
        if (args.has("--json")) run.push_back("--json");
        run.push_back("--as");
        run.push_back(args.positionals()[0]);
        run.push_back("--");
        run.push_back(windowsPath(path));
        std::fflush(stdout);
        const int code = runInherited(run, wine.environment, &error);
        if (code < 0) printError("info", error);
        return code < 0 ? 1 : code;
    }
    auto library = Library::load(path, &error);
    if (!library) {
        printError("info", error);
        return 1;
    }
    ModuleInfo info;
    if (!library->readInfo(&info, &error)) {
        printError("info", error);
        return 1;
    }
    Instance instance(library);
    if (!instance.create(&error)) {
        printError("info", error);
        return 1;
    }
    const std::vector<HostPin>& pins = instance.pins();
    const std::string shown = args.value("--as", args.positionals()[0]);
    if (args.has("--json")) {
        JsonWriter j;
        j.beginObject();
        j.field("file", shown).field("kind", binaryKindName(binaryKind(path)));
        j.field("name", info.name).field("id", info.id).field("about", info.about).field("interfaceNumber", info.interfaceNumber);
        j.key("pins").beginArray();
        for (const HostPin& p : pins) {
            const PinDescription& d = p.description;
            j.beginObject();
            j.field("index", p.index).field("name", d.name).field("direction", d.isInput() ? "in" : "out").field("type", typeName(d));
            j.key("default");
            if (d.hasDefault) j.value(d.defaultValue);
            else j.null();
            if (d.isList()) {
                j.field("list", d.listOrRange);
                j.key("entries").beginArray();
                for (const ListEntry& e : parseList(d.listOrRange)) {
                    j.beginObject().field("text", e.text).field("value", e.value).endObject();
                }
                j.endArray();
            } else {
                j.key("range");
                if (d.hasListOrRange) j.value(d.listOrRange);
                else j.null();
            }
            j.field("flags", static_cast<long long>(d.flags));
            j.endObject();
        }
        j.endArray();
        j.endObject();
        std::fputs(j.text().c_str(), stdout);
        return 0;
    }
    std::printf("%s\n", shown.c_str());
    std::printf("  name       %s\n", info.name.c_str());
    std::printf("  id         %s\n", info.id.c_str());
    std::printf("  interface  %d\n", info.interfaceNumber);
    std::printf("  about\n");
    for (const std::string& line : split(info.about, '\n')) std::printf("    | %s\n", line.c_str());
    std::printf("  pins\n");
    struct Row {
        std::string cells[6];
    };
    std::vector<Row> rows;
    rows.push_back(Row{{"#", "pin", "dir", "type", "default", "list or range"}});
    for (const HostPin& p : pins) {
        const PinDescription& d = p.description;
        std::string extra = listOrRangeText(d);
        if (d.flags) extra += "  [" + flagsText(d.flags) + "]";
        rows.push_back(Row{{std::to_string(p.index), d.name, d.isInput() ? "in" : "out", typeName(d), defaultText(d), extra}});
    }
    size_t width[5] = {0, 0, 0, 0, 0};
    for (const Row& r : rows)
        for (int c = 0; c < 5; ++c) width[c] = std::max(width[c], r.cells[c].size());
    for (const Row& r : rows) {
        std::string line = "    ";
        for (int c = 0; c < 5; ++c) {
            std::string cell = r.cells[c];
            cell.resize(width[c] + 2, ' ');
            line += cell;
        }
        line += r.cells[5];
        std::printf("%s\n", trim(line).empty() ? "" : line.c_str());
    }
    return 0;
}

}  // namespace sehost::tool
