// `sehost info PLUGIN`: what a plug-in says about itself and its pins.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "Commands.h"
#include "Instance.h"
#include "Library.h"
#include "common/Cli.h"
#include "common/Json.h"
#include "common/PinNotes.h"
#include "common/PinValues.h"
#include "common/Process.h"
#include "common/Supervise.h"
#include "common/Text.h"
#include "common/Wine.h"

namespace sehost::tool {

namespace {

const NumberRule kTimeout{"seconds", 0.0, 1e6, false, true};

// Turns a pin's flag bits into text such as "IO_PRIVATE|IO_HOST_HINT". Bits without a name in the
// table are not dropped: they stay in rest and come out together as one hexadecimal number at the
// end.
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

// The "-" means that the plug-in declares no default, which is not the same as an empty one. For a
// list pin the default is taken as a zero-based position among the entries, not compared with each
// entry's own value: with entries Saw and Sine, a default of "1" shows as "Sine (1)". Text that is
// no number, or a position outside the list, is shown as it stands.
std::string defaultText(const PinDescription& d) {
    if (!d.hasDefault) return "-";
    if (d.isList()) {
        long long index;
        const std::vector<ListEntry> entries = parseList(d.listOrRange);
        // The order of the tests matters: index has no value until parseInt succeeds, and the sign
        // must be checked before the cast to size_t below.
        if (parseInt(d.defaultValue, &index) && index >= 0 && index < static_cast<long long>(entries.size()))
            return trim(entries[static_cast<size_t>(index)].text) + " (" + d.defaultValue + ")";
        return d.defaultValue;
    }
    // The default's text is printed as written, without the factor of ten that listOrRangeText
    // applies to a range.
    if (d.isStream()) return d.defaultValue + " V";
    return d.defaultValue;
}

std::string listOrRangeText(const PinDescription& d) {
    if (!d.hasListOrRange) return "-";
    if (d.isList()) return listForMessage(d, 12);
    // A range is held in units of ten volts, so limits of -1 and 1 print as "-10 to 10 V". Text
    // that streamRange does not accept as a declared range is quoted unchanged.
    const StreamRange r = streamRange(d);
    if (r.declared) return format("%g to %g V", r.low * 10.0, r.high * 10.0);
    return quoted(d.listOrRange);
}

struct InfoOptions {
    std::string plugin;
    bool json = false;
    std::string windowsHost, wine, shownAs;
    double timeout = 0.0;
};

// Either hands the whole command to a Windows sehost under Wine and passes on its exit status, or
// loads the plug-in here. On the second path all facts are gathered before the first line is
// printed, so a failure leaves standard output empty and returns 1.
int runInfo(const InfoOptions& o) {
    std::string error;
    const std::string path = explicitPath(o.plugin);
    if (needsWine(path)) {
        WineRunner wine;
        if (!findWineRunner(path, o.windowsHost, o.wine, &wine, &error)) {
            printError("info", error);
            return 1;
        }
        std::vector<std::string> run = {wine.wine, wine.windowsHost, "info"};
        if (o.json) run.push_back("--json");
        // The other sehost receives a translated path, so the name the user typed travels
        // separately for display. The "--" keeps a path that starts with a dash from being read as
        // an option.
        run.push_back("--as");
        run.push_back(o.plugin);
        run.push_back("--");
        run.push_back(windowsPath(path));
        // Text still buffered here would otherwise appear after the child's output.
        std::fflush(stdout);
        const int code = runInherited(run, wine.environment, &error);
        // A negative code means the child gave no exit status, so the error is reported here.
        // Other codes are returned unchanged, without a second message.
        if (code < 0) printError("info", error);
        return code < 0 ? 1 : code;
    }
    // The step is named before the plug-in's code runs, because code that crashes or hangs leaves
    // no chance to name it afterwards.
    supervise::doing("loading " + path);
    auto library = Library::load(path, &error);
    if (!library) {
        printError("info", error);
        return 1;
    }
    ModuleInfo info;
    supervise::doing("reading the module description of " + path);
    if (!library->readInfo(&info, &error)) {
        printError("info", error);
        return 1;
    }
    // The pins can be read only once create has succeeded, and the instance has to stay alive
    // while they are used below.
    Instance instance(library);
    supervise::doing("creating a module and reading its pins from " + path);
    if (!instance.create(&error)) {
        printError("info", error);
        return 1;
    }
    const std::vector<HostPin>& pins = instance.pins();
    const std::string shown = o.shownAs.empty() ? o.plugin : o.shownAs;
    if (o.json) {
        Json j;
        j["file"] = jsonText(shown);
        j["kind"] = binaryKindName(binaryKind(path));
        j["name"] = jsonText(info.name);
        j["id"] = jsonText(info.id);
        j["about"] = jsonText(info.about);
        j["interfaceNumber"] = info.interfaceNumber;
        j["units"] = kVoltScale;
        j["pins"] = Json::array();
        for (const HostPin& p : pins) {
            const PinDescription& d = p.description;
            Json pin;
            pin["index"] = p.index;
            pin["name"] = jsonText(d.name);
            pin["direction"] = d.isInput() ? "in" : "out";
            pin["type"] = typeName(d);
            // An empty Json value marks a missing default, so a reader can tell it from a default
            // that is an empty string. The range below follows the same rule.
            pin["default"] = d.hasDefault ? Json(jsonText(d.defaultValue)) : Json();
            // List pins carry "list" and "entries", other pins carry "range"; a reader of the JSON
            // must expect one form or the other. "note" is also left out when there is none.
            if (d.isList()) {
                pin["list"] = jsonText(d.listOrRange);
                pin["entries"] = Json::array();
                for (const ListEntry& e : parseList(d.listOrRange)) pin["entries"].push_back(Json{{"text", jsonText(e.text)}, {"value", e.value}});
            } else {
                pin["range"] = d.hasListOrRange ? Json(jsonText(d.listOrRange)) : Json();
            }
            pin["flags"] = d.flags;
            const std::string note = pinNote(info.id, d.name);
            if (!note.empty()) pin["note"] = note;
            j["pins"].push_back(pin);
        }
        std::fputs(jsonDump(j).c_str(), stdout);
        return 0;
    }
    std::printf("%s\n", shown.c_str());
    std::printf("  name       %s\n", info.name.c_str());
    std::printf("  id         %s\n", info.id.c_str());
    std::printf("  interface  %d\n", info.interfaceNumber);
    std::printf("  about\n");
    for (const std::string& line : split(info.about, '\n')) std::printf("    | %s\n", line.c_str());
    std::printf("  pins (%s)\n", kVoltScale);
    struct Row {
        std::string cells[6];
    };
    std::vector<Row> rows;
    // The headings are an ordinary row, so they count towards the column widths.
    rows.push_back(Row{{"#", "pin", "dir", "type", "default", "list or range"}});
    std::vector<std::pair<std::string, std::string>> notes;
    for (const HostPin& p : pins) {
        const PinDescription& d = p.description;
        std::string extra = listOrRangeText(d);
        if (d.flags) extra += "  [" + flagsText(d.flags) + "]";
        rows.push_back(Row{{std::to_string(p.index), d.name, d.isInput() ? "in" : "out", typeName(d), defaultText(d), extra}});
        const std::string note = pinNote(info.id, d.name);
        if (!note.empty()) notes.emplace_back(d.name, note);
    }
    // Only the first five columns are measured. The last one is printed unpadded, so a long list
    // does not widen the table.
    size_t width[5] = {0, 0, 0, 0, 0};
    for (const Row& r : rows)
        for (int c = 0; c < 5; ++c) width[c] = std::max(width[c], r.cells[c].size());
    for (const Row& r : rows) {
        std::string line = "    ";
        for (int c = 0; c < 5; ++c) {
            std::string cell = r.cells[c];
            // Since the width is the column's maximum, resize only ever pads. The "dir" column is
            // 3 wide, so "in" is filled up to 5 characters.
            cell.resize(width[c] + 2, ' ');
            line += cell;
        }
        line += r.cells[5];
        std::printf("%s\n", trim(line).empty() ? "" : line.c_str());
    }
    if (!notes.empty()) {
        std::printf("  what the volts mean\n");
        size_t w = 0;
        for (const auto& n : notes) w = std::max(w, n.first.size());
        for (const auto& n : notes) {
            std::string name = n.first;
            name.resize(w + 2, ' ');
            std::printf("    %s%s\n", name.c_str(), n.second.c_str());
        }
    }
    return 0;
}

}  // namespace

// CLI11 writes into the options while parsing, after this function has returned, so they live in a
// shared object that both returned functions keep alive. Those functions read the fields when
// called and must therefore run after parsing.
CommandRun defineInfo(CLI::App& command) {
    auto o = std::make_shared<InfoOptions>();
    command.add_option("plugin", o->plugin, "the plug-in file")->required();
    command.add_flag("--json", o->json, "print JSON instead of text");
    command.add_option("--timeout", o->timeout, "seconds the plug-in may take (default: no limit)")->check(numberCheck(kTimeout));
    command.add_option("--windows-host", o->windowsHost, "sehost.exe, for Windows DLLs on Linux");
    command.add_option("--wine", o->wine, "the Wine emulator (default: wine on PATH)");
    // An empty group name hides the option from the help text.
    command.add_option("--as", o->shownAs, "the file name to show (used when run under Wine for a Linux sehost)")->group("");
    return CommandRun{[o] { return runInfo(*o); }, [o] { return o->timeout; }};
}

}  // namespace sehost::tool
