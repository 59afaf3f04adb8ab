/*
 * Tests VoiceMicrophoneRouting against two fakes: a FakeDeviceIdentity that maps source and sink
 * numbers to UIDs and holds a system default input, and a FakeAudioDeviceModule holding the input
 * list, the chosen input, a recording state and a log of the calls made to it. devices() is
 * checked for which module entries it keeps and how it orders them, and defaultDeviceID() for
 * where the default comes from. select() is driven through a table of cases, each arranging the
 * fakes and then comparing the result, the exact call sequence, the input left chosen and whether
 * recording ends up running.
 */
#include "audio/VoiceMicrophoneRouting.h"

#include "audio/FakeAudioDevices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <unicode/locid.h>

#include <functional>

namespace voicedock::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Result = VoiceMicrophoneRouting::Result;
using testing::FakeAudioDeviceModule;
using testing::FakeDeviceIdentity;

// Shared fixture: sources 2, 5 and 7 with UIDs "uid-a", "uid-b" and "uid-c", a sink 9, system
// default input 2, and a module that lists the three sources with 2 flagged as its default.
class RoutingTest : public ::testing::Test {
  protected:
    RoutingTest() {
        identity.add(AudioDeviceRef::source(2), "uid-a");
        identity.add(AudioDeviceRef::source(5), "uid-b");
        identity.add(AudioDeviceRef::source(7), "uid-c");
        // A sink shares a number with a source: the two never stand for each other.
        identity.add(AudioDeviceRef::sink(9), "uid-sink");
        identity.defaultInput = 2;
        // Each entry is a module id, a name and a default flag; ids are the source numbers written
        // as decimal strings.
        module.inputs = {{"2", "Desk", true}, {"5", "Headset", false}, {"7", "Camera", false}};
    }

    FakeDeviceIdentity identity;
    FakeAudioDeviceModule module;
};

// Of twelve entries only two survive: "+5" and "002" parse to sources 5 and 2 and keep their own
// names. Empty, textual, negative, spaced, double-signed and beyond-32-bit ids are dropped,
// "4294967295" has no UID, "9" names only a sink, and "7" has an empty name.
TEST_F(RoutingTest, DevicesListsOnlyInputsWithADeviceNumberAUIDAndAName) {
    const std::vector<AudioInputDevice> inputs = {
        {"", "Empty id", false},          {"abc", "Text id", false},
        {"-2", "Negative", false},        {"4294967298", "Over 32 bits", false},
        {" 2", "Leading space", false},   {"2 ", "Trailing space", false},
        {"++5", "Two plus signs", false}, {"4294967295", "No UID", false},
        {"9", "A sink's number", false},  {"7", "", false},
        {"+5", "Plus sign", false},       {"002", "Leading zeros", false},
    };
    // Each kept device carries the identity's UID rather than the module id, and the two come out
    // ordered by name.
    EXPECT_THAT(VoiceMicrophoneRouting::devices(inputs, identity),
                ElementsAre(MicrophoneDevice{"uid-a", "Leading zeros"},
                            MicrophoneDevice{"uid-b", "Plus sign"}));
}

struct SortCase {
    std::vector<std::pair<std::string, std::string>> inputs;  // device id, name
    std::vector<std::string> expectedUIDs;
};

// Numbers inside names compare by value, so "mic 1" < "Mic 2" < "Mic 10", and case is ignored;
// names that differ only in case keep the module's order, as the two "usb mic" cases show with the
// order swapped.
TEST_F(RoutingTest, DevicesSortLikeAFileBrowserAndKeepTheModuleOrderForEqualNames) {
    const std::vector<SortCase> cases = {
        {{{"2", "Mic 10"}, {"5", "Mic 2"}, {"7", "mic 1"}}, {"uid-c", "uid-b", "uid-a"}},
        {{{"2", "usb mic"}, {"5", "USB Mic"}}, {"uid-a", "uid-b"}},
        {{{"5", "USB Mic"}, {"2", "usb mic"}}, {"uid-b", "uid-a"}},
        {{{"7", "Zeta"}, {"5", "alpha"}, {"2", "Beta 3"}}, {"uid-b", "uid-a", "uid-c"}},
    };
    for (const auto& sortCase : cases) {
        std::vector<AudioInputDevice> inputs;
        for (const auto& [id, name] : sortCase.inputs) {
            inputs.push_back({id, name, false});
        }
        std::vector<std::string> uids;
        // Only UIDs are compared, so each case checks the order and which entries were kept, not
        // the names.
        for (const auto& device : VoiceMicrophoneRouting::devices(inputs, identity)) {
            uids.push_back(device.id);
        }
        EXPECT_EQ(uids, sortCase.expectedUIDs) << "first name: " << sortCase.inputs[0].second;
    }
}

