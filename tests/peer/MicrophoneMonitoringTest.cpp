/*
 * Tests how the native peer follows microphones during a call. Each test advances the scheduler by
 * multiples of NativePeer::kMicrophonePoll, then checks two things: the calls the fake audio
 * device module records, and the MenuReport values the peer's observer callback sends. The fixture
 * registers three inputs with the first as the default. connectRecording sets the preferred input,
 * connects, lets one poll see the recording and clears the module's call log, so each test counts
 * only the calls made by later polls. Two parameterized suites run one scenario against several
 * ways a switch can fail or a pick can become unusable.
 */
#include "peer/NativePeerFixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;
using audio::AudioDeviceRef;

// What the peer last told the microphone menu.
struct MenuReport {
    // Empty when the peer follows the default input; PrintTo shows that as "(default)".
    std::optional<std::string> selected;
    bool failed = false;

    friend bool operator==(const MenuReport&, const MenuReport&) = default;
};

// googletest finds this overload by argument-dependent lookup and uses it to print reports in
// failed EXPECT_EQ messages.
void PrintTo(const MenuReport& report, std::ostream* os) {
    *os << "{" << report.selected.value_or("(default)") << (report.failed ? ", failed}" : "}");
}

// Three inputs; the module follows the default by taking the first.
class MicrophoneMonitoringTest : public NativePeerTest {
  protected:
    // The identity's names desk, usb and headset pair with module input ids "1", "2" and "3". The
    // tests pass these names to selectMicrophone and compare them with reports.
    MicrophoneMonitoringTest() {
        identity_->add(AudioDeviceRef::source(1), "desk");
        identity_->add(AudioDeviceRef::source(2), "usb");
        identity_->add(AudioDeviceRef::source(3), "headset");
        // The default is source 1, which is also the module's first input, so at the start
        // following the default and taking the first input agree.
        identity_->defaultInput = 1;
        module().inputs = {{"1", "Desk", true}, {"2", "USB", false}, {"3", "Headset", false}};
    }

    // factory_ is a member initializer, so it is set before this constructor body calls module().
    audio::testing::FakeAudioDeviceModule& module() { return *factory_->module; }

    // Connects with `preferred` chosen, the call up and the module recording on its input.
    void connectRecording(std::optional<std::string> preferred) {
        // The first callback argument is ignored. Each report is appended, so reports_.back() is
        // always the latest one.
        peer_->observeMicrophones(std::move(preferred), [this](auto, auto selected, bool failed) {
            reports_.push_back({std::move(selected), failed});
        });
        connectReady(factory_);
        // Starts recording on whatever input the module holds after connecting, so the poll below
        // finds a live recording.
        module().recordOn(module().currentInputDevice()->deviceID);
        scheduler_.advance(NativePeer::kMicrophonePoll);  // sees the module recording
        // Without this clear, the calls made while connecting would count against each test's
        // expectations.
        module().calls.clear();
    }

    std::shared_ptr<FakeRtcFactory> factory_ = stack_->prepare();
    std::vector<MenuReport> reports_;
};

TEST_F(MicrophoneMonitoringTest, ANewDefaultInputIsFollowedAtTheNextPollWhenNoneIsChosen) {
    connectRecording(std::nullopt);
    identity_->defaultInput = 2;
    // One millisecond short of the poll interval, the peer must not have touched the module.
    scheduler_.advance(NativePeer::kMicrophonePoll - 1ms);
    EXPECT_TRUE(module().calls.empty());
    scheduler_.advance(1ms);
    // A switch is expected to stop recording before it changes the device and to start recording
    // again only after init.
    EXPECT_EQ(module().calls, (std::vector<std::string>{"stop", "set default", "init", "start"}));
    EXPECT_TRUE(module().recording) << "recording restarted";
    EXPECT_EQ(reports_.back(), (MenuReport{std::nullopt, false}));

    module().calls.clear();
    // Three more polls with the same default must cause no further switch.
    scheduler_.advance(3 * NativePeer::kMicrophonePoll);
    EXPECT_TRUE(module().calls.empty()) << "the same default is not switched to again";
}

// chosen goes to connectRecording. fail runs after every input has been made to refuse init, so
// the switch it triggers cannot succeed.
struct FailedSwitchCase {
    const char* name;
    std::optional<std::string> chosen;
    // Makes the switch fail while every input refuses to start.
    void (*fail)(MicrophoneMonitoringTest&, NativePeer&, audio::testing::FakeDeviceIdentity&);
};

