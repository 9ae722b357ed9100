// The filter's description, pins, routine selection and the statuses it reports.
#include <gtest/gtest.h>

#include <sstream>

#include "FilterHost.h"

using namespace filtertest;

namespace {

// Empty lines inside the text are kept as empty strings, but a final newline adds none: "a\n\nb\n"
// gives "a", "" and "b". The about text can therefore be checked by line position.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line, '\n')) result.push_back(line);
    return result;
}

TEST(FilterDescription, ModuleInfo) {
    sehost::ModuleInfo info;
    std::string error;
    ASSERT_TRUE(filterLibrary()->readInfo(&info, &error)) << error;
    EXPECT_EQ(info.name, "ZW_SVar_Filter_Cascade");
    EXPECT_EQ(info.id, "State_Variable_Cascading_Filter_Choice_ZW2005");
    EXPECT_EQ(info.interfaceNumber, 2230);

    const std::vector<std::string> about = lines(info.about);
    // This is an ASSERT because the checks below index up to about[18], which needs 19 lines.
    ASSERT_GE(about.size(), 19u);
    // A null entry is skipped by the loop; the second line is checked by its prefix alone further
    // down. The 18 entries cover about[0] to about[17].
    const char* expected[] = {
        "State Variable Cascading Filter with Filter Choice output",
        nullptr,
        "",
        "State Variable filter operating within the Stable band 1/3 Nyquist (1/6 Sample Rate approx)",
        "Extended Cutoff response can be achieved by manipulating Cutoff and Res above the stable band",
        "",
        "Features:",
        "User Choice of:- Lpf, Hpf, Bpf, Notch, Peak A, Peak B, Bypass and Off modes",
        "Cutoff: Direct Coefficient value Stable band 0->10v = 0->1/3 Nyquist (1/6 Sample Rate approx)",
        "   *See example se1 for V/Khz and V/Oct cutoff control",
        "Resonance: Stable band 0->10v",
        "Cascade: Filter can be cascaded up to 8 times (i.e in series)",
        "   *Extremely loud signals can be caused with high cascading Esp with Resonance",
        "Res Balancing:",
        "   Manual:- Direct User control *Can cause loud signals with Cascading",
        "   Auto:- Balances the Resonance response according to the Cascade setting",
        "Active On/Off switch (for Auto control etc)",
        "",
    };
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i)
        if (expected[i]) {
            EXPECT_EQ(about[i], expected[i]) << "about line " << i + 1;
        }
    // With a start position of 0, rfind can match only at the beginning of the string, so this is
    // a prefix test that does not depend on the rest of the line.
    EXPECT_EQ(about[1].rfind("Ver:1.0", 0), 0u) << about[1];
    EXPECT_FALSE(about[18].empty()) << "usage terms after the empty line";
}

TEST(FilterDescription, PinTable) {
    struct Row {
        const char* name;
        int32_t direction;
        int32_t datatype;
        const char* defaultValue;  // null: none
        const char* list;          // null: none
    };
    // Rows stand in pin index order, the order of the Pin enum, because the loop compares row i
    // with description i.
    const Row rows[] = {
        {"Audio_in", DR_IN, DT_FSAMPLE, "0", nullptr},
        {"Cutoff (0-10v coeff)", DR_IN, DT_FSAMPLE, "5.00", nullptr},
        {"Res 0-10v", DR_IN, DT_FSAMPLE, "0.00", nullptr},
        {"Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
        {"Filter Choice", DR_IN, DT_LIST, "0", "Lpf,Hpf,Bpf,Notch,Peak A,Peak B,Bypass,Off"},
        {"Cascade", DR_IN, DT_LIST, "0", "1,2,3,4,5,6,7,8"},
        {"Active", DR_IN, DT_LIST, "0", "OFF,ON"},
        {"Res Balancing", DR_IN, DT_LIST, "1", "Manual,Auto"},
    };
    FilterHost f;
    const auto& d = f.host().descriptions();
    // A fatal check, since the loop reads eight descriptions without testing the size again.
    ASSERT_EQ(d.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(d[i].name, rows[i].name);
        EXPECT_EQ(d[i].direction, rows[i].direction);
        EXPECT_EQ(d[i].datatype, rows[i].datatype);
        // Whether a text exists is compared first and the text itself only when the row has one,
        // so a null pointer is never compared with a string.
        EXPECT_EQ(d[i].hasDefault, rows[i].defaultValue != nullptr);
        if (rows[i].defaultValue) {
            EXPECT_EQ(d[i].defaultValue, rows[i].defaultValue);
        }
        EXPECT_EQ(d[i].hasListOrRange, rows[i].list != nullptr);
        if (rows[i].list) {
            EXPECT_EQ(d[i].listOrRange, rows[i].list);
        }
        EXPECT_EQ(d[i].flags, 0u);
        EXPECT_NE(d[i].variable, nullptr);
    }
    SEPinProperties past;
    std::memset(&past, 0, sizeof past);
    // The last pin is BALANCE, 7, so 8 is the first index past the end, where the request must
    // answer 0.
    EXPECT_EQ(f.host().dispatch(MO_DESCRIBE_PIN, 8, 0, &past), 0);
}

// The selection tests recognise a routine by its address alone. If two of these nine entries were
// equal, a test could pass with the wrong routine installed, so all 36 pairs are compared.
TEST(FilterSelection, RoutinesAreDistinct) {
    const Routines& r = routines();
    std::vector<SEProcessEntry> all(r.filter, r.filter + 6);
    all.push_back(r.bypass);
    all.push_back(r.silence);
    all.push_back(r.settled);
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]) << i << " vs " << j;
}

