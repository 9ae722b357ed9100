// run() of every bundle is real-time safe: no heap or lock call (counted by the heap and lock
// functions this executable defines for everything it loads) and no system call at all (run in
// a child under a seccomp filter that kills the process on any call but exit). The host changes
// every control, list and optional connection between runs, so the event path is covered too.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include "Hooks.h"
#include "LilvRig.h"

namespace hooks = sehost::tool::hooks;

namespace {

lv2test::World& world() {
    static lv2test::World* w = new lv2test::World({SE_LV2_BUNDLES, SE_LV2_TEST_BUNDLES});
    return *w;
}

const char* kUris[] = {"urn:se-modules:Pan_Lin_Vol_ZW2003", "urn:se-modules:Audio_Osc_A_ZW2006",
                       "urn:se-modules:State_Variable_Cascading_Filter_Choice_ZW2005", "urn:se-modules:SE_LV2_Probe"};

// What the host changes between runs, worked out beforehand so that driving it calls nothing:
// every control goes through minimum, maximum, default, middle and beyond the range; optional
// inputs are disconnected on every third run; run lengths vary.
struct Plan {
    struct Control {
        float* value;
        float choices[5];
    };
    std::vector<Control> controls;
    std::vector<uint32_t> optional;
};

Plan plan(lv2test::Rig& rig) {
    const LilvPlugin* plugin = rig.plugin();
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    Plan p;
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (world().isA(plugin, port, LV2_CORE__ControlPort))
            p.controls.push_back({rig.controlAt(i), {minimum[i], maximum[i], defaults[i], (minimum[i] + maximum[i]) / 2, maximum[i] * 3 + 1}});
        else if (world().isA(plugin, port, LV2_CORE__CVPort))
            p.optional.push_back(i);
    }
    return p;
}

void step(lv2test::Rig& rig, const Plan& p, int k) {
    for (size_t i = 0; i < p.controls.size(); ++i) *p.controls[i].value = p.controls[i].choices[(static_cast<size_t>(k) + i) % 5];
    for (uint32_t port : p.optional) rig.connectIndex(port, k % 3 != 0);
    static const uint32_t lengths[] = {1, 64, 255, 256, 1000, 17};
    rig.run(lengths[k % 6]);
}

TEST(Lv2Realtime, RunMakesNoHeapOrLockCall) {
    ASSERT_TRUE(hooks::available());
    for (const char* uri : kUris) {
        for (int32_t maxBlock : {0, 64}) {
            SCOPED_TRACE(std::string(uri) + " maxBlock " + std::to_string(maxBlock));
            lv2test::Rig rig(world(), uri, 44100.0, 1000, maxBlock);
            ASSERT_TRUE(rig.ok());
            const Plan p = plan(rig);
            hooks::g_counts[hooks::Allocation] = hooks::g_counts[hooks::Lock] = 0;
            hooks::g_active = 1;
            for (int k = 0; k < 60; ++k) step(rig, p, k);
            hooks::g_active = 0;
            EXPECT_EQ(hooks::g_counts[hooks::Allocation], 0);
            EXPECT_EQ(hooks::g_counts[hooks::Lock], 0);
        }
    }
}

// The child enters the filter and only then runs the plug-in; any system call kills it with SIGSYS.
TEST(Lv2Realtime, RunMakesNoSystemCall) {
    for (const char* uri : kUris) {
        SCOPED_TRACE(uri);
        lv2test::Rig rig(world(), uri, 48000.0, 1000, 128);
        ASSERT_TRUE(rig.ok());
        const Plan p = plan(rig);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            };
            sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(3);
            if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) _exit(4);
            for (int k = 0; k < 60; ++k) step(rig, p, k);
            syscall(SYS_exit_group, 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) + " (SIGSYS: a system call)"
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace
