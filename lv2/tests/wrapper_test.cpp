// The wrapper as LV2 hosts see it, through lilv: the ports the generated TTL declares for every
// pin, and what the probe plug-in reports about the calls, statuses and values it gets.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include <unistd.h>

#include "Instance.h"
#include "Library.h"
#include "LilvRig.h"

namespace {

// Checks the LV2 bundles from two sides. The port tests compare what lilv reads from the TTL with
// the pins of the plug-in loaded directly and with a table of expected ports. The probe tests
// drive a rig run by run and read the probe's output buffers, which carry the clock, call count,
// statuses and values its module saw. Rows of a step table that share a rig build on each other,
// because the rig keeps its state between runs. The last tests instantiate damaged bundles, and
// compare one long run with many short ones.
const char* kPanner = "urn:se-modules:Pan_Lin_Vol_ZW2003";
const char* kOscillator = "urn:se-modules:Audio_Osc_A_ZW2006";
const char* kFilter = "urn:se-modules:State_Variable_Cascading_Filter_Choice_ZW2005";
const char* kProbe = "urn:se-modules:SE_LV2_Probe";

// Built on the first call and never deleted, so the tests share one loaded world and nothing is
// torn down at exit.
lv2test::World& world() {
    static lv2test::World* w = new lv2test::World({SE_LV2_BUNDLES, SE_LV2_TEST_BUNDLES});
    return *w;
}

// A missing node becomes empty text, so it shows up as a failed comparison and not as a crash. The
// node is not freed here; that stays with the caller.
std::string nodeText(const LilvNode* node) { return node ? lilv_node_as_string(node) : ""; }

// ---- Ports: one per pin, named and typed by the rule, read back by lilv -------------------------

struct PluginCase {
    const char* uri;
    const char* file;
};
// uri finds the plug-in through lilv and file names the .so that is loaded directly. Both must
// mean the same plug-in, because the test holds one against the other.
const PluginCase kPlugins[] = {{kPanner, "panner2"}, {kOscillator, "audio_osc_a"}, {kFilter, "svar_filter_cascade"}};

// Takes the pins of a directly created instance as the expected values. A pin's index is also the
// index of its port, so the order of the ports is checked along with their names.
TEST(Lv2Ports, OnePortPerPinWithThePinsNameAndSymbol) {
    for (const PluginCase& c : kPlugins) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto library = sehost::Library::load(std::string(SE_PLUGIN_DIR) + "/" + c.file + ".so", &error);
        ASSERT_TRUE(library) << error;
        sehost::Instance instance(library);
        ASSERT_TRUE(instance.create(&error)) << error;
        const LilvPlugin* plugin = world().plugin(c.uri);
        ASSERT_NE(plugin, nullptr);
        // Fatal on a mismatch, because the loop below looks up a port for each pin index.
        ASSERT_EQ(lilv_plugin_get_num_ports(plugin), instance.pins().size());
        for (const sehost::HostPin& pin : instance.pins()) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(pin.index));
            // lilv hands over this name as a new node that the caller must free, whereas the
            // symbol read further down belongs to the plug-in.
            LilvNode* name = lilv_port_get_name(plugin, port);
            EXPECT_EQ(nodeText(name), pin.description.name);
            lilv_node_free(name);
            std::string symbol;
            // Letters and digits are lowered and every other character becomes one underscore, so
            // "Audio In" gives "audio_in" and neighbouring underscores are not merged. The cast to
            // unsigned char is needed because isalnum is undefined for negative values.
            for (char ch : pin.description.name)
                symbol += std::isalnum(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch)) : '_';
            EXPECT_EQ(nodeText(lilv_port_get_symbol(plugin, port)), symbol);
            EXPECT_EQ(world().isA(plugin, port, LV2_CORE__InputPort), pin.description.isInput());
            if (pin.description.isList()) {
                LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
                const std::vector<sehost::ListEntry> entries = sehost::parseList(pin.description.listOrRange);
                ASSERT_EQ(lilv_scale_points_size(points), entries.size()) << pin.description.name;
                LILV_FOREACH (scale_points, it, points) {
                    const LilvScalePoint* point = lilv_scale_points_get(points, it);
                    // The value of a scale point is the position of the entry in the list, not the
                    // entry's own value. Looking the entry up by it makes the order in which lilv
                    // returns the points irrelevant.
                    const int index = lilv_node_as_int(lilv_scale_point_get_value(point));
                    ASSERT_GE(index, 0);
                    ASSERT_LT(static_cast<size_t>(index), entries.size());
                    std::string text = entries[static_cast<size_t>(index)].text;
                    text.erase(0, text.find_first_not_of(" \t"));
                    // On text of blanks only, the line before has already emptied it; here npos +
                    // 1 wraps to 0, and erasing from 0 is still valid.
                    text.erase(text.find_last_not_of(" \t") + 1);
                    EXPECT_EQ(nodeText(lilv_scale_point_get_label(point)), text);
                }
                lilv_scale_points_free(points);
            }
        }
    }
}