// Open installs the low-pass routine; the default Active "OFF" then silences the filter.
TEST(FilterSelection, OpenAndDefaults) {
    FilterHost f;
    // No status has been sent yet, so this is the routine installed by open itself.
    EXPECT_EQ(f.routine(), routines().filter[LPF]);
    // Drops whatever was reported during open, so that the loop below judges only the reports
    // caused by the initial statuses.
    f.host().statusReports().clear();
    f.host().sendInitialStatuses();
    EXPECT_EQ(f.routine(), routines().silence);
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(f.host().statusReports().empty());
    for (const auto& report : f.host().statusReports()) {
        EXPECT_EQ(report.pin, OUT);
        EXPECT_EQ(report.status, PS_CHANGED_ONCE);
    }

    // Active ON with the other defaults: one low-pass stage, cutoff 0.5, k = 1.
    f.host().setList(ACTIVE, 1);
    EXPECT_EQ(f.routine(), routines().filter[LPF]);
    EXPECT_EQ(f.host().pins()[OUT].outputStatus, PS_STREAMING);
    const std::vector<float> signal = noise(256, 3);
    const std::vector<float> got = f.render(signal);
    ReferenceFilter ref;
    std::vector<float> want(signal.size());
    const std::vector<float> cutoff(64, 0.5f), res(64, 0.0f);
    // The reference is called once per 64 samples, four times in all, just as render calls the
    // filter. The lengths must match for equal bits, because each call takes its damping from the
    // first Res sample and rounds the stage memory to float at its end.
    for (size_t b = 0; b < signal.size(); b += 64) ref.call(&signal[b], cutoff.data(), res.data(), &want[b], 64, 1, LPF, 1.0f, false);
    EXPECT_EQ(firstDifference(got, want), -1);
}

