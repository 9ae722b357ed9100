// Checks of the binary interface: exports and records, pin descriptions, and the object's life.
#include <algorithm>
#include <cstring>
#include <set>

#include "Battery.h"
#include "Harness.h"
#include "Hooks.h"
#include "Watch.h"
#include "BinaryFile.h"
#include "../common/PinValues.h"
#include "../common/Text.h"

namespace sehost::tool {

namespace {

// A host callback for objects made outside an Instance: answers 0 to everything.
intptr_t SE_CALL silentHost(SEHostRecord*, int32_t, intptr_t, intptr_t, void*, float) { return 0; }

// Compares what the module says about a pin, leaving out descriptionIndex. The two has... flags
// are compared as well, so a text that is absent differs from one that is present but empty.
bool sameDescription(const PinDescription& a, const PinDescription& b) {
    return a.direction == b.direction && a.datatype == b.datatype && a.name == b.name && a.defaultValue == b.defaultValue &&
           a.listOrRange == b.listOrRange && a.hasDefault == b.hasDefault && a.hasListOrRange == b.hasListOrRange &&
           a.flags == b.flags;
}

std::string lowerName(const std::string& s) { return lower(s); }

}  // namespace

// Works from the outside in: the module record, refused makeModule calls, two audio objects, the
// GUI object, and last the tables of the file on disk. A failure in one part does not stop the
// later ones, so one run reports as much as it can.
CheckResult checkExports(CheckContext& ctx) {
    Findings f;
    Library& lib = *ctx.library;
    ModuleInfo info;
    std::string error;
    // When this fails info may have no name, and the summary at the end then falls back to the
    // export text alone.
    if (!lib.readInfo(&info, &error)) {
        f.fail("info", error);
    } else {
        if (info.name.empty()) f.fail("info", "the module name is empty");
        if (info.id.empty()) f.fail("info", "the module id is empty");
        if (info.interfaceNumber != SE_INTERFACE_NUMBER)
            f.fail("info", format("interfaceNumber is %d, not %d", info.interfaceNumber, SE_INTERFACE_NUMBER));
        // The two words must still hold these patterns after the call. Any other value means the
        // module wrote into them.
        if (info.word12 != 0xA5A5A5A5u || info.word16 != 0x5A5A5A5Au)
            f.fail("info", "getModuleProperties wrote the words at offsets 12 and 16, which belong to the host");
        // Reads the record a second time to catch texts that depend on state changed by the first
        // call.
        ModuleInfo again;
        if (lib.readInfo(&again, &error) && (again.name != info.name || again.id != info.id || again.about != info.about))
            f.fail("info", "a second getModuleProperties(0) gave other texts");
    }
    // Only module index 0 exists.
    SEModuleInfo raw;
    // The record is filled with a nonzero byte so that a module that merely clears it is noticed
    // too.
    std::memset(&raw, 0x5C, sizeof raw);
    SEModuleInfo untouched = raw;
    if (lib.getModuleProperties(1, &raw) != 0) f.fail("info", "getModuleProperties(1) returned nonzero; only index 0 exists");
    if (std::memcmp(&raw, &untouched, sizeof raw) != 0) f.fail("info", "getModuleProperties(1) wrote into the host's record");
    struct Refused {
        int32_t index, type;
    };
    // Each pair has one bad part: type 1 with the indexes 1 and -1, then index 0 with the types 3
    // and 0.
    for (Refused r : {Refused{1, 1}, Refused{0, 3}, Refused{0, 0}, Refused{-1, 1}}) {
        void* made = lib.makeModule(r.index, r.type, &silentHost, 0);
        if (made != nullptr) f.fail("makeModule", format("makeModule(%d, %d) returned an object; it must return null", r.index, r.type));
    }

    // Audio records: two objects, each its own record, object and host value.
    {
        // Both objects must be alive together. If the first were gone, its memory could be reused
        // and equal addresses would prove nothing.
        Instance a(ctx.library), b(ctx.library);
        a.setObserver(&Watch::instance());
        b.setObserver(&Watch::instance());
        if (!a.create(&error)) f.fail("record", error);
        else if (!b.create(&error)) f.fail("record", error);
        else {
            // create() can succeed and still have noted problems with the record, so these are
            // collected separately.
            for (const std::string& e : a.errors()) f.fail("record", e);
            const SEHostRecord* ra = a.record();
            const SEHostRecord* rb = b.record();
            if (ra == rb || ra->object == rb->object) f.fail("record", "two makeModule calls gave the same record or object");
            if (ra->reserved16 != 0 || ra->reserved32[0] != 0 || ra->reserved32[1] != 0 || ra->reserved32[2] != 0 || ra->reserved32[3] != 0)
                f.warn("record", "the record's reserved words are not 0");
        }
    }

    // The GUI object.
    const intptr_t guiValue = 0x6A7B;
    // The host value is an arbitrary number that the module must hand back unchanged in the
    // record's hostValue, which is compared below.
    void* gui = lib.makeModule(0, SE_TYPE_GUI, &silentHost, guiValue);
    // Having no GUI object is only a warning. Once there is one, its magic, version, host value
    // and object pointer must be right.
    if (gui == nullptr) {
        f.warn("gui", "makeModule(0, 2) gave no GUI object");
    } else {
        SEGuiHostRecord* g = static_cast<SEGuiHostRecord*>(gui);
        if (g->magic != SE_GUI_MAGIC) f.fail("gui", format("GUI record magic is 0x%08X, not 'SEPM' (0x%08X)", g->magic, SE_GUI_MAGIC));
        if (g->version != 1) f.fail("gui", format("GUI record version is %d, not 1", g->version));
        if (g->hostValue != guiValue) f.fail("gui", "GUI record hostValue is not makeModule's host value");
        if (g->object == nullptr) f.fail("gui", "GUI record object is null");
        for (uint32_t w : g->reserved20)
            if (w != 0) {
                f.warn("gui", "GUI record reserved words are not 0");
                // One warning covers all the reserved words.
                break;
            }
        if (g->dispatcher == nullptr) {
            f.fail("gui", "GUI record has no dispatcher (the object cannot be closed)");
        } else {
            // This object has no Instance with an observer, so its calls are marked for Watch by
            // hand. Each enter needs its leave, or later host work would count as part of a module
            // call.
            Watch::instance().enter(ModuleCallObserver::Dispatch);
            // The dispatcher type takes an SEHostRecord pointer, hence the casts of the GUI
            // record. Opcode 1 closes the object and must come last, and g is not touched after
            // it. The results are kept in locals and judged after leave(), so the formatting of
            // messages stays outside the watched span.
            const intptr_t r10 = g->dispatcher(reinterpret_cast<SEHostRecord*>(g), 10, 0, 0, nullptr, 0.0f);
            g->dispatcher(reinterpret_cast<SEHostRecord*>(g), 0, 1, 0, nullptr, 0.0f);
            const intptr_t r13 = g->dispatcher(reinterpret_cast<SEHostRecord*>(g), 13, 0, 0, nullptr, 0.0f);
            const intptr_t r1 = g->dispatcher(reinterpret_cast<SEHostRecord*>(g), 1, 0, 0, nullptr, 0.0f);
            Watch::instance().leave(ModuleCallObserver::Dispatch);
            if (r10 != 0) f.warn("gui", format("GUI opcode 10 returned %ld, not 0", static_cast<long>(r10)));
            if (r13 != 0) f.warn("gui", format("GUI opcode 13 returned %ld, not 0", static_cast<long>(r13)));
            if (r1 != 1) f.fail("gui", format("GUI close (opcode 1) returned %ld, not 1", static_cast<long>(r1)));
        }
    }

    // What the file itself exports and imports.
    const BinaryImage image = readBinaryImage(ctx.path);
    // Stays in the summary when the export table cannot be read, which is a warning and not a
    // failure.
    std::string exportsText = "exports not read";
    if (!image.tablesRead) {
        f.warn("binary", "the export table could not be read: " + image.tableError);
    } else {
        std::set<std::string> expected{"getModuleProperties", "makeModule"};
        std::vector<std::string> extra;
        // ELF linkers can put these names into the symbol table by themselves, so they do not
        // count as extra exports of the module.
        static const std::set<std::string> linkerSymbols{"_init", "_fini", "_edata", "_end", "__bss_start"};
        for (const std::string& name : image.exports)
            if (!expected.count(name) && !linkerSymbols.count(name)) extra.push_back(name);
        if (!extra.empty()) {
            // Lists eight names at most, while the message gives the full number. With 11 extras
            // it says 11, shows 8 and ends with ", ...".
            std::vector<std::string> shown(extra.begin(), extra.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(extra.size(), 8)));
            f.warn("binary", format("exports %zu symbols besides getModuleProperties and makeModule: ", extra.size()) + join(shown, ", ") +
                                 (extra.size() > 8 ? ", ..." : ""));
        }
        // Only Windows files have their imports judged. For other formats the needed libraries
        // just appear in the summary.
        if (startsWith(image.format, "PE")) {
            std::vector<std::string> foreign;
            // DLL names are not case-sensitive on Windows, so KERNEL32.dll and kernel32.dll must
            // count as the same.
            for (const std::string& dll : image.libraries)
                if (lowerName(dll) != "kernel32.dll" && lowerName(dll) != "msvcrt.dll") foreign.push_back(dll);
            if (!foreign.empty())
                f.warn("binary", "imports " + join(foreign, ", ") + ", which a user's machine may lack (only KERNEL32.dll and msvcrt.dll are always there)");
        }
        exportsText = image.format + ", exports " + join(image.exports, ", ") +
                      (image.libraries.empty() ? std::string() : "; needs " + join(image.libraries, ", "));
    }
    std::string summary = info.name.empty() ? exportsText : quoted(info.name) + " (" + info.id + "); " + exportsText;
    return verdict("exports", f, summary, ctx.level);
}

// Reads the descriptions from one created object that is never opened, tests each pin alone and
// against the earlier names, then compares the whole set with that of a second object.
CheckResult checkPins(CheckContext& ctx) {
    Findings f;
    Instance a(ctx.library);
    a.setObserver(&Watch::instance());
    std::string error;
    if (!a.create(&error)) {
        f.fail("create", error);
        return verdict("pins", f, "no pins read", ctx.level);
    }
    for (const std::string& e : a.errors()) f.fail("description", e);
    const std::vector<PinDescription>& ds = a.descriptions();
    // With no pins the loop below does nothing, and the missing output pin is warned about as
    // well.
    if (ds.empty()) f.fail("description", "describePin(0) returned false: the module describes no pins");
    std::set<std::string> names;
    int inputs = 0, outputs = 0;
    for (const PinDescription& d : ds) {
        const std::string pin = format("pin %d ", d.descriptionIndex) + quoted(d.name);
        if (d.name.empty()) f.fail("description", format("pin %d has no name", d.descriptionIndex));
        // insert() reports false in second when the name is already in the set, so the warning
        // falls on the later pin of a pair.
        if (!names.insert(d.name).second) f.warn("names", pin + " has the name of an earlier pin (pins are set by name)");
        if (d.direction == DR_IN) ++inputs;
        if (d.direction == DR_OUT) ++outputs;
        if (d.datatype != DT_LIST && d.datatype != DT_BYTE && d.datatype != DT_FSAMPLE && d.datatype != DT_WORD && d.datatype != DT_WORD_B)
            f.warn("datatype", pin + format(" has datatype %d, which the framework keeps no value for", d.datatype));
        // Four conditions must hold together: the pin is stored with the patch, is not an output,
        // and has neither of the two flags that would permit it. Adding IO_PRIVATE to such a pin
        // is enough to pass.
        if ((d.flags & IO_PATCH_STORE) != 0 && (d.flags & IO_PRIVATE) == 0 && d.direction != DR_OUT && (d.flags & IO_UI_COMMUNICATION) == 0)
            f.fail("rule", pin + " has IO_PATCH_STORE on an input without IO_PRIVATE or IO_UI_COMMUNICATION");
        if (d.isList()) {
            const std::vector<ListEntry> entries = parseList(d.listOrRange);
            if (!d.hasListOrRange || trim(d.listOrRange).empty()) {
                f.fail("list", pin + " is a list pin without entries");
                // Without entries there is nothing a default could point to, so the remaining list
                // tests are skipped.
                continue;
            }
            std::set<std::string> texts;
            // Entries are compared after trimming, so "Sine" and " Sine" count as the same entry.
            for (const ListEntry& e : entries)
                if (!texts.insert(trim(e.text)).second) f.warn("list", pin + " lists " + quoted(trim(e.text)) + " twice");
            long long index;
            // The default of a list pin is a zero-based position, not the text of an entry. With
            // three entries "2" passes, "3" is out of range, and an entry's name is refused as no
            // index. The order matters: index is only read after parseInt has set it.
            if (!d.hasDefault) f.warn("default", pin + " has no default entry");
            else if (!parseInt(d.defaultValue, &index)) f.fail("default", pin + " has the default " + quoted(d.defaultValue) + ", which is no list index");
            else if (index < 0 || index >= static_cast<long long>(entries.size()))
                f.fail("default", pin + format(" has the default index %lld, outside its %zu entries", index, entries.size()));
        } else if (d.isStream()) {
            float v;
            // The default is only judged on inputs; an output's default text is not looked at.
            if (d.isInput() && d.hasDefault && !parseVolts(d.defaultValue, &v))
                f.fail("default", pin + " has the default " + quoted(d.defaultValue) + ", which is no number of volts");
            if (d.hasListOrRange) {
                const std::vector<std::string> parts = split(d.listOrRange, ',');
                double x;
                // A range needs exactly four comma-separated numbers: "10,0,10,0" passes, while
                // "10,0" gives the warning. Only whether they parse matters, so x is thrown away.
                bool numbers = parts.size() == 4;
                for (const std::string& p : parts) numbers = numbers && parseDouble(p, &x);
                if (!numbers) f.warn("range", pin + " has the range " + quoted(d.listOrRange) + ", not four numbers");
            }
        }
    }
    if (outputs == 0) f.warn("description", "the module has no output pin");
    // Descriptions must not depend on when they are asked for.
    Instance b(ctx.library);
    b.setObserver(&Watch::instance());
    if (b.create(&error)) {
        const std::vector<PinDescription>& db = b.descriptions();
        // The sizes are compared first because the loop indexes both lists with the same i.
        if (db.size() != ds.size()) f.fail("repeatable", format("a second object describes %zu pins, the first %zu", db.size(), ds.size()));
        else
            for (size_t i = 0; i < ds.size(); ++i)
                if (!sameDescription(ds[i], db[i])) {
                    f.fail("repeatable", format("pin %zu is described differently by a second object", i));
                    // The first difference is enough, since one shifted pin would make all the
                    // following ones differ too.
                    break;
                }
    }
    std::vector<std::string> list;
    for (const PinDescription& d : ds) list.push_back(quoted(d.name));
    return verdict("pins", f, format("%zu pins (%d in, %d out): ", ds.size(), inputs, outputs) + join(list, ", "), ctx.level);
}

