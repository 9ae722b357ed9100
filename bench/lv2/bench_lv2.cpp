// The LV2 wrapper's cost: each plug-in's run(256) through lilv against the same module called
// alone through the host library (process(0, 256) on buffers already filled), same settings, one
// run. Prints the medians and the wrapper's overhead; the target is at most 5% at 256 samples.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Instance.h"
#include "Library.h"

namespace {

constexpr uint32_t kBlock = 256;

struct Case {
    const char* name;
    const char* file;
    const char* uri;
    const char* input;                                    // pin name of the audio input, or null
    std::vector<std::pair<const char*, int16_t>> lists;   // pin name, list value
};
const Case kCases[] = {
    {"panner", "panner2", "urn:se-modules:Pan_Lin_Vol_ZW2003", "Audio_In", {{"Pan_Mode", 1}}},
    {"filter", "svar_filter_cascade", "urn:se-modules:State_Variable_Cascading_Filter_Choice_ZW2005", "Audio_in",
     {{"Active", 1}, {"Cascade", 3}}},
    {"oscillator", "audio_osc_a", "urn:se-modules:Audio_Osc_A_ZW2006", nullptr, {{"Active", 1}, {"Waveform A", 1}}},
};

std::vector<float> noise() {
    std::vector<float> x(kBlock);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (float& v : x) v = d(random);
    return x;
}

// The module alone: the host library's instance, inputs streaming, one process call per block.
// With `copies`, the host also writes each block's input into the pin buffer and reads the
// outputs out of theirs, the least any host does whose buffers are not the module's.
void moduleAlone(benchmark::State& state, const Case& c, bool copies) {
    std::string error;
    auto library = sehost::Library::load(std::string(SE_PLUGIN_DIR) + "/" + c.file + ".so", &error);
    sehost::InstanceOptions options;
    options.blockSize = kBlock;
    options.recordCalls = false;
    sehost::Instance instance(library, options);
    if (!library || !instance.create(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    instance.applyDefaults();
    for (auto& l : c.lists) instance.pins()[static_cast<size_t>(instance.pinByName(l.first))].listValue = l.second;
    instance.open(&error);
    const std::vector<float> in = noise();
    if (c.input) std::copy(in.begin(), in.end(), instance.buffer(instance.pinByName(c.input)));
    for (const sehost::HostPin& pin : instance.pins()) {
        if (!pin.description.isInput()) continue;
        const bool audio = c.input && pin.description.name == c.input;
        if (pin.description.isList()) instance.setList(pin.index, pin.listValue, PS_CHANGED_ONCE);
        else instance.setStatus(pin.index, audio ? PS_STREAMING : PS_CHANGED_ONCE);
    }
    std::vector<float*> outputs;
    for (const sehost::HostPin& pin : instance.pins())
        if (!pin.description.isInput()) outputs.push_back(instance.buffer(pin.index));
    float* inputBuffer = c.input ? instance.buffer(instance.pinByName(c.input)) : nullptr;
    std::vector<std::vector<float>> hostOut(outputs.size(), std::vector<float>(kBlock));
    const size_t bytes = kBlock * sizeof(float);
    uint32_t clock = 0;
    for (auto _ : state) {
        if (copies && inputBuffer) std::memcpy(inputBuffer, in.data(), bytes);
        instance.process(0, static_cast<int32_t>(kBlock));
        if (copies)
            for (size_t k = 0; k < outputs.size(); ++k) std::memcpy(hostOut[k].data(), outputs[k], bytes);
        clock += kBlock;
        instance.setBufferClock(static_cast<int32_t>(clock));
        benchmark::ClobberMemory();
    }
}

// The same through the wrapper, as an LV2 host calls it.
void throughLv2(benchmark::State& state, const Case& c) {
    static LilvWorld* world = [] {
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    LilvNode* uri = lilv_new_uri(world, c.uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    LilvInstance* instance = plugin ? lilv_plugin_instantiate(plugin, 44100.0, nullptr) : nullptr;
    if (instance == nullptr) {
        state.SkipWithError("the bundle is not on LV2_PATH");
        return;
    }
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> controls(ports);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, controls.data());
    std::vector<std::vector<float>> buffers(ports, noise());
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* cvClass = lilv_new_uri(world, LV2_CORE__CVPort);
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        LilvNode* nameNode = lilv_port_get_name(plugin, port);
        const std::string name = lilv_node_as_string(nameNode);
        lilv_node_free(nameNode);
        for (auto& l : c.lists)
            if (name == l.first) controls[i] = static_cast<float>(l.second);
        // An optional CV input left open holds its default, as the module alone has it.
        if (lilv_port_is_a(plugin, port, controlClass)) lilv_instance_connect_port(instance, i, &controls[i]);
        else if (lilv_port_is_a(plugin, port, cvClass)) lilv_instance_connect_port(instance, i, nullptr);
        else lilv_instance_connect_port(instance, i, buffers[i].data());
    }
    lilv_node_free(controlClass);
    lilv_node_free(cvClass);
    lilv_instance_activate(instance);
    for (auto _ : state) lilv_instance_run(instance, kBlock);
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

// Keeps the median of each benchmark's repetitions for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") medians[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("module/") + c.name).c_str(), moduleAlone, c, false)->Repetitions(7)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("hosted/") + c.name).c_str(), moduleAlone, c, true)->Repetitions(7)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("lv2/") + c.name).c_str(), throughLv2, c)->Repetitions(7)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    std::printf("\nLV2 wrapper at %u-sample blocks, medians of 7 (target: at most 5%% over the module through the host library)\n", kBlock);
    std::printf("  %-10s %12s %12s %12s %14s %14s\n", "plug-in", "module ns", "+copies ns", "lv2 ns", "over module", "over +copies");
    for (const Case& c : kCases) {
        const double alone = summary.medians[std::string("module/") + c.name];
        const double hosted = summary.medians[std::string("hosted/") + c.name];
        const double lv2 = summary.medians[std::string("lv2/") + c.name];
        if (alone <= 0 || hosted <= 0 || lv2 <= 0) continue;
        std::printf("  %-10s %12.1f %12.1f %12.1f %13.1f%% %13.1f%%  %s\n", c.name, alone, hosted, lv2, (lv2 / alone - 1.0) * 100.0,
                    (lv2 / hosted - 1.0) * 100.0, lv2 <= hosted * 1.05 ? "ok" : "over target");
    }
    return 0;
}
