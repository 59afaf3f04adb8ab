/*
 * Tests BluetoothDuplexPreparation against a fake device identity, a fake capture-only input
 * factory and a fake log, with a ManualScheduler driving time. startIfNeeded decides from
 * defaults, transports, related devices and UIDs whether input and output are two halves of one
 * Bluetooth headset; if they are, it opens and starts a capture input on the headset.
 * awaitStableRoute then polls every 50 ms until the rates agree for 300 ms, 2 s pass, the route
 * changes, or the job is cancelled. The tests check each decision, each log line, and that the
 * input is released once.
 */
#include "audio/BluetoothDuplexPreparation.h"

#include "async/Job.h"
#include "async/ManualScheduler.h"
#include "audio/FakeAudioDevices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace voicedock::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using RouteWait = BluetoothDuplexPreparation::RouteWait;
using testing::FakeCaptureOnlyInputFactory;
using testing::FakeDeviceIdentity;
using testing::FakeLogChannel;

// A source and a sink are distinct refs even when their numbers match, so the headset mic and
// speaker can both be 4.
constexpr std::uint32_t builtInMic = 1;
constexpr std::uint32_t headsetMic = 4;
constexpr std::uint32_t headsetSpeaker = 4;  // a sink: numbered apart from the sources
constexpr std::uint32_t builtInSpeaker = 2;

// Writes only when the wait ends, so an empty outcome means the wait is still pending.
async::Task<void> awaitRoute(std::shared_ptr<BluetoothDuplexPreparation> preparation,
                             std::optional<RouteWait>* outcome) {
    *outcome = co_await preparation->awaitStableRoute();
}

class PreparationTest : public ::testing::Test {
  protected:
    PreparationTest() {
        identity->add(AudioDeviceRef::source(builtInMic), "builtin-mic");
        identity->add(AudioDeviceRef::source(headsetMic), "bluez_source.headset");
        identity->add(AudioDeviceRef::sink(builtInSpeaker), "builtin-speaker");
        identity->add(AudioDeviceRef::sink(headsetSpeaker), "bluez_sink.headset");
        // The base fixture is a 16 kHz Bluetooth headset whose mic and speaker are the default
        // input and output.
        auto& mic = device(AudioDeviceRef::source(headsetMic));
        mic.transport = AudioTransport::bluetooth;
        mic.rate = 16000;
        auto& speaker = device(AudioDeviceRef::sink(headsetSpeaker));
        speaker.transport = AudioTransport::bluetooth;
        speaker.rate = 16000;
        // One card: each half lists the other.
        mic.related = {{AudioDeviceRef::source(headsetMic), AudioDeviceRef::sink(headsetSpeaker)}};
        speaker.related = mic.related;
        identity->defaultInput = headsetMic;
        identity->defaultOutput = headsetSpeaker;
    }

    // Dereferences without checking; callers pass only refs added in the constructor or in the
    // test itself.
    FakeDeviceIdentity::Device& device(AudioDeviceRef ref) { return *identity->find(ref); }

    std::shared_ptr<BluetoothDuplexPreparation> start(std::optional<std::string> uid = {}) {
        return BluetoothDuplexPreparation::startIfNeeded(uid, services);
    }

    // Starts the wait as a job and runs it until it has nothing due now.
    async::Job wait(std::shared_ptr<BluetoothDuplexPreparation> preparation) {
        async::Job job = async::spawn(scheduler, awaitRoute(std::move(preparation), &outcome));
        scheduler.runUntilIdle();
        return job;
    }

    async::ManualScheduler scheduler;
    std::shared_ptr<FakeDeviceIdentity> identity = std::make_shared<FakeDeviceIdentity>();
    std::shared_ptr<FakeCaptureOnlyInputFactory> inputs =
        std::make_shared<FakeCaptureOnlyInputFactory>();
    std::shared_ptr<FakeLogChannel> log = std::make_shared<FakeLogChannel>();
    // Built from the members above, which are declared earlier and so constructed first.
    BluetoothDuplexPreparation::Services services{scheduler, identity, inputs, log};
    std::optional<RouteWait> outcome;
};

TEST_F(PreparationTest, OneHeadsetAsInputAndOutputIsPreparedOnTheDefaultInput) {
    const auto preparation = start();
    ASSERT_TRUE(preparation);
    EXPECT_TRUE(preparation->running());
    EXPECT_EQ(preparation->inputDevice(), headsetMic);
    EXPECT_EQ(preparation->outputDevice(), headsetSpeaker);
    EXPECT_TRUE(preparation->followsDefaultInput());
    // Exactly one input was started, on the headset mic.
    EXPECT_THAT(inputs->record->startedOn, ElementsAre(headsetMic));
    EXPECT_THAT(log->lines, IsEmpty());
}