// With Active ON every status change re-selects by Filter Choice; Out's status is sent before the
// routine for the filter modes and Bypass, after it for "Off".
TEST(FilterSelection, ByFilterChoice) {
    struct Case {
        int16_t choice;
        // A pointer to member names a field of Routines without needing its value when the table
        // is built; the address is looked up in the loop. Where it is set, tap is not used.
        SEProcessEntry Routines::*single;  // or null: one of the filter routines
        int tap;
        int32_t status;
    };
    const Case cases[] = {
        {C_LPF, nullptr, LPF, PS_STREAMING},      {C_HPF, nullptr, HPF, PS_STREAMING},
        {C_BPF, nullptr, BPF, PS_STREAMING},      {C_NOTCH, nullptr, NOTCH, PS_STREAMING},
        {C_PEAK_A, nullptr, PEAK_A, PS_STREAMING}, {C_PEAK_B, nullptr, PEAK_B, PS_STREAMING},
        {C_BYPASS, &Routines::bypass, 0, PS_STREAMING}, {C_OFF, &Routines::silence, 0, PS_CHANGED_ONCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        FilterHost f;
        // Starts from a different choice than the one under test, so that the change really swaps
        // the routine. Installing the same routine again would send no HC_PROCESS_CHANGED and the
        // order check would fail.
        f.on(c.choice == C_LPF ? C_HPF : C_LPF);
        f.host().clearCalls();
        f.host().statusReports().clear();
        f.host().setList(CHOICE, c.choice);
        const SEProcessEntry want = c.single ? routines().*c.single : routines().filter[c.tap];
        EXPECT_EQ(f.routine(), want);
        // Order of the host calls: status and routine change.
        std::vector<int32_t> order;
        // Other host calls, such as reading the sample clock, are left out. Comparing the whole
        // list also shows that each of the two calls was made exactly once.
        for (const auto& call : f.host().calls())
            if (call.opcode == HC_PIN_STATUS || call.opcode == HC_PROCESS_CHANGED) order.push_back(call.opcode);
        const std::vector<int32_t> expected = c.choice == C_OFF
                                                  ? std::vector<int32_t>{HC_PROCESS_CHANGED, HC_PIN_STATUS}
                                                  : std::vector<int32_t>{HC_PIN_STATUS, HC_PROCESS_CHANGED};
        EXPECT_EQ(order, expected);
        ASSERT_EQ(f.host().statusReports().size(), 1u);
        EXPECT_EQ(f.host().statusReports()[0].status, c.status);
        // Nothing is processed between the change and this check, so the host's clock still stands
        // where it was when the status was sent.
        EXPECT_EQ(f.host().statusReports()[0].clock, f.host().clock());

        // Any later status change with Active ON sends the status again but installs nothing new.
        f.host().clearCalls();
        // Res does not affect which routine is chosen, so the selection runs again and arrives at
        // the installed one.
        f.host().setStatus(RES, PS_CHANGED_ONCE);
        EXPECT_EQ(f.host().countCalls(HC_PIN_STATUS), 1);
        EXPECT_EQ(f.host().countCalls(HC_PROCESS_CHANGED), 0);
    }
}

// With Active OFF, changes of the other pins install nothing and report nothing.
TEST(FilterSelection, ActiveOffIgnoresOtherPins) {
    FilterHost f;
    // High-pass is chosen first so that the band-pass set while Active is OFF differs from it; the
    // last check would otherwise not show which of the two was picked up.
    f.on(C_HPF);
    f.host().setList(ACTIVE, 0);
    EXPECT_EQ(f.routine(), routines().silence);
    EXPECT_EQ(f.host().pins()[OUT].outputStatus, PS_CHANGED_ONCE);
    // Clears the calls made by switching off, which did install silence and send a status, so the
    // zero counts below cover only the changes that follow.
    f.host().clearCalls();
    f.host().setList(CHOICE, C_BPF);
    f.host().setList(CASCADE, 4);
    f.host().setStatus(IN, PS_STREAMING);
    f.host().setStatus(CUTOFF, PS_STREAMING);
    EXPECT_EQ(f.routine(), routines().silence);
    EXPECT_EQ(f.host().countCalls(HC_PIN_STATUS), 0);
    EXPECT_EQ(f.host().countCalls(HC_PROCESS_CHANGED), 0);
    // Switching on picks up the Filter Choice set meanwhile.
    f.host().setList(ACTIVE, 1);
    EXPECT_EQ(f.routine(), routines().filter[BPF]);
}

// A Filter Choice outside the list still reports Out streaming but leaves the routine in force.
TEST(FilterSelection, FilterChoiceOutsideListInstallsNothing) {
    // The first index past the list, a negative one and one far outside.
    for (int16_t bad : {int16_t(8), int16_t(-1), int16_t(1000)}) {
        SCOPED_TRACE(bad);
        FilterHost f;
        // Notch is not the routine that open installs, so a fall back to low-pass would be
        // noticed.
        f.on(C_NOTCH);
        f.host().clearCalls();
        f.host().setList(CHOICE, bad);
        EXPECT_EQ(f.routine(), routines().filter[NOTCH]);
        EXPECT_EQ(f.host().countCalls(HC_PROCESS_CHANGED), 0);
        EXPECT_EQ(f.host().pins()[OUT].outputStatus, PS_STREAMING);
        // The block also lets the destructor check that rendering in this state left the guard
        // samples intact and raised no host errors.
        f.host().process(0, f.block());  // still renders
    }
}

}  // namespace