void PrintTo(const FailedSwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedSwitch : public MicrophoneMonitoringTest,
                     public ::testing::WithParamInterface<FailedSwitchCase> {};

const FailedSwitchCase failedSwitchCases[] = {
    {"OfTheDefaultInput", std::nullopt,
     [](MicrophoneMonitoringTest&, NativePeer&, audio::testing::FakeDeviceIdentity& identity) {
         // No input is chosen, so a new default is what triggers the failing switch.
         identity.defaultInput = 2;
     }},
    {"OfTheUsersPick", "desk",
     [](MicrophoneMonitoringTest&, NativePeer& peer, audio::testing::FakeDeviceIdentity&) {
         // A user's pick that fails reports false at once; the later polls then retry it.
         EXPECT_FALSE(peer.selectMicrophone("usb"));
     }},
};

// Each of three polls must make at least one more module call and keep reporting a failure. Once
// init works again, one poll is expected to recover, with both rows ending with no chosen input
// and no failure.
TEST_P(FailedSwitch, IsTriedAgainAtEveryPollUntilOneSucceeds) {
    connectRecording(GetParam().chosen);
    module().initFailsOn = {"1", "2", "3"};
    GetParam().fail(*this, *peer_, *identity_);
    for (int poll = 0; poll < 3; ++poll) {
        const auto callsBefore = module().calls.size();
        scheduler_.advance(NativePeer::kMicrophonePoll);
        EXPECT_GT(module().calls.size(), callsBefore) << "poll " << poll;
        EXPECT_TRUE(reports_.back().failed) << "poll " << poll;
    }

    module().initFailsOn.clear();
    scheduler_.advance(NativePeer::kMicrophonePoll);
    EXPECT_EQ(reports_.back(), (MenuReport{std::nullopt, false}));
    EXPECT_TRUE(module().recording);
    module().calls.clear();
    scheduler_.advance(3 * NativePeer::kMicrophonePoll);
    EXPECT_TRUE(module().calls.empty()) << "no more retries once a switch succeeded";
}

// The generator names each instance after its row, for example OfTheDefaultInput.
INSTANTIATE_TEST_SUITE_P(Switches,
                         FailedSwitch,
                         ::testing::ValuesIn(failedSwitchCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MicrophoneMonitoringTest, TheModuleDriftingFromTheChosenInputIsLeftAlone) {
    connectRecording("usb");
    ASSERT_EQ(module().chosen, "2");
    // Only the module's own input changes. The peer is expected to keep its report and not switch
    // back, because neither the list nor the default changed.
    module().chosen = "3";  // the device list and the default stay as they were
    scheduler_.advance(3 * NativePeer::kMicrophonePoll);
    EXPECT_TRUE(module().calls.empty());
    EXPECT_EQ(module().chosen, "3");
    EXPECT_EQ(reports_.back(), (MenuReport{"usb", false}));
}

TEST_F(MicrophoneMonitoringTest, PollsTheServerDoesNotAnswerChangeAndReportNothing) {
    connectRecording("usb");
    const std::size_t reportsBefore = reports_.size();
    // Polls made while the module does not answer must neither switch inputs nor send a report.
    module().answers = false;
    scheduler_.advance(3 * NativePeer::kMicrophonePoll);
    EXPECT_TRUE(module().calls.empty());
    EXPECT_EQ(reports_.size(), reportsBefore);

    module().answers = true;
    scheduler_.advance(NativePeer::kMicrophonePoll);
    EXPECT_TRUE(module().calls.empty()) << "the chosen microphone was never gone";
    EXPECT_EQ(reports_.back(), (MenuReport{"usb", false}));
}

TEST_F(MicrophoneMonitoringTest, AServerThatStopsAnsweringDuringAPollLeavesTheChoiceAlone) {
    connectRecording("usb");
    const std::size_t reportsBefore = reports_.size();
    // The list is read, then the chosen microphone's name cannot be, nor anything after.
    module().answersLeft = 1;
    identity_->find(AudioDeviceRef::source(2))->uid.reset();
    scheduler_.advance(NativePeer::kMicrophonePoll);
    EXPECT_TRUE(module().calls.empty());
    EXPECT_EQ(reports_.size(), reportsBefore);

    // With answering restored and the uid back, the next poll finds usb where it was and keeps it.
    module().answersLeft = -1;
    identity_->find(AudioDeviceRef::source(2))->uid = "usb";
    scheduler_.advance(NativePeer::kMicrophonePoll);
    EXPECT_TRUE(module().calls.empty());
    EXPECT_EQ(reports_.back(), (MenuReport{"usb", false}));
}

struct UnusablePickCase {
    const char* name;
    // spoil runs after headset is recording and before the user picks usb.
    void (*spoil)(audio::testing::FakeAudioDeviceModule&);
};

void PrintTo(const UnusablePickCase& c, std::ostream* os) {
    *os << c.name;
}

class UnusablePick : public MicrophoneMonitoringTest,
                     public ::testing::WithParamInterface<UnusablePickCase> {};

const UnusablePickCase unusablePickCases[] = {
    {"UnpluggedBeforeTheSwitch",
     [](audio::testing::FakeAudioDeviceModule& module) {
         // Index 1 is the USB input ("2"), so the pick refers to an input that is no longer
         // listed.
         module.inputs.erase(module.inputs.begin() + 1);
     }},
    {"ThatDoesNotComeUp",
     [](audio::testing::FakeAudioDeviceModule& module) { module.initFailsOn = {"2"}; }},
};

// The previous input is not the one the module would follow by default: falling back means
// going back to it, not to the default.
TEST_P(UnusablePick, FallsBackToThePreviousMicrophone) {
    // Headset is not the default. If the peer fell back to the default, it would land on "1", so
    // this pick separates the two behaviours.
    connectRecording("headset");
    ASSERT_EQ(module().chosen, "3");
    GetParam().spoil(module());
    // The failed pick must report false, keep the headset report, and leave the module recording
    // on input "3".
    EXPECT_FALSE(peer_->selectMicrophone("usb"));
    EXPECT_EQ(reports_.back(), (MenuReport{"headset", false}));
    ASSERT_TRUE(module().currentInputDevice());
    EXPECT_EQ(module().currentInputDevice()->deviceID, "3");
    EXPECT_TRUE(module().recording);
}

INSTANTIATE_TEST_SUITE_P(Picks,
                         UnusablePick,
                         ::testing::ValuesIn(unusablePickCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace voicedock::peer::testing