// Sorting follows the process's ICU default locale; each case sets its own and puts it back.
class ScopedDefaultLocale {
  public:
    explicit ScopedDefaultLocale(const char* name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedDefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

  private:
    icu::Locale saved_;
};

// Registers each name under a fresh source number from 100 upwards with UID "uid-<number>", so a
// list of any length can be sorted apart from the fixture's devices, and returns the names in the
// order devices() gives them.
std::vector<std::string> sortedNames(const std::vector<std::string>& names,
                                     FakeDeviceIdentity& identity) {
    std::vector<AudioInputDevice> inputs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string id = std::to_string(100 + i);
        identity.add(AudioDeviceRef::source(static_cast<std::uint32_t>(100 + i)), "uid-" + id);
        inputs.push_back({id, names[i], false});
    }
    std::vector<std::string> sorted;
    for (const auto& device : VoiceMicrophoneRouting::devices(inputs, identity)) {
        sorted.push_back(device.name);
    }
    return sorted;
}

// Even in en_US_POSIX case does not decide the order, and "USB Mic" and "usb mic" keep their input
// order; German sorts Ä right after A, Swedish after Z.
TEST_F(RoutingTest, DevicesSortInTheCurrentLocaleAndIgnoreCaseEvenInTheCLocale) {
    {
        const ScopedDefaultLocale locale("en_US_POSIX");
        EXPECT_THAT(sortedNames({"zeta", "USB Mic", "alpha", "usb mic", "Beta"}, identity),
                    ElementsAre("alpha", "Beta", "USB Mic", "usb mic", "zeta"));
    }
    {
        const ScopedDefaultLocale locale("de_DE");
        EXPECT_THAT(sortedNames({"Zeta", "\u00c4pfel", "Apfel"}, identity),
                    ElementsAre("Apfel", "\u00c4pfel", "Zeta"));
    }
    {
        const ScopedDefaultLocale locale("sv_SE");
        EXPECT_THAT(sortedNames({"Zeta", "\u00c4pfel", "Apfel"}, identity),
                    ElementsAre("Apfel", "Zeta", "\u00c4pfel"));
    }
}

// An empty list gives nothing, and a first entry without the default flag gives its own id even
// when a later entry is flagged.
TEST_F(RoutingTest, DefaultDeviceIDComesFromTheFirstEntryOrTheSystemDefault) {
    EXPECT_EQ(VoiceMicrophoneRouting::defaultDeviceID({}, identity), std::nullopt);
    EXPECT_EQ(VoiceMicrophoneRouting::defaultDeviceID({{"5", "Headset", false}, {"2", "D", true}},
                                                      identity),
              "5")
        << "a first entry without the default flag is the module's default";

    const std::vector<AudioInputDevice> flagged = {{"2", "Desk", true}, {"5", "Headset", false}};
    // A flagged first entry yields the system default input as a decimal string, so "7" here
    // although the list holds only 2 and 5; with no system default the result is nullopt.
    identity.defaultInput = 7;
    EXPECT_EQ(VoiceMicrophoneRouting::defaultDeviceID(flagged, identity), "7")
        << "a flagged first entry defers to the system's default input";
    identity.defaultInput.reset();
    EXPECT_EQ(VoiceMicrophoneRouting::defaultDeviceID(flagged, identity), std::nullopt);
}

// With no inputs every pairing of id and previous, absent ones included, is unavailable, and
// select must leave the module untouched, as the empty call log shows.
TEST_F(RoutingTest, AnEmptyInputListMakesEverySelectionUnavailable) {
    module.inputs.clear();
    EXPECT_THAT(VoiceMicrophoneRouting::devices(module.inputDevices().value(), identity),
                IsEmpty());
    // The three pairs cover a target with a previous, neither given, and a target without a
    // previous.
    for (const auto& [id, previous] :
         std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {"uid-a", "uid-b"}, {std::nullopt, std::nullopt}, {"uid-a", std::nullopt}}) {
        EXPECT_EQ(VoiceMicrophoneRouting::select(id, previous, true, module, identity),
                  Result::unavailable);
    }
    EXPECT_THAT(module.calls, IsEmpty());
}