struct PortCase {
    const char* uri;
    const char* symbol;
    const char* type;  // port class
    // Compared for control ports only, so the audio and CV rows just hold zeros.
    float minimum, maximum, defaultValue;
    const char* unit;  // units:unit, "" for none
    // Expected of both the enumeration and the integer property, which go together on list ports.
    bool enumeration;
};
const char* kVolt = "urn:se-modules:unit:volt";
const char* kHz = "http://lv2plug.in/ns/extensions/units#hz";
// Ranges and defaults are in the port's own unit, volts or hertz, and for list ports they are
// indexes. The runs of underscores in symbols such as "pan____5" come from the rule of one
// underscore per character.
const PortCase kPorts[] = {
    {kPanner, "audio_in", LV2_CORE__AudioPort, 0, 0, 0, "", false},
    {kPanner, "volume", LV2_CORE__ControlPort, -10, 10, 10, kVolt, false},
    {kPanner, "pan____5", LV2_CORE__ControlPort, -5, 5, 0, kVolt, false},
    {kPanner, "left", LV2_CORE__AudioPort, 0, 0, 0, "", false},
    {kPanner, "pan_mode", LV2_CORE__ControlPort, 0, 4, 0, "", true},
    {kOscillator, "pitch", LV2_CORE__ControlPort, -10, 10, 5, kVolt, false},
    {kOscillator, "sync", LV2_CORE__CVPort, 0, 0, 0, "", false},
    {kOscillator, "wave_out", LV2_CORE__AudioPort, 0, 0, 0, "", false},
    {kOscillator, "freq_limit__hz_", LV2_CORE__ControlPort, 100, 22050, 20000, kHz, false},
    {kOscillator, "harmonics_a", LV2_CORE__ControlPort, 0, 255, 255, "", true},
    {kOscillator, "wave_mode", LV2_CORE__ControlPort, 0, 6, 0, "", true},
    {kFilter, "audio_in", LV2_CORE__AudioPort, 0, 0, 0, "", false},
    {kFilter, "cutoff__0_10v_coeff_", LV2_CORE__ControlPort, -10, 10, 5, kVolt, false},
    {kFilter, "res_balancing", LV2_CORE__ControlPort, 0, 1, 1, "", true},
};

// Looks each port up by its symbol, so this table does not depend on the order of the ports.
TEST(Lv2Ports, KindsRangesDefaultsAndUnits) {
    LilvWorld* w = world().get();
    LilvNode* unitPredicate = lilv_new_uri(w, "http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* enumeration = lilv_new_uri(w, LV2_CORE__enumeration);
    LilvNode* integer = lilv_new_uri(w, LV2_CORE__integer);
    for (const PortCase& c : kPorts) {
        SCOPED_TRACE(std::string(c.uri) + " " + c.symbol);
        const LilvPlugin* plugin = world().plugin(c.uri);
        ASSERT_NE(plugin, nullptr);
        LilvNode* symbol = lilv_new_string(w, c.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        // Only the lookup key is freed; the port belongs to the plug-in.
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(world().isA(plugin, port, c.type));
        if (std::string(c.type) == LV2_CORE__ControlPort) {
            LilvNode *def, *min, *max;
            // The three nodes are newly made for the caller, hence the three frees below.
            lilv_port_get_range(plugin, port, &def, &min, &max);
            EXPECT_EQ(lilv_node_as_float(min), c.minimum);
            EXPECT_EQ(lilv_node_as_float(max), c.maximum);
            EXPECT_EQ(lilv_node_as_float(def), c.defaultValue);
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
        }
        LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
        // A port without a unit has no value for the predicate, which reads as empty text and so
        // matches the rows with "".
        EXPECT_EQ(units ? nodeText(lilv_nodes_get_first(units)) : "", c.unit);
        lilv_nodes_free(units);
        EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), c.enumeration);
        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), c.enumeration);
        // An input of this kind may be left unconnected by the host, which the probe tests rely on
        // for "sync_in".
        if (std::string(c.type) == LV2_CORE__CVPort) {
            LilvNode* optional = lilv_new_uri(w, LV2_CORE__connectionOptional);
            EXPECT_TRUE(lilv_port_has_property(plugin, port, optional));
            lilv_node_free(optional);
        }
    }
    lilv_node_free(unitPredicate);
    lilv_node_free(enumeration);
    lilv_node_free(integer);
}

// ---- The probe: what the module sees -----------------------------------------------------------

float last(lv2test::Rig& rig, const char* symbol, uint32_t frames) { return rig.buffer(symbol)[frames - 1]; }

// The statuses output packs one decimal digit per input. 212 reads as Audio In streaming, Level
// changed once and Sync In streaming; with Sync In unconnected its digit becomes 1, and the module
// sees a constant 0.15 instead of the buffer.
TEST(Lv2Probe, FirstRunReportsEveryInput) {
    struct Case {
        bool syncConnected;
        float statuses;  // Audio In, Level, Sync In: streaming 2, changed once 1
        float syncValue;
    } cases[] = {{true, 212.0f, 0.125f}, {false, 211.0f, 0.15f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syncConnected);
        // A new rig for each case, since only the first run after instantiation is of interest.
        lv2test::Rig rig(world(), kProbe, 44100.0, 64);
        ASSERT_TRUE(rig.ok());
        for (uint32_t i = 0; i < 64; ++i) {
            // A ramp gives every frame its own value, so a shifted or repeated sample cannot pass
            // unnoticed.
            rig.buffer("audio_in")[i] = 0.001f * static_cast<float>(i);
            // Filled even when the port is left unconnected: if the module still read this buffer,
            // "through" would be off by 0.125 instead of 0.15.
            rig.buffer("sync_in")[i] = 0.125f;
        }
        rig.connect("sync_in", c.syncConnected);
        rig.run(64);
        EXPECT_EQ(last(rig, "statuses", 64), c.statuses);
        EXPECT_EQ(last(rig, "level_seen", 64), 0.25f);  // the 2.5 V default
        EXPECT_EQ(last(rig, "level_clock", 64), 0.0f);
        EXPECT_EQ(last(rig, "mode_seen", 64), 0.0f);
        // "through" is the sum of both inputs: frame 10 gives 0.01 + 0.125 = 0.135 when connected
        // and 0.01 + 0.15 = 0.16 when not.
        for (uint32_t i = 0; i < 64; ++i)
            ASSERT_EQ(rig.buffer("through")[i], 0.001f * static_cast<float>(i) + c.syncValue) << i;
    }
}

TEST(Lv2Probe, ControlChangesReachTheModuleAtTheirFrameClamped) {
    lv2test::Rig rig(world(), kProbe, 48000.0, 256);
    ASSERT_TRUE(rig.ok());
    // The rows run in order on one rig, so an event's clock is the sum of the frames before it:
    // the fourth row starts at 100 + 37 + 50 = 187. Rows without an event repeat the clock of the
    // last one, which is why the NaN row, starting at 227, still expects 207. Changing the length
    // of one row moves the clocks of the later ones.
    struct Step {
        uint32_t frames;
        float level;       // the host's port value, volts
        float seen;        // the sample value the module reads
        float eventClock;  // where the module was told
    } steps[] = {
        {100, 2.5f, 0.25f, 0},          // the default: first statuses at clock 0
        {37, 3.0f, 0.3f, 100},          // a change at the run's first frame
        {50, 3.0f, 0.3f, 100},          // unchanged: no event
        {20, 99.0f, 0.5f, 187},         // clamped to +5 V
        {20, -99.0f, -0.5f, 207},       // clamped to -5 V
        {20, std::numeric_limits<float>::quiet_NaN(), -0.5f, 207},  // no value: nothing changes
        {20, 0.0f, 0.0f, 247},
        {20, -0.0f, -0.0f, 267},        // the sign of zero is a change
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.level);
        rig.control("level") = s.level;
        rig.run(s.frames);
        // The last frame is read, so the value must have held to the end of the run. Volts reach
        // the module divided by ten, as in 3.0 giving 0.3.
        const float seen = last(rig, "level_seen", s.frames);
        EXPECT_EQ(seen, s.seen);
        // 0.0 and -0.0 compare equal, so the last row needs the sign checked separately.
        EXPECT_EQ(std::signbit(seen), std::signbit(s.seen));
        EXPECT_EQ(last(rig, "level_clock", s.frames), s.eventClock);
        // Holds for the runs without an event too: the Level digit stays at 1 throughout.
        EXPECT_EQ(last(rig, "statuses", s.frames), 212.0f);
    }
}