struct DecisionCase {
    const char* name;
    std::function<void(PreparationTest&)> arrange;
    bool prepared;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.name;
}

class PreparationDecisionTest : public PreparationTest,
                                public ::testing::WithParamInterface<DecisionCase> {
  public:
    using PreparationTest::device;
    // Gives the case lambdas access to the fixture's protected identity.
    FakeDeviceIdentity& fakeIdentity() { return *identity; }
};

TEST_P(PreparationDecisionTest, PreparesOnlyTheTwoHalvesOfOneBluetoothHeadset) {
    GetParam().arrange(*this);
    const auto preparation = start();
    EXPECT_EQ(preparation != nullptr, GetParam().prepared);
    // One input stays open exactly when a preparation is returned; a refused case opens nothing.
    EXPECT_EQ(inputs->record->open, GetParam().prepared ? 1 : 0);
    EXPECT_THAT(log->lines, IsEmpty()) << "deciding against a preparation is silent";
}

// Cuts the card link so each half lists only itself, forcing the decision back onto the two UIDs.
void splitHeadset(PreparationTest& test, const char* input, const char* output) {
    auto& t = static_cast<PreparationDecisionTest&>(test);
    auto& mic = t.device(AudioDeviceRef::source(headsetMic));
    auto& speaker = t.device(AudioDeviceRef::sink(headsetSpeaker));
    mic.related = std::vector{mic.ref};
    speaker.related = std::vector{speaker.ref};
    mic.uid = input;
    speaker.uid = output;
}

// The lambdas receive the base fixture; the cast holds because every case runs inside a
// PreparationDecisionTest.
PreparationDecisionTest& self(PreparationTest& test) {
    return static_cast<PreparationDecisionTest&>(test);
}

// From the table: a link listed from either side suffices. Without a link, UIDs match only when
// the part before the colon is six non-empty dash-separated groups with the same address, so five
// groups, an empty group or a different last group refuse. A missing UID is accepted only while
// the card link exists. A non-Bluetooth or unreadable transport, or a missing default, refuses.
const DecisionCase decisionCases[] = {
    {"SameCardInBothDirections", [](PreparationTest&) {}, true},
    {"OnlyTheOutputListsTheInput",
     [](PreparationTest& t) {
         auto& mic = self(t).device(AudioDeviceRef::source(headsetMic));
         mic.related = std::vector{mic.ref};
     },
     true},
    {"OnlyTheInputListsTheOutput",
     [](PreparationTest& t) {
         // The speaker lists nothing, but the mic's own list still links the two.
         self(t).device(AudioDeviceRef::sink(headsetSpeaker)).related = std::nullopt;
     },
     true},
    {"SplitUIDsWithOneAddress",
     [](PreparationTest& t) {
         splitHeadset(t, "00-1A-7D-DA-71-13:input", "00-1A-7D-DA-71-13:output");
     },
     true},
    {"SplitUIDsWithDifferentAddresses",
     [](PreparationTest& t) {
         splitHeadset(t, "00-1A-7D-DA-71-13:input", "00-1A-7D-DA-71-14:output");
     },
     false},
    {"SplitUIDsWithFiveGroups",
     [](PreparationTest& t) { splitHeadset(t, "00-1A-7D-DA-71:input", "00-1A-7D-DA-71:output"); },
     false},
    {"SplitUIDsWithAnEmptyGroup",
     [](PreparationTest& t) { splitHeadset(t, "00-1A--DA-71-13:input", "00-1A--DA-71-13:output"); },
     false},
    {"SameCardWithoutAnInputUID",
     [](PreparationTest& t) { self(t).device(AudioDeviceRef::source(headsetMic)).uid.reset(); },
     true},
    {"SameCardWithoutEitherUID",
     [](PreparationTest& t) {
         self(t).device(AudioDeviceRef::source(headsetMic)).uid.reset();
         self(t).device(AudioDeviceRef::sink(headsetSpeaker)).uid.reset();
     },
     true},
    {"UnrelatedDevicesWithoutAnOutputUID",
     [](PreparationTest& t) {
         splitHeadset(t, "00-1A-7D-DA-71-13:input", "00-1A-7D-DA-71-13:output");
         self(t).device(AudioDeviceRef::sink(headsetSpeaker)).uid.reset();
     },
     false},
    {"BuiltInMicrophoneWithBluetoothHeadphones",
     [](PreparationTest& t) { self(t).fakeIdentity().defaultInput = builtInMic; }, false},
    {"BluetoothMicrophoneWithBuiltInSpeakers",
     [](PreparationTest& t) { self(t).fakeIdentity().defaultOutput = builtInSpeaker; }, false},
    {"NoDefaultInput", [](PreparationTest& t) { self(t).fakeIdentity().defaultInput.reset(); },
     false},
    {"NoDefaultOutput", [](PreparationTest& t) { self(t).fakeIdentity().defaultOutput.reset(); },
     false},
    {"InputTransportUnreadable",
     [](PreparationTest& t) {
         self(t).device(AudioDeviceRef::source(headsetMic)).transport.reset();
     },
     false},
    {"OutputTransportUnreadable",
     [](PreparationTest& t) {
         self(t).device(AudioDeviceRef::sink(headsetSpeaker)).transport.reset();
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Decision,
                         PreparationDecisionTest,
                         ::testing::ValuesIn(decisionCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PreparationTest, AChosenMicrophoneIsPreparedWithoutFollowingTheDefault) {
    // The chosen UID names the headset mic, so it is prepared even though the default input is the
    // built-in mic.
    identity->defaultInput = builtInMic;
    const auto preparation = start("bluez_source.headset");
    ASSERT_TRUE(preparation);
    EXPECT_EQ(preparation->inputDevice(), headsetMic);
    EXPECT_FALSE(preparation->followsDefaultInput());
}

TEST_F(PreparationTest, AChosenMicrophoneThatIsGoneFallsBackToTheDefaultInputWithoutFollowingIt) {
    // An unknown UID falls back to the default input, but the preparation still counts as chosen
    // and does not follow that default.
    const auto preparation = start("unplugged-mic");
    ASSERT_TRUE(preparation);
    EXPECT_EQ(preparation->inputDevice(), headsetMic);
    EXPECT_FALSE(preparation->followsDefaultInput());
}

TEST_F(PreparationTest, AChosenBuiltInMicrophoneNeedsNoPreparation) {
    EXPECT_FALSE(start("builtin-mic"));
    // Refused before any input is created.
    EXPECT_EQ(inputs->record->created, 0);
}

TEST_F(PreparationTest, NoInputToOpenGivesNothingAndLogsNothing) {
    // A failure to create an input is silent, unlike a failed start below.
    inputs->record->failCreate = true;
    EXPECT_FALSE(start());
    EXPECT_THAT(log->lines, IsEmpty());
}

TEST_F(PreparationTest, AnInputThatFailsToStartIsClosedAndLogged) {
    inputs->record->failStart = true;
    EXPECT_FALSE(start());
    // A created input that fails to start is closed once and nothing stays open.
    EXPECT_EQ(inputs->record->closes, 1);
    EXPECT_EQ(inputs->record->open, 0);
    EXPECT_THAT(log->lines, ElementsAre("Could not prepare the Bluetooth duplex route"));
}

TEST_F(PreparationTest, CloseReleasesTheInputOnce) {
    const auto preparation = start();
    ASSERT_TRUE(preparation);
    preparation->close();
    // The second close does nothing: closes stays at 1.
    preparation->close();
    EXPECT_FALSE(preparation->running());
    EXPECT_EQ(inputs->record->closes, 1);
    EXPECT_EQ(inputs->record->open, 0);
}

TEST_F(PreparationTest, DroppingAPreparationStillReleasesItsInput) {
    // The returned pointer is discarded at once; its destruction alone must release the input.
    start();
    EXPECT_EQ(inputs->record->open, 0);
}

TEST_F(PreparationTest, AgreeingRatesAreReadyAfterThreeTenthsOfASecond) {
    // The mic stays at 16000, so half a hertz apart still counts as agreeing.
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 16000.5;
    const auto preparation = start();
    ASSERT_TRUE(preparation);
    const int readsBeforeWait = identity->reads;
    const async::Instant begin = scheduler.now();
    const async::Job job = wait(preparation);
    scheduler.advance(250ms);
    EXPECT_FALSE(outcome);
    scheduler.advance(50ms);
    EXPECT_EQ(outcome, RouteWait::ready);
    EXPECT_EQ(scheduler.now() - begin, 300ms);
    EXPECT_THAT(log->lines, ElementsAre("Bluetooth duplex output ready at 16000.500000 Hz"));
    EXPECT_TRUE(preparation->running()) << "the owner releases the route later";
    // Seven polls in 300 ms, one at the start and one every 50 ms; each reads both rates and, in
    // total, three reads including the defaults.
    EXPECT_EQ(identity->rateReads, 2 * 7) << "two rate reads per 50 ms poll";
    EXPECT_EQ(identity->reads - readsBeforeWait, 3 * 7) << "and one read of both defaults";
}

// A German numeric locale for the length of a test, compiled into a private directory.
class GermanNumbers {
  public:
    GermanNumbers() {
        // mkdtemp rewrites the X's in place, so the buffer must be writable.
        char directory[] = "/tmp/voicedock-locale-XXXXXX";
        if (::mkdtemp(directory) == nullptr) {
            return;
        }
        directory_ = directory;
        // Compiles the locale into the private directory; LOCPATH then makes setlocale look there.
        const std::string command =
            "localedef -i de_DE -f UTF-8 " + directory_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        // A non-zero exit still counts as long as the numeric category file was written.
        if (std::system(command.c_str()) != 0 &&
            !std::filesystem::exists(directory_ + "/de_DE.UTF-8/LC_NUMERIC")) {
            return;
        }
        ::setenv("LOCPATH", directory_.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;
    // Restores the C numeric locale and removes the files, even when the constructor stopped part
    // way.
    ~GermanNumbers() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        if (!directory_.empty()) {
            std::filesystem::remove_all(directory_);
        }
    }

    bool active() const { return active_; }

  private:
    std::string directory_;
    bool active_ = false;
};

TEST_F(PreparationTest, TheReadyLineWritesItsRateWithAPointUnderACommaLocale) {
    const GermanNumbers german;
    ASSERT_TRUE(german.active()) << "localedef could not make de_DE.UTF-8";
    char sample[16];
    // Confirms the process now writes a decimal comma.
    std::snprintf(sample, sizeof sample, "%.1f", 1.5);
    ASSERT_STREQ(sample, "1,5") << "the locale is in force";

    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 16000.5;
    const auto preparation = start();
    ASSERT_TRUE(preparation);
    const async::Job job = wait(preparation);
    scheduler.advance(300ms);
    // Still a point, so the line does not depend on the process locale.
    EXPECT_THAT(log->lines, ElementsAre("Bluetooth duplex output ready at 16000.500000 Hz"));
}

TEST_F(PreparationTest, AnOutputRateChangeDuringTheWaitRestartsTheSettleWindow) {
    // Both rates agree at 24 kHz from the start, but the switch to 16 kHz at 200 ms restarts the
    // settle window.
    device(AudioDeviceRef::source(headsetMic)).rate = 24000;
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 24000;
    const auto preparation = start();
    const async::Instant begin = scheduler.now();
    const async::Job job = wait(preparation);
    scheduler.advance(200ms);
    device(AudioDeviceRef::source(headsetMic)).rate = 16000;
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 16000;
    scheduler.advance(1s);
    EXPECT_EQ(outcome, RouteWait::ready);
    EXPECT_THAT(log->lines, ElementsAre("Bluetooth duplex output ready at 16000.000000 Hz"));
    // The change is seen at the 250 ms poll; ready 300 ms after that.
    EXPECT_FALSE(scheduler.nextDeadline());
    // 1200 ms is only the sum of the two advances; the absent deadline shows that polling stopped.
    EXPECT_EQ(scheduler.now() - begin, 1200ms);
    (void)job;
}

TEST_F(PreparationTest, ARouteThatNeverConvergesTimesOutAfterTwoSecondsWithOneMessage) {
    // A 48 kHz output against the 16 kHz mic never agrees.
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 48000;
    const auto preparation = start();
    const async::Job job = wait(preparation);
    scheduler.advance(1950ms);
    EXPECT_FALSE(outcome);
    // Times out exactly at 2 s; the extra second shows the message is logged only once.
    scheduler.advance(50ms);
    EXPECT_EQ(outcome, RouteWait::timedOut);
    scheduler.advance(1s);
    EXPECT_THAT(log->lines,
                ElementsAre("Bluetooth duplex route did not converge within the startup wait"));
    EXPECT_TRUE(job.finished());
}

TEST_F(PreparationTest, AChangedDefaultOutputClosesTheInputAndEndsTheWaitSilently) {
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 48000;
    const auto preparation = start();
    const async::Job job = wait(preparation);
    scheduler.advance(100ms);
    // Seen at the next 50 ms poll: the wait stops and closes the input without logging.
    identity->defaultOutput = builtInSpeaker;
    scheduler.advance(50ms);
    EXPECT_EQ(outcome, RouteWait::stopped);
    EXPECT_FALSE(preparation->running());
    EXPECT_EQ(inputs->record->open, 0);
    EXPECT_THAT(log->lines, IsEmpty());
}

TEST_F(PreparationTest, UnreadableDefaultsOrNoDefaultOutputEndTheWait) {
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 48000;
    const std::function<void()> losses[] = {
        [this] { identity->defaultsUnreadable = true; },
        [this] { identity->defaultOutput.reset(); },
    };
    for (const auto& lose : losses) {
        // Restored on each pass so every loss starts from the same working route.
        identity->defaultsUnreadable = false;
        identity->defaultOutput = headsetSpeaker;
        outcome.reset();
        const auto preparation = start();
        ASSERT_TRUE(preparation);
        const async::Job job = wait(preparation);
        lose();
        scheduler.advance(50ms);
        EXPECT_EQ(outcome, RouteWait::stopped);
        EXPECT_FALSE(preparation->running());
    }
    EXPECT_EQ(inputs->record->open, 0);
    EXPECT_THAT(log->lines, IsEmpty());
}

TEST_F(PreparationTest, AChangedDefaultInputEndsTheWaitOnlyWhenFollowingIt) {
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 48000;
    // A second source, 9, to move the default input to.
    identity->add(AudioDeviceRef::source(9), "other-mic");

    const auto chosen = start("bluez_source.headset");
    const async::Job chosenJob = wait(chosen);
    identity->defaultInput = 9;
    scheduler.advance(100ms);
    EXPECT_FALSE(outcome) << "a chosen microphone does not care about the default input";
    // Cancelled and reset so the next wait starts with no outcome; the chosen preparation keeps
    // running.
    chosenJob.cancel();
    scheduler.runUntilIdle();
    outcome.reset();

    identity->defaultInput = headsetMic;
    const auto following = start();
    const async::Job followingJob = wait(following);
    identity->defaultInput = 9;
    scheduler.advance(50ms);
    EXPECT_EQ(outcome, RouteWait::stopped);
    EXPECT_FALSE(following->running());
    // Stopping the following preparation left the chosen one's input open.
    EXPECT_TRUE(chosen->running());
}

// Without a name to compare, the defaults are watched by their numbers.
TEST_F(PreparationTest, ASameCardHeadsetWithoutUIDsIsWatchedByItsNumbers) {
    device(AudioDeviceRef::source(headsetMic)).uid.reset();
    device(AudioDeviceRef::sink(headsetSpeaker)).uid.reset();
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 48000;
    // Devices numbered 9 without UIDs to move the defaults to; each change on its own must stop
    // the wait.
    identity->add(AudioDeviceRef::source(9), std::nullopt);
    identity->add(AudioDeviceRef::sink(9), std::nullopt);
    const std::function<void()> changes[] = {
        [this] { identity->defaultInput = 9; },
        [this] { identity->defaultOutput = 9; },
        [this] { identity->defaultOutput.reset(); },
    };
    for (const auto& change : changes) {
        identity->defaultInput = headsetMic;
        identity->defaultOutput = headsetSpeaker;
        outcome.reset();
        const auto preparation = start();
        ASSERT_TRUE(preparation);
        const async::Job job = wait(preparation);
        // 100 ms with nothing changed comes first, so a stop afterwards is caused by the change.
        scheduler.advance(100ms);
        EXPECT_FALSE(outcome) << "the same route";
        change();
        scheduler.advance(50ms);
        EXPECT_EQ(outcome, RouteWait::stopped);
        EXPECT_FALSE(preparation->running());
    }
    EXPECT_EQ(inputs->record->open, 0);
}

TEST_F(PreparationTest, CancellingTheWaitFailsItAndLeavesClosingToTheOwner) {
    const auto preparation = start();
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 48000;
    const async::Job job = wait(preparation);
    scheduler.advance(100ms);
    job.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(outcome, RouteWait::cancelled);
    // A cancelled wait reports cancelled but leaves the input open; closing is the owner's call.
    EXPECT_TRUE(preparation->running());
    EXPECT_THAT(log->lines, IsEmpty());
}

TEST_F(PreparationTest, TheWaitKeepsThePreparationAliveWhenTheOwnerLetsGo) {
    device(AudioDeviceRef::sink(headsetSpeaker)).rate = 48000;
    auto preparation = start();
    const async::Job job = wait(preparation);
    // The wait holds its own reference, so closing and dropping the owner's pointer shows up at
    // the next poll as stopped.
    preparation->close();
    preparation.reset();
    scheduler.advance(50ms);
    EXPECT_EQ(outcome, RouteWait::stopped);
}

}  // namespace
}  // namespace voicedock::audio