// Puts objects through repeated lives, then runs four side by side, then sends opcodes to a
// running one. The harnesses get f as well, so what they find ends up in the same verdict.
CheckResult checkLifecycle(CheckContext& ctx) {
    Findings f;
    std::string error;
    const int cycles = ctx.level.lifecycleCycles;
    // One whole life of an object. It returns false only when creation fails; a failed open is
    // recorded and the object is still closed.
    auto cycle = [&](bool open) {
        Instance i(ctx.library);
        i.setObserver(&Watch::instance());
        if (!i.create(&error)) {
            f.fail("create", error);
            return false;
        }
        if (open) {
            // Defaults go in before open and the first status messages after it.
            i.applyDefaults();
            if (!i.open(&error)) f.fail("open", error);
            i.sendInitialStatuses();
        }
        // Closed explicitly, not left to the destructor, so that problems during close are still
        // in errors() when they are read below.
        i.close();
        for (const std::string& e : i.errors()) f.fail("protocol", e);
        return true;
    };
    // This first cycle is also a warm-up. Memory the module allocates once and keeps, such as
    // static tables, is taken before the counters are read and so is not mistaken for a leak.
    if (!cycle(true)) return verdict("lifecycle", f, "could not create an object", ctx.level);
    // Repeated open and close; with the heap visible, what each cycle leaves behind.
    const long allocated0 = hooks::g_totals[hooks::Allocation], released0 = hooks::g_totals[hooks::Release];
    for (int k = 0; k < cycles; ++k) cycle(true);
    // Blocks allocated minus blocks released since the warm-up. If the cycles allocate 400 and
    // release 390, kept is 10.
    const long kept = (hooks::g_totals[hooks::Allocation] - allocated0) - (hooks::g_totals[hooks::Release] - released0);
    // The totals only mean something when the hooks are available, so without them the cycles
    // still run but no leak is reported.
    if (hooks::available() && kept > 0)
        f.warn("leak", format("%d open/close cycles left %ld heap blocks unfreed", cycles, kept));
    for (int k = 0; k < cycles; ++k) cycle(false);  // close without open

    // Several instances alive at once, driven in turn, closed in another order.
    Rng rng(ctx.seed ^ 0x11FEC1C1Eull);
    {
        std::vector<std::unique_ptr<Harness>> several;
        for (int k = 0; k < 4; ++k) {
            HarnessOptions o;
            o.blockSize = 64;
            o.seed = ctx.seed + static_cast<uint64_t>(k);
            o.label = format("instance %d of 4 alive together", k + 1);
            several.emplace_back(new Harness(ctx.library, o, &f));
            // The setup has to be known before the harness starts, so a short-lived second object
            // supplies the pin list.
            Instance probe(ctx.library);
            if (!probe.create(&error)) break;
            // The first instance runs with defaults and the others with random setups, so
            // instances that share state by mistake are likely to hold different values.
            const Setup setup = k == 0 ? Harness::defaults(probe.pins()) : Harness::randomSetup(probe.pins(), rng, true);
            if (!several.back()->start(setup)) break;
        }
        // Every instance gets one block per round, which interleaves their calls. Each block
        // carries a random event at a position drawn within its 64 samples.
        for (int round = 0; round < 6; ++round)
            for (auto& h : several)
                h->runRandomBlock(rng, {h->randomEvent(rng, true, rng.below(64))});
        // Closes the third and the first while the second and fourth live on. The blocks run
        // afterwards use the survivors, which would suffer if closing released something shared.
        if (several.size() == 4) {
            several[2].reset();
            several[0].reset();
        }
        for (auto& h : several)
            if (h) h->runRandomBlock(rng);
    }

    // Opcodes on a running object.
    HarnessOptions o;
    o.blockSize = 128;
    o.seed = ctx.seed;
    o.label = "opcodes on a running object";
    Harness h(ctx.library, o, &f);
    Instance probe(ctx.library);
    if (probe.create(&error) && h.start(Harness::defaults(probe.pins()))) {
        Instance& inst = h.instance();
        // Checks the record behind MO_PROCESS_INFO against the routine the host record names at
        // this moment. It is called twice because a module may switch its routine when a status
        // changes.
        auto checkInfo = [&](const char* when) {
            // The opcode returns the record's address as an integer, so 0 means no record.
            const ProcessFunctionInfo* pfi = reinterpret_cast<const ProcessFunctionInfo*>(inst.dispatch(MO_PROCESS_INFO));
            if (pfi == nullptr) {
                f.fail("opcodes", std::string("MO_PROCESS_INFO returned null ") + when);
                return;
            }
            if (pfi->one != 1 || pfi->size != 12 || pfi->zero != 0)
                f.fail("opcodes", format("MO_PROCESS_INFO record holds %d, %d, ..., %d; expected 1, 12, ..., 0 ", pfi->one, pfi->size, pfi->zero) + when);
            // Each test relies on the one before: function must not be null before its code is
            // compared, and the spare words are only looked at when the routine is the right one.
            if (pfi->function == nullptr) f.fail("opcodes", std::string("MO_PROCESS_INFO names no routine ") + when);
            else if (pfi->function->code != inst.record()->processEntry)
                f.fail("opcodes", std::string("MO_PROCESS_INFO names another routine than processEntry ") + when);
            else if (pfi->function->word1 != 0 || pfi->function->word2 != 0)
                f.warn("opcodes", std::string("the routine record's second and third words are not 0 ") + when);
        };
        checkInfo("after open");
        h.runRandomBlock(rng);
        // A nonzero answer to these opcodes is only a warning; the blocks that follow show whether
        // the object still works.
        for (int32_t opcode : {4, 5, 9, 11, 14, 40})
            if (const intptr_t r = inst.dispatch(opcode); r != 0)
                f.warn("opcodes", format("opcode %d, which has no action, returned %ld", opcode, static_cast<long>(r)));
        // A block runs after each reset, with argument 0 and then 2, so that damage done by either
        // one shows up separately.
        inst.dispatch(MO_RESET, 0);
        h.runRandomBlock(rng);
        inst.dispatch(MO_RESET, 2);
        h.runRandomBlock(rng);
        // Rate and block size sent again while running (a module reads them at open).
        inst.dispatch(MO_SET_SAMPLE_RATE, 0, 0, nullptr, o.sampleRate * 2.0f);
        // Unlike the rate, which is sent doubled, the block size is repeated with its current
        // value of 128.
        inst.dispatch(MO_SET_BLOCK_SIZE, 0, o.blockSize);
        // Eight blocks with random events give the module the chance to change its routine before
        // the record is checked again.
        for (int k = 0; k < 8; ++k) h.runRandomBlock(rng, {h.randomEvent(rng, true, rng.below(o.blockSize))});
        checkInfo("after status changes");
    }
    // The cycle count leaves out the warm-up: at 50 cycles the object is opened 51 times in that
    // part. The heap balance is only mentioned when it was measured.
    const std::string summary =
        format("%d open/close cycles, %d closes without open, 4 instances at once, opcodes 13, 8, 2, 3 and no-op opcodes", cycles, cycles) +
        (hooks::available() ? std::string(", heap balance per cycle") : std::string());
    return verdict("lifecycle", f, summary, ctx.level);
}

}  // namespace sehost::tool