// The port carries an index, and the module gets the value of the entry there: index 2 gives 7.
// Fractions go to the nearest index, so 0.4 gives the first entry, and numbers outside the list go
// to its nearer end, as -5 and 1e9 show. NaN changes nothing; its row follows one that left 7, so
// a fall back to the first entry would be noticed.
TEST(Lv2Probe, ListPortsGiveTheEntryValueOfTheNearestIndex) {
    lv2test::Rig rig(world(), kProbe, 44100.0, 16);
    ASSERT_TRUE(rig.ok());
    struct Step {
        float port;
        float seen;
    } steps[] = {{2.0f, 7.0f}, {0.0f, 0.0f}, {2.6f, 7.0f}, {-5.0f, 0.0f}, {1e9f, 7.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 7.0f}, {0.4f, 0.0f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.port);
        rig.control("mode") = s.port;
        rig.run(16);
        EXPECT_EQ(last(rig, "mode_seen", 16), s.seen);
    }
}

// A run longer than the module's block is cut into pieces, with a shorter one at the end. Without
// a limit from the host the piece is 4096 frames, and a limit of 100000 is brought down to 8192.
// So 10000 frames without a limit run as 4096, 4096 and 1808.
TEST(Lv2Probe, RunsAreSplitIntoTheModulesBlocks) {
    struct Case {
        int32_t maxBlock;  // 0: the host gives none
        uint32_t frames;
        uint32_t piece;    // the block size the module gets
    } cases[] = {{64, 1000, 64}, {1, 5, 1}, {0, 10000, 4096}, {100000, 20000, 8192}, {512, 512, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBlock);
        lv2test::Rig rig(world(), kProbe, 44100.0, c.frames, c.maxBlock);
        ASSERT_TRUE(rig.ok());
        rig.run(c.frames);
        for (uint32_t i = 0; i < c.frames; ++i) {
            // The clock runs on from piece to piece without a gap or a restart.
            ASSERT_EQ(rig.buffer("clock")[i], static_cast<float>(i)) << i;
            // With pieces of 64, frame 970 belongs to call 970 / 64 + 1 = 16.
            ASSERT_EQ(rig.buffer("calls")[i], static_cast<float>(i / c.piece + 1)) << i;
            // Integer division rounds down to the start of the piece: frame 970 gives 15 * 64 =
            // 960, and the piece holds min(64, 1000 - 960) = 40 frames.
            const uint32_t start = i / c.piece * c.piece;
            ASSERT_EQ(rig.buffer("count")[i], static_cast<float>(std::min(c.piece, c.frames - start))) << i;
        }
    }
}

// While the module sleeps, its output buffers must keep the last sample of the last call, but the
// clock has to go on counting, so that a later event carries the right time.
TEST(Lv2Probe, ASleepingModuleIsNotCalledAndHoldsItsOutputs) {
    lv2test::Rig rig(world(), kProbe, 44100.0, 64);
    ASSERT_TRUE(rig.ok());
    rig.control("mode") = 1.0f;  // Sleep: asks on every call
    std::vector<float>& audio = rig.buffer("audio_in");
    std::fill(audio.begin(), audio.end(), 0.5f);
    rig.run(64);
    // The first call takes place and asks for sleep, so these are the values that the next runs
    // have to hold.
    EXPECT_EQ(last(rig, "calls", 64), 1.0f);
    EXPECT_EQ(last(rig, "clock", 64), 63.0f);
    std::fill(audio.begin(), audio.end(), 0.75f);  // streaming input data alone does not wake it
    for (int k = 0; k < 3; ++k) {
        rig.run(64);
        for (uint32_t i = 0; i < 64; ++i) {
            ASSERT_EQ(rig.buffer("calls")[i], 1.0f);
            ASSERT_EQ(rig.buffer("clock")[i], 63.0f);
            // Still the old 0.5, although the input now holds 0.75.
            ASSERT_EQ(rig.buffer("through")[i], 0.5f);
        }
    }
    rig.control("level") = 1.0f;  // a control change wakes it, at the clock the host has reached
    rig.run(64);
    EXPECT_EQ(rig.buffer("calls")[0], 2.0f);
    // Four runs of 64 have gone by, including the three in which the module was not called, so the
    // clock stands at 256 and not at 64.
    EXPECT_EQ(rig.buffer("clock")[0], 256.0f);
    EXPECT_EQ(last(rig, "level_clock", 64), 256.0f);
    EXPECT_EQ(rig.buffer("through")[0], 0.75f);
    // Mode is unchanged, so the second call asked for sleep again and this run leaves the count at
    // 2.
    rig.run(64);
    EXPECT_EQ(last(rig, "calls", 64), 2.0f);
}

// "audio_in" is never written, so "through" shows the sync value alone. The unconnected state is
// run twice to see that it holds beyond the run in which it changed, and the last row checks that
// reconnecting brings back both the buffer and the streaming status.
TEST(Lv2Probe, OptionalInputsFollowTheirConnection) {
    lv2test::Rig rig(world(), kProbe, 44100.0, 32);
    ASSERT_TRUE(rig.ok());
    std::fill(rig.buffer("sync_in").begin(), rig.buffer("sync_in").end(), 0.5f);
    struct Step {
        bool connected;
        float statuses, through;
    } steps[] = {{true, 212.0f, 0.5f}, {false, 211.0f, 0.15f}, {false, 211.0f, 0.15f}, {true, 212.0f, 0.5f}};
    for (const Step& s : steps) {
        rig.connect("sync_in", s.connected);
        rig.run(32);
        EXPECT_EQ(last(rig, "statuses", 32), s.statuses);
        EXPECT_EQ(last(rig, "through", 32), s.through);
    }
}

// Reactivation restarts the clock and the call count but not the host's port values. The new
// module is told the level of 4.0 at clock 0 and reads 0.4, not the 0.25 of the default.
TEST(Lv2Probe, ReactivationStartsAFreshModule) {
    lv2test::Rig rig(world(), kProbe, 44100.0, 100);
    ASSERT_TRUE(rig.ok());
    rig.control("level") = 4.0f;
    rig.run(100);
    rig.run(100);
    // Two runs of 100 frames end on clock 199, which proves that there was something to reset.
    EXPECT_EQ(last(rig, "clock", 100), 199.0f);
    rig.reactivate();
    rig.run(100);
    EXPECT_EQ(rig.buffer("clock")[0], 0.0f);
    EXPECT_EQ(rig.buffer("calls")[0], 1.0f);
    EXPECT_EQ(last(rig, "level_seen", 100), 0.4f);
    EXPECT_EQ(last(rig, "level_clock", 100), 0.0f);
}

// ---- Damaged bundles: refused at instantiation, never a crash -----------------------------------