// One row of the select table. id and previous are UIDs, where an absent id means the system
// default and an absent previous means none was chosen; calls is the exact module call log
// expected.
struct SelectCase {
    const char* name;
    std::function<void(FakeAudioDeviceModule&, FakeDeviceIdentity&)> arrange;
    std::optional<std::string> id;
    std::optional<std::string> previous;
    bool resumeRecording;
    Result expected;
    std::vector<std::string> calls;
    std::optional<std::string> endsOn;  // the module's current input afterwards
    bool endsRecording;
};

// Names the parameter by its case name in failure output instead of a dump of its bytes.
void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectTest : public RoutingTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTest, FollowsTheSwitchAndFallbackOrder) {
    const SelectCase& c = GetParam();
    // Each case arranges the fakes on top of the fixture before the single select call.
    c.arrange(module, identity);
    EXPECT_EQ(VoiceMicrophoneRouting::select(c.id, c.previous, c.resumeRecording, module, identity),
              c.expected);
    EXPECT_EQ(module.calls, c.calls);
    const auto current = module.currentInputDevice();
    // A module with no chosen input compares as nullopt, so a case expecting that leaves endsOn
    // empty.
    EXPECT_EQ(current ? std::optional(current->deviceID) : std::nullopt, c.endsOn);
    EXPECT_EQ(module.isRecording(), c.endsRecording);
}

void idle(FakeAudioDeviceModule&, FakeDeviceIdentity&) {}
// Leaves source 2 ("uid-a") chosen, initialised and recording, the usual starting point of the
// cases below.
void recordingOnA(FakeAudioDeviceModule& module, FakeDeviceIdentity&) {
    module.recordOn("2");
}