TEST(Lv2Bundles, ABundleWithoutItsOneModuleIsRefused) {
    namespace fs = std::filesystem;
    // The intact bundle is only a source here; each case damages its own copy.
    const fs::path probe = fs::path(SE_LV2_TEST_BUNDLES) / "se_lv2_probe.lv2";
    const fs::path panner = fs::path(SE_PLUGIN_DIR) / "panner2.so";
    struct Case {
        const char* what;
        // Replacing is removing plus adding, so that case still has exactly one module in the
        // bundle, just the wrong one.
        bool removeModule, addModule, replaceModule;
    } cases[] = {{"no module", true, false, false}, {"two modules", false, true, false}, {"another module than the TTL's", false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The process id and the index of the case keep test processes running side by side out of
        // each other's directories.
        const fs::path root = fs::temp_directory_path() / ("se_lv2_damaged_" + std::to_string(::getpid()) + "_" + std::to_string(&c - cases));
        // Clears anything left under the same name, so the copy starts from an empty directory.
        fs::remove_all(root);
        fs::create_directories(root);
        const fs::path bundle = root / "se_lv2_probe.lv2";
        fs::copy(probe, bundle, fs::copy_options::recursive);
        if (c.removeModule || c.replaceModule) fs::remove(bundle / "se_lv2_probe.so");
        if (c.addModule || c.replaceModule) fs::copy_file(panner, bundle / "panner2.so");
        {
            // A world of its own, because the shared one holds the intact probe under the same
            // URI. The enclosing block destroys it before the directory is deleted.
            lv2test::World damaged({root.string()});
            const LilvPlugin* plugin = damaged.plugin(kProbe);
            ASSERT_NE(plugin, nullptr);  // the TTL is intact
            LilvInstance* instance = lilv_plugin_instantiate(plugin, 44100.0, nullptr);
            // Not fatal, so that a wrongly created instance is still freed and the directory still
            // removed.
            EXPECT_EQ(instance, nullptr);
            if (instance) lilv_instance_free(instance);
        }
        fs::remove_all(root);
    }
}

// ---- Splits: however a host cuts its buffer, the same samples ----------------------------------

struct SplitCase {
    const char* uri;
    // Port symbols and the values set on both rigs before the first run.
    std::vector<std::pair<const char*, float>> controls;
    const char* input;   // audio input filled with noise, or null
    const char* output;
    double tolerance;    // the panner is exactly split-invariant; the others carry state in floats
};

// Two rigs get the same controls and input. One processes everything in a single run, the other in
// random lengths over the same buffers, and then the outputs are compared frame by frame.
TEST(Lv2Splits, RandomRunLengthsGiveTheSameSamplesAsOneRun) {
    // A tolerance of 0.0 makes ASSERT_NEAR demand equal samples.
    const SplitCase cases[] = {
        {kPanner, {{"pan____5", 2.0f}, {"pan_mode", 3.0f}, {"volume_mode", 1.0f}}, "audio_in", "left", 0.0},
        {kFilter, {{"active", 1.0f}, {"cascade", 3.0f}, {"res_0_10v", 4.0f}, {"filter_choice", 2.0f}}, "audio_in", "out", 1e-6},
        {kOscillator, {{"active", 1.0f}, {"waveform_a", 1.0f}, {"pitch", 6.3f}, {"wave_mode", 1.0f}, {"waveform_b", 5.0f}}, nullptr, "wave_out", 1e-6},
    };
    const uint32_t frames = 20000;
    for (const SplitCase& c : cases) {
        // Without a host limit the short runs are drawn from 1 to 5000 frames, otherwise from 1 to
        // 256, so both the wrapper's own cutting and the host's come into play.
        for (int32_t maxBlock : {0, 256}) {
            for (unsigned seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(c.uri) + " maxBlock " + std::to_string(maxBlock) + " seed " + std::to_string(seed));
                // One generator supplies the noise and then the run lengths, so the seed in the
                // trace is enough to repeat a failing case.
                std::mt19937 random(seed);
                std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
                std::vector<float> input(frames);
                for (float& x : input) x = noise(random);
                lv2test::Rig whole(world(), c.uri, 44100.0, frames, maxBlock), split(world(), c.uri, 44100.0, frames, maxBlock);
                ASSERT_TRUE(whole.ok() && split.ok());
                for (auto& control : c.controls) whole.control(control.first) = split.control(control.first) = control.second;
                // The oscillator has no audio input, so its null entry skips this.
                if (c.input) whole.buffer(c.input) = split.buffer(c.input) = input;
                whole.run(frames);
                std::uniform_int_distribution<uint32_t> length(1, maxBlock > 0 ? static_cast<uint32_t>(maxBlock) : 5000);
                for (uint32_t done = 0; done < frames;) {
                    // Cuts the last run to end exactly at frame 20000.
                    const uint32_t n = std::min(frames - done, length(random));
                    // Runs the next n frames at offset done, so the split rig's output lines up
                    // with the whole one's index by index.
                    split.runAt(done, n);
                    done += n;
                }
                for (uint32_t i = 0; i < frames; ++i)
                    ASSERT_NEAR(whole.buffer(c.output)[i], split.buffer(c.output)[i], c.tolerance) << i;
            }
        }
    }
}

}  // namespace