// In the call log "set N" chooses module id N, "set default" the system default, "init" and
// "start" begin recording and "stop" ends it. Going back to the previous input repeats set, init
// and start; only a target that started is stopped first. A switch that works gives selected,
// working recovery restored, and unavailable when recovery fails too. For example, init failing on
// 5 gives stop, set 5, init, then set 2, init, start.
const SelectCase selectCases[] = {
    {"StoppedModuleSwitchesWithoutRecording",
     idle,
     "uid-b",
     "uid-a",
     false,
     Result::selected,
     {"set 5"},
     "5",
     false},
    {"RecordingIsStoppedSwitchedAndStartedAgain",
     recordingOnA,
     "uid-b",
     "uid-a",
     false,
     Result::selected,
     {"stop", "set 5", "init", "start"},
     "5",
     true},
    {"ResumeStartsRecordingOnAModuleThatWasNotRecording",
     idle,
     "uid-c",
     std::nullopt,
     true,
     Result::selected,
     {"set 7", "init", "start"},
     "7",
     true},
    {"InitialisedButNotStartedIsInitialisedAgainAndNotStarted",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity&) {
         // Clearing the flag after recordOn leaves 2 initialised but not started, so select
         // initialises the target and does not start it.
         module.recordOn("2");
         module.recording = false;
     },
     "uid-b",
     "uid-a",
     false,
     Result::selected,
     {"stop", "set 5", "init"},
     "5",
     false},
    {"AbsentIdFollowsTheSystemDefault",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity&) { module.recordOn("7"); },
     std::nullopt,
     "uid-c",
     false,
     Result::selected,
     {"stop", "set default", "init", "start"},
     "2",
     true},
    {"StopFailingRestoresWithoutSwitching",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         // A failing stop leaves recording on 2 as it was: no set is tried and the result is
         // restored.
         recordingOnA(module, identity);
         module.stopFails = true;
     },
     "uid-b",
     "uid-a",
     false,
     Result::restored,
     {"stop"},
     "2",
     true},
    {"TargetGoneRestoresWithoutTouchingTheModule",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         recordingOnA(module, identity);
         // Giving source 5 another UID means "uid-b" resolves to nothing, so select restores
         // without any module call.
         identity.find(AudioDeviceRef::source(5))->uid = "uid-b-replugged";
     },
     "uid-b",
     "uid-a",
     false,
     Result::restored,
     {},
     "2",
     true},
    {"TargetNotInTheModuleListRestoresWithoutTouchingTheModule",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         recordingOnA(module, identity);
         // Dropping the last entry removes "7" from the module list although its UID still
         // resolves.
         module.inputs.pop_back();
     },
     "uid-c",
     "uid-a",
     false,
     Result::restored,
     {},
     "2",
     true},
    {"TargetAndPreviousGoneIsUnavailableWithoutTouchingTheModule",
     recordingOnA,
     "uid-gone",
     "uid-gone-too",
     false,
     Result::unavailable,
     {},
     "2",
     true},
    {"InitFailingOnTheTargetRestoresThePreviousRecording",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         recordingOnA(module, identity);
         // Init failing on 5 sends select straight to set 2 with no stop, since nothing was
         // started on 5.
         module.initFailsOn = {"5"};
     },
     "uid-b",
     "uid-a",
     false,
     Result::restored,
     {"stop", "set 5", "init", "set 2", "init", "start"},
     "2",
     true},
    {"TargetThatStartsButDoesNotRecordIsLeftForThePrevious",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         recordingOnA(module, identity);
         // On 5 start succeeds but nothing is recorded, which select handles like a failed start:
         // stop, then back to 2.
         module.silentOn = {"5"};
     },
     "uid-b",
     "uid-a",
     false,
     Result::restored,
     {"stop", "set 5", "init", "start", "stop", "set 2", "init", "start"},
     "2",
     true},
    {"StartFailingOnTheTargetFallsBackToTheDefaultWhenNoPreviousWasChosen",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity&) { module.startFailsOn = {"7"}; },
     "uid-c",
     std::nullopt,
     true,
     Result::restored,
     {"set 7", "init", "start", "stop", "set default", "init", "start"},
     "2",
     true},
    {"SwitchThatDoesNotTakeIsUnavailableWhenThePreviousIsGone",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         // The module ignores set, so the input stays 2 after "set 5"; previous "uid-gone" leaves
         // nothing to return to and recording stays stopped.
         recordingOnA(module, identity);
         module.ignoresSet = true;
     },
     "uid-b",
     "uid-gone",
     false,
     Result::unavailable,
     {"stop", "set 5"},
     "2",
     false},
    {"PreviousThatCannotBeInitialisedIsUnavailable",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         recordingOnA(module, identity);
         // Init fails on both, so recording ends stopped with 2 chosen, as the last set left it.
         module.initFailsOn = {"5", "2"};
     },
     "uid-b",
     "uid-a",
     false,
     Result::unavailable,
     {"stop", "set 5", "init", "set 2", "init"},
     "2",
     false},
    {"PreviousThatStartsButDoesNotRecordIsUnavailable",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         recordingOnA(module, identity);
         module.silentOn = {"5", "2"};
     },
     "uid-b",
     "uid-a",
     false,
     Result::unavailable,
     {"stop", "set 5", "init", "start", "stop", "set 2", "init", "start"},
     "2",
     false},
    {"PreviousThatFailsToStartIsUnavailable",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity& identity) {
         recordingOnA(module, identity);
         module.startFailsOn = {"5", "2"};
     },
     "uid-b",
     "uid-a",
     false,
     Result::unavailable,
     {"stop", "set 5", "init", "start", "stop", "set 2", "init", "start"},
     "2",
     false},
    {"SwitchThatDoesNotTakeRestoresThePreviousWithoutInitialising",
     [](FakeAudioDeviceModule& module, FakeDeviceIdentity&) {
         // Chosen but not recording: after the ignored "set 5", "set 2" alone is the restore, with
         // no init because nothing was recording.
         module.chosen = "2";
         module.ignoresSet = true;
     },
     "uid-b",
     "uid-a",
     false,
     Result::restored,
     {"set 5", "set 2"},
     "2",
     false},
};

// The name generator gives instances such as
// Select/SelectTest.FollowsTheSwitchAndFallbackOrder/StopFailingRestoresWithoutSwitching.
INSTANTIATE_TEST_SUITE_P(Select,
                         SelectTest,
                         ::testing::ValuesIn(selectCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace voicedock::audio
