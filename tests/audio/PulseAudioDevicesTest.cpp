/*
 * Runs the PulseAudio-backed device module, device identity, discarding input and Bluetooth
 * preparation against a sound server that PulseDaemon starts for each test, checking what the
 * server itself reports. SetUp creates one speaker and three microphones, makes desk_mic and the
 * speaker the defaults, and builds a single PulseConnection shared by the identity and by a
 * PulseStreamCapture whose callback counts bytes and tracks the loudest sample. The module owns
 * that capture while the fixture keeps a raw pointer to it. Because the server applies changes on
 * its own clock, helpers poll in real time, while the Bluetooth tests drive their waits through a
 * manual scheduler.
 */
#include "async/Job.h"
#include "async/ManualScheduler.h"
#include "audio/BluetoothDuplexPreparation.h"
#include "audio/FakeAudioDevices.h"
#include "audio/PulseDaemon.h"
#include "audio/SameCardIdentity.h"
#include "audio/VoiceMicrophoneRouting.h"
#include "audio/pulse/MicrophoneAvailability.h"
#include "audio/pulse/PulseAudioDeviceModule.h"
#include "audio/pulse/PulseDeviceIdentity.h"
#include "audio/pulse/PulseDiscardingInput.h"
#include "audio/pulse/PulseStreamCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace voicedock::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using Result = VoiceMicrophoneRouting::Result;
using testing::FakeLogChannel;
using testing::PulseDaemon;
using testing::SameCardIdentity;

// Waits in real time for something the daemon does on its own clock.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 3s) {
    // A condition that becomes true during the last sleep is still seen, since the loop checks it
    // again before comparing with the deadline; one that is already true returns without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class PulseAudioDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The daemon is part of what is tested: when it cannot run, the test fails.
        ASSERT_TRUE(daemon.start()) << daemon.error();
        ASSERT_TRUE(daemon.addSpeaker("speaker"));
        // Each addMicrophone result is kept as a handle that later tests pass to removeMicrophone.
        deskMic = daemon.addMicrophone("desk_mic", "Desk Mic");
        micTen = daemon.addMicrophone("mic_ten", "Mic 10");
        micTwo = daemon.addMicrophone("mic_two", "Mic 2");
        ASSERT_TRUE(deskMic && micTen && micTwo);
        ASSERT_TRUE(daemon.pactl({"set-default-source", "desk_mic"}));
        ASSERT_TRUE(daemon.pactl({"set-default-sink", "speaker"}));

        // One connection serves identity, capture and module, so connection->requests() counts the
        // reads of all of them.
        connection = std::make_shared<PulseConnection>("voicedock-test");
        identity = std::make_shared<PulseDeviceIdentity>(connection);
        // The callback runs on the connection's event thread, which is why captured and peak are
        // atomics.
        auto streamCapture = std::make_unique<PulseStreamCapture>(
            connection, [this](std::span<const std::byte> frames) {
                captured += frames.size();
                notePeak(frames);
            });
        // Taken before the move so the test can still query the capture the module now owns; it
        // stays valid until module is reset.
        capture = streamCapture.get();
        module = std::make_unique<PulseAudioDeviceModule>(connection, std::move(streamCapture));
    }

    // Releases the users of the connection before the connection, and all of them before stopping
    // the daemon.
    void TearDown() override {
        module.reset();
        identity.reset();
        connection.reset();
        daemon.stop();
    }

    // A missing source fails the test but still yields 0, so the caller has a number to compare.
    std::uint32_t source(const std::string& name) {
        const auto index = daemon.sourceIndex(name);
        EXPECT_TRUE(index) << name;
        return index.value_or(0);
    }

    // Makes `name` the default output, as this test's connection sees it: PipeWire tells each
    // client of a new default on its own time, and pactl's may hear of it first.
    bool makeDefaultSink(const std::string& name) {
        return daemon.pactl({"set-default-sink", name}) && eventually([&] {
                   const auto defaults = identity->defaultDeviceUIDs();
                   return defaults && defaults->output == name;
               });
    }

    // The same for the default input.
    bool makeDefaultSource(const std::string& name) {
        return daemon.pactl({"set-default-source", name}) && eventually([&] {
                   const auto defaults = identity->defaultDeviceUIDs();
                   return defaults && defaults->input == name;
               });
    }

    // Only `name` is recorded from, once the server has settled: PipeWire links and unlinks a
    // stream that follows the default on its own time.
    bool settlesOnRecordingFrom(const std::string& name) {
        // The whole list must equal one entry, so a leftover stream on another source, or a second
        // stream, keeps it false until the limit.
        const std::vector<std::uint32_t> only{source(name)};
        return eventually([&] { return daemon.recordingSources() == only; });
    }

    // value() throws when the server gives no answer, so an unanswered list fails the test with an
    // exception.
    std::vector<std::string> menuNames() {
        std::vector<std::string> names;
        for (const auto& device :
             VoiceMicrophoneRouting::devices(module->inputDevices().value(), *identity)) {
            names.push_back(device.name);
        }
        return names;
    }

    // resume defaults to false; previous names the microphone chosen until now.
    Result select(std::optional<std::string> id,
                  std::optional<std::string> previous,
                  bool resume = false) {
        return VoiceMicrophoneRouting::select(id, previous, resume, *module, *identity);
    }

    // Audio keeps arriving from the capture's stream. A null sink renders in blocks of up to
    // 2 s until a low-latency reader has asked it for less, so the first audio can take that.
    bool audioFlows() {
        // Compares with the count taken before waiting, so audio that arrived earlier does not
        // count.
        const std::size_t before = captured;
        return eventually([&] { return captured > before; }, 5s);
    }

    // On the connection's event thread: the loudest 16-bit sample so far.
    void notePeak(std::span<const std::byte> frames) {
        // Pairs are little-endian, the second byte the high one, and an odd trailing byte is
        // skipped. Example: bytes 0x00, 0x80 give bits 0x8000, which as int16 is -32768, magnitude
        // 32768.
        for (std::size_t at = 0; at + 1 < frames.size(); at += 2) {
            const auto bits =
                static_cast<std::uint16_t>(std::to_integer<unsigned>(frames[at]) |
                                           std::to_integer<unsigned>(frames[at + 1]) << 8);
            const int magnitude = std::abs(static_cast<int>(static_cast<std::int16_t>(bits)));
            // Load and store are separate, but only this callback writes peak, so it only rises.
            if (magnitude > peak) {
                peak = magnitude;
            }
        }
    }

    PulseDaemon daemon;
    std::optional<PulseDaemon::Microphone> deskMic, micTen, micTwo;
    std::shared_ptr<PulseConnection> connection;
    std::shared_ptr<PulseDeviceIdentity> identity;
    std::unique_ptr<PulseAudioDeviceModule> module;
    PulseStreamCapture* capture = nullptr;
    // Written on the event thread, read by the test thread.
    std::atomic<std::size_t> captured{0};
    std::atomic<int> peak{0};
};

TEST_F(PulseAudioDevicesTest, ListsMicrophonesWithoutMonitorsTheDefaultFirst) {
    const auto inputs = module->inputDevices().value();
    EXPECT_THAT(inputs,
                ElementsAre(AudioInputDevice{std::to_string(source("desk_mic")), "Desk Mic", true},
                            AudioInputDevice{std::to_string(source("mic_ten")), "Mic 10", false},
                            AudioInputDevice{std::to_string(source("mic_two")), "Mic 2", false}));
    // The menu orders differently from the module: 'Mic 2' comes before 'Mic 10', although mic_ten
    // was added first and the module lists it first.
    EXPECT_THAT(
        VoiceMicrophoneRouting::devices(inputs, *identity),
        ElementsAre(MicrophoneDevice{"desk_mic", "Desk Mic"}, MicrophoneDevice{"mic_two", "Mic 2"},
                    MicrophoneDevice{"mic_ten", "Mic 10"}));
    // Nothing chosen yet, so the current input is the list's first entry, the default.
    EXPECT_EQ(module->currentInputDevice(), inputs.front()) << "following the default";
    EXPECT_TRUE(isMicrophoneUsable(connection));
}

// Records mic_ten with recording started, then plays a tone into its feed; the 16-bit magnitudes
// separate silence (under 100) from a tone (over 8000).
TEST_F(PulseAudioDevicesTest, AToneIntoAMicrophonesFeedIsWhatItsCaptureRecords) {
    ASSERT_EQ(select("mic_ten", std::nullopt, true), Result::selected);
    ASSERT_TRUE(audioFlows());
    EXPECT_LT(peak, 100) << "a silent feed records silence";
    ASSERT_TRUE(daemon.playTone("feed_mic_ten", 1500ms));
    EXPECT_TRUE(eventually([&] { return peak > 8000; })) << "peak " << peak;
}

TEST_F(PulseAudioDevicesTest, PluggingAndUnpluggingChangesTheListAndTheDeviceNumber) {
    auto headset = daemon.addMicrophone("usb_headset", "USB Headset");
    ASSERT_TRUE(headset);
    EXPECT_THAT(menuNames(), ElementsAre("Desk Mic", "Mic 2", "Mic 10", "USB Headset"));
    // The UID resolves to the server's index for the source.
    const auto firstNumber = identity->deviceID("usb_headset");
    EXPECT_EQ(firstNumber, source("usb_headset"));

    ASSERT_TRUE(daemon.removeMicrophone(*headset));
    EXPECT_THAT(menuNames(), ElementsAre("Desk Mic", "Mic 2", "Mic 10"));
    EXPECT_EQ(identity->deviceID("usb_headset"), std::nullopt);
    ASSERT_TRUE(firstNumber);
    // The old number resolves to nothing once the device has gone.
    EXPECT_EQ(identity->deviceUID(AudioDeviceRef::source(*firstNumber)), std::nullopt);

    headset = daemon.addMicrophone("usb_headset", "USB Headset");
    ASSERT_TRUE(headset);
    const auto secondNumber = identity->deviceID("usb_headset");
    ASSERT_TRUE(secondNumber);
    EXPECT_NE(*secondNumber, *firstNumber) << "the UID stays, the number does not";
    EXPECT_EQ(identity->deviceUID(AudioDeviceRef::source(*secondNumber)), "usb_headset");
}

TEST_F(PulseAudioDevicesTest, TheDefaultSourceFollowsPactl) {
    ASSERT_TRUE(makeDefaultSource("mic_two"));
    const auto inputs = module->inputDevices().value();
    ASSERT_FALSE(inputs.empty());
    // The default's entry moves to the front and is the only one flagged isDefault.
    EXPECT_EQ(inputs.front(), (AudioInputDevice{std::to_string(source("mic_two")), "Mic 2", true}));
    EXPECT_EQ(VoiceMicrophoneRouting::defaultDeviceID(inputs, *identity),
              std::to_string(source("mic_two")));
    EXPECT_EQ(identity->defaultInputDevice(), source("mic_two"));

    // A monitor as the default is no microphone: the module falls back to its first input.
    ASSERT_TRUE(makeDefaultSource("speaker.monitor"));
    const auto withMonitor = module->inputDevices().value();
    ASSERT_FALSE(withMonitor.empty());
    EXPECT_FALSE(withMonitor.front().isDefault);
    EXPECT_EQ(withMonitor.front().deviceID, std::to_string(source("desk_mic")));
    EXPECT_EQ(VoiceMicrophoneRouting::defaultDeviceID(withMonitor, *identity),
              std::to_string(source("desk_mic")));
    EXPECT_TRUE(isMicrophoneUsable(connection));
}

TEST_F(PulseAudioDevicesTest, FollowingTheDefaultRecordsFromTheNewDefaultAfterASelect) {
    ASSERT_EQ(select(std::nullopt, std::nullopt, true), Result::selected);
    EXPECT_TRUE(settlesOnRecordingFrom("desk_mic"))
        << ::testing::PrintToString(daemon.recordingSources());
    // Plain pactl, not makeDefaultSource: the select may run before this connection has heard of
    // the change, and the wait below gives the server time to move the stream.
    ASSERT_TRUE(daemon.pactl({"set-default-source", "mic_ten"}));
    ASSERT_EQ(select(std::nullopt, std::nullopt, false), Result::selected);
    EXPECT_TRUE(module->isRecording()) << "recording was running, so it runs again";
    EXPECT_TRUE(settlesOnRecordingFrom("mic_ten"))
        << ::testing::PrintToString(daemon.recordingSources());
    EXPECT_TRUE(audioFlows());
}

TEST_F(PulseAudioDevicesTest, SwitchingWhileRecordingKeepsRecordingOnTheNewSource) {
    ASSERT_EQ(select("mic_ten", std::nullopt, true), Result::selected);
    EXPECT_TRUE(module->isRecording());
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(source("mic_ten")));
    EXPECT_EQ(capture->sourceName(), "mic_ten");
    EXPECT_TRUE(audioFlows());

    // The second argument is the microphone that was recording until now.
    ASSERT_EQ(select("mic_two", "mic_ten"), Result::selected);
    EXPECT_TRUE(module->isRecording());
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(source("mic_two")));
    EXPECT_EQ(module->currentInputDevice()->deviceID, std::to_string(source("mic_two")));
    EXPECT_TRUE(audioFlows());

    // A stopped module switches without starting to record.
    ASSERT_EQ(module->stopRecording(), 0);
    ASSERT_EQ(select("desk_mic", "mic_two"), Result::selected);
    EXPECT_FALSE(module->isRecording());
    EXPECT_THAT(daemon.recordingSources(), IsEmpty());
}

TEST_F(PulseAudioDevicesTest, AChosenMicrophoneStaysChosenWhenTheSystemDefaultMoves) {
    // Chosen while it is also the default: PipeWire would move a stream that merely sits on the
    // default along with the default.
    ASSERT_EQ(select("desk_mic", std::nullopt, true), Result::selected);
    ASSERT_TRUE(daemon.pactl({"set-default-source", "mic_two"}));
    // A fixed sleep rather than eventually: the test checks that something does not happen, so it
    // must wait the whole time.
    std::this_thread::sleep_for(500ms);
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(source("desk_mic")));
    EXPECT_EQ(capture->sourceName(), "desk_mic");
    EXPECT_TRUE(module->isRecording());
}

TEST_F(PulseAudioDevicesTest, AnIdThatVanishesBetweenListingAndSelectingRestoresThePrevious) {
    ASSERT_EQ(select("desk_mic", std::nullopt, true), Result::selected);
    const auto listed = VoiceMicrophoneRouting::devices(module->inputDevices().value(), *identity);
    ASSERT_THAT(listed, ::testing::Contains(MicrophoneDevice{"mic_ten", "Mic 10"}));

    ASSERT_TRUE(daemon.removeMicrophone(*micTen));
    // mic_ten was listed but is gone by the select, so routing goes back to desk_mic and reports
    // restored, recording still running.
    EXPECT_EQ(select("mic_ten", "desk_mic"), Result::restored);
    EXPECT_TRUE(module->isRecording());
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(source("desk_mic")));

    ASSERT_TRUE(daemon.removeMicrophone(*micTwo));
    // Target and previous are both gone now, so the result is unavailable and desk_mic keeps
    // recording.
    EXPECT_EQ(select("mic_two", "mic_ten"), Result::unavailable);
    EXPECT_TRUE(module->isRecording()) << "an unavailable target touches nothing";
}

TEST_F(PulseAudioDevicesTest, UnpluggingTheChosenMicrophoneWhileRecordingLeavesNoCurrentInput) {
    ASSERT_EQ(select("mic_two", std::nullopt, true), Result::selected);
    ASSERT_TRUE(daemon.removeMicrophone(*micTwo));
    // The module was bound to mic_two rather than following the default, so nothing is current
    // once it goes.
    EXPECT_EQ(module->currentInputDevice(), std::nullopt);
    // What the peer does on its next poll: the chosen microphone is gone, follow the default.
    EXPECT_EQ(select(std::nullopt, std::nullopt, true), Result::selected);
    EXPECT_TRUE(module->isRecording());
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(source("desk_mic")));
    EXPECT_TRUE(audioFlows());
}

TEST_F(PulseAudioDevicesTest, WithoutMicrophonesNothingIsUsableOrSelectable) {
    for (const auto& microphone : {*deskMic, *micTen, *micTwo}) {
        ASSERT_TRUE(daemon.removeMicrophone(microphone));
    }
    // Optional(IsEmpty()) tells an answered, empty list apart from no answer at all.
    EXPECT_THAT(module->inputDevices(), Optional(IsEmpty()));
    EXPECT_FALSE(isMicrophoneUsable(connection));
    EXPECT_EQ(select(std::nullopt, std::nullopt, true), Result::unavailable);
    // With no input to bind to, initialisation fails.
    EXPECT_EQ(module->initRecording(), -1);
}

TEST_F(PulseAudioDevicesTest, ANewServerIsReachedByTheNextCallAfterTheOldOneWent) {
    ASSERT_EQ(select("mic_ten", std::nullopt, true), Result::selected);
    // Once the server has gone, each read reports nothing instead of the values it last saw.
    daemon.stop();
    EXPECT_FALSE(isMicrophoneUsable(connection));
    EXPECT_EQ(module->inputDevices(), std::nullopt);
    EXPECT_FALSE(module->isRecording());
    EXPECT_EQ(identity->defaultInputDevice(), std::nullopt);
    EXPECT_EQ(identity->defaultDeviceUIDs(), std::nullopt);

    // The restarted server has only the microphone added afterwards, and the same connection
    // object reaches it on the next call.
    ASSERT_TRUE(daemon.start()) << daemon.error();
    ASSERT_TRUE(daemon.addMicrophone("mic_ten", "Mic 10"));
    EXPECT_TRUE(isMicrophoneUsable(connection));
    EXPECT_EQ(select("mic_ten", std::nullopt, true), Result::selected);
    EXPECT_TRUE(module->isRecording());
    EXPECT_TRUE(audioFlows());
}

// Stopped, not gone: its socket takes requests and nothing answers them.
TEST_F(PulseAudioDevicesTest, AServerThatHangsCostsOneDeadlineThenAnswersNothingUntilItAnswers) {
    ASSERT_EQ(select("mic_ten", std::nullopt, true), Result::selected);
    ASSERT_TRUE(daemon.freeze());
    // Wall time of one group of calls.
    const auto timed = [](auto read) {
        const auto start = std::chrono::steady_clock::now();
        read();
        return std::chrono::steady_clock::now() - start;
    };
    // The first read after the freeze waits out the reply deadline, with a second of slack.
    EXPECT_LT(timed([&] { EXPECT_EQ(module->inputDevices(), std::nullopt); }),
              PulseConnection::kReplyDeadline + 1s);
    // While the server stays silent, these calls together return within a second, so none of them
    // waits the deadline again; startRecording reports 0 because recording was already on.
    EXPECT_LT(timed([&] {
                  EXPECT_EQ(module->inputDevices(), std::nullopt);
                  EXPECT_EQ(identity->defaultDeviceUIDs(), std::nullopt);
                  EXPECT_FALSE(isMicrophoneUsable(connection));
                  EXPECT_EQ(module->startRecording(), 0) << "recording, as it was";
              }),
              1s);

    // Reads answer again without any new select, and the stream that was running keeps delivering
    // audio.
    ASSERT_TRUE(daemon.thaw());
    EXPECT_TRUE(eventually([&] { return module->inputDevices().has_value(); }));
    EXPECT_EQ(identity->defaultDeviceUIDs()->input, "desk_mic");
    EXPECT_TRUE(module->isRecording());
    EXPECT_TRUE(audioFlows());
}

TEST_F(PulseAudioDevicesTest, IdentityReadsBusRatesDefaultsAndRelations) {
    // The extra arguments give a rate of 16000 and a Bluetooth device, as the transport and rate
    // reads below show.
    const auto headsetMic = daemon.addMicrophone("bt_mic", "Headset", 16000, true);
    const auto headsetSink = daemon.addSpeaker("bt_speaker", 16000, true);
    ASSERT_TRUE(headsetMic && headsetSink);
    const auto mic = AudioDeviceRef::source(source("bt_mic"));
    const auto speaker = AudioDeviceRef::sink(daemon.sinkIndex("bt_speaker").value_or(0));

    EXPECT_EQ(identity->transport(mic), AudioTransport::bluetooth);
    EXPECT_EQ(identity->transport(speaker), AudioTransport::bluetooth);
    EXPECT_EQ(identity->transport(AudioDeviceRef::source(source("desk_mic"))),
              AudioTransport::other);
    EXPECT_EQ(identity->sampleRate(mic), 16000);
    EXPECT_EQ(identity->sampleRate(speaker), 16000);
    EXPECT_EQ(identity->deviceUID(speaker), "bt_speaker");
    EXPECT_EQ(identity->defaultOutputDevice(), daemon.sinkIndex("speaker"));
    ASSERT_TRUE(makeDefaultSink("bt_speaker"));
    EXPECT_EQ(identity->defaultOutputDevice(), speaker.index);
    EXPECT_EQ(identity->defaultDeviceUIDs(), (DefaultDeviceUIDs{"desk_mic", "bt_speaker"}));
    // Null sinks belong to no card: each is related to itself only.
    EXPECT_EQ(identity->relatedDevices(speaker), std::vector{speaker});

    // An index the test treats as belonging to no device; every per-device read of it fails.
    const AudioDeviceRef gone = AudioDeviceRef::sink(4000);
    EXPECT_EQ(identity->transport(gone), std::nullopt);
    EXPECT_EQ(identity->sampleRate(gone), std::nullopt);
    EXPECT_EQ(identity->relatedDevices(gone), std::nullopt);
    EXPECT_EQ(identity->deviceID("@DEFAULT_SOURCE@"), std::nullopt)
        << "a UID names one device, never the server's default";
    // A source's index written as text is no UID either: deviceID resolves names only.
    EXPECT_EQ(identity->deviceID(std::to_string(source("desk_mic"))), std::nullopt);
}

TEST_F(PulseAudioDevicesTest, TheDiscardingInputHoldsOneStreamOnItsSourceUntilClosed) {
    ASSERT_TRUE(daemon.addMicrophone("bt_mic", "Headset", 16000, true));
    PulseDiscardingInputFactory factory(connection);
    // create only builds the input; nothing records until start.
    auto input = factory.create();
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->start(source("bt_mic")));
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(source("bt_mic")));
    const auto outputs = daemon.pactl({"list", "short", "source-outputs"});
    ASSERT_TRUE(outputs);
    // PipeWire converts behind every node, so no stream format asks anything of the device
    // there; its streams get the graph's rate whatever the source's is.
    if (daemon.server() == testing::SoundServer::pulseAudio) {
        EXPECT_THAT(*outputs, ::testing::HasSubstr("16000Hz")) << "the stream takes the rate";
    }

    // Closing twice leaves no stream and does not fail.
    input->close();
    input->close();
    EXPECT_THAT(daemon.recordingSources(), IsEmpty());

    auto missing = factory.create();
    ASSERT_TRUE(missing);
    // Starting on an index with no source returns false and opens no stream.
    EXPECT_FALSE(missing->start(4000));
    EXPECT_THAT(daemon.recordingSources(), IsEmpty());
}

// Stores the preparation's outcome through the pointer, so the test can check it after the
// scheduler has run; the pointer must outlive the job, and the shared_ptr keeps the preparation
// alive.
async::Task<void> awaitRoute(std::shared_ptr<BluetoothDuplexPreparation> preparation,
                             std::optional<BluetoothDuplexPreparation::RouteWait>* outcome) {
    *outcome = co_await preparation->awaitStableRoute();
}

TEST_F(PulseAudioDevicesTest, BluetoothPreparationOpensWaitsAndClosesOnTheDaemon) {
    ASSERT_TRUE(daemon.addMicrophone("bt_mic", "Headset", 16000, true));
    ASSERT_TRUE(daemon.addSpeaker("bt_speaker", 16000, true));
    ASSERT_TRUE(daemon.pactl({"set-default-source", "bt_mic"}));
    ASSERT_TRUE(makeDefaultSink("bt_speaker"));
    const auto mic = AudioDeviceRef::source(source("bt_mic"));
    const auto speaker = AudioDeviceRef::sink(daemon.sinkIndex("bt_speaker").value_or(0));

    async::ManualScheduler scheduler;
    auto log = std::make_shared<FakeLogChannel>();
    auto inputs = std::make_shared<PulseDiscardingInputFactory>(connection);

    // Bluetooth on both sides but not one headset: nothing is opened.
    BluetoothDuplexPreparation::Services unrelated{scheduler, identity, inputs, log};
    // The fixture's identity relates each null sink only to itself, so the mic and speaker are not
    // one headset and startIfNeeded returns nothing.
    EXPECT_FALSE(BluetoothDuplexPreparation::startIfNeeded(std::nullopt, unrelated));
    EXPECT_THAT(daemon.recordingSources(), IsEmpty());

    BluetoothDuplexPreparation::Services services{
        scheduler, std::make_shared<SameCardIdentity>(identity, mic, speaker), inputs, log};
    // nullopt follows the default input, here bt_mic; a UID, as in the next test, makes
    // followsDefaultInput false.
    const auto preparation = BluetoothDuplexPreparation::startIfNeeded(std::nullopt, services);
    ASSERT_TRUE(preparation);
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(mic.index));

    std::optional<BluetoothDuplexPreparation::RouteWait> outcome;
    // Counted from here, so only the wait's reads are compared.
    const std::uint64_t requestsBeforeWait = connection->requests();
    const async::Job job = async::spawn(scheduler, awaitRoute(preparation, &outcome));
    // runUntilIdle runs the first poll without moving the clock.
    scheduler.runUntilIdle();
    EXPECT_EQ(connection->requests() - requestsBeforeWait, 3u)
        << "a poll costs one read of the server's defaults and the two rates";
    // Both rates are 16000, so 300 ms on the scheduler's clock completes the stability window and
    // the wait ends ready.
    scheduler.advance(300ms);
    EXPECT_EQ(outcome, BluetoothDuplexPreparation::RouteWait::ready);
    EXPECT_THAT(log->lines, ElementsAre("Bluetooth duplex output ready at 16000.000000 Hz"));
    EXPECT_THAT(daemon.recordingSources(), ElementsAre(mic.index)) << "held until released";

    // The user picks another output during a second wait: the input is let go at once.
    outcome.reset();
    ASSERT_TRUE(makeDefaultSink("speaker"));
    const async::Job second = async::spawn(scheduler, awaitRoute(preparation, &outcome));
    scheduler.runUntilIdle();
    // The default output is no longer the Bluetooth speaker, so the first poll stops the wait and
    // closes the input without the clock moving.
    EXPECT_EQ(outcome, BluetoothDuplexPreparation::RouteWait::stopped);
    EXPECT_THAT(daemon.recordingSources(), IsEmpty());
    // Closing after the input was already let go adds no log line.
    preparation->close();
    EXPECT_THAT(log->lines, ::testing::SizeIs(1));
}

TEST_F(PulseAudioDevicesTest, ARouteThatDoesNotConvergeTimesOutWithTheDaemonsRates) {
    ASSERT_TRUE(daemon.addMicrophone("bt_mic", "Headset", 16000, true));
    // Speaker at 48000 against a mic at 16000: the rates never agree.
    ASSERT_TRUE(daemon.addSpeaker("bt_speaker", 48000, true));
    ASSERT_TRUE(makeDefaultSink("bt_speaker"));
    const auto mic = AudioDeviceRef::source(source("bt_mic"));
    const auto speaker = AudioDeviceRef::sink(daemon.sinkIndex("bt_speaker").value_or(0));

    async::ManualScheduler scheduler;
    auto log = std::make_shared<FakeLogChannel>();
    BluetoothDuplexPreparation::Services services{
        scheduler, std::make_shared<SameCardIdentity>(identity, mic, speaker),
        std::make_shared<PulseDiscardingInputFactory>(connection), log};
    const auto preparation = BluetoothDuplexPreparation::startIfNeeded("bt_mic", services);
    ASSERT_TRUE(preparation);
    // Given a UID instead of nullopt, the preparation does not follow the default input.
    EXPECT_FALSE(preparation->followsDefaultInput());

    std::optional<BluetoothDuplexPreparation::RouteWait> outcome;
    const async::Job job = async::spawn(scheduler, awaitRoute(preparation, &outcome));
    scheduler.runUntilIdle();
    // Two seconds of scheduler time reach the timeout without any real wait.
    scheduler.advance(2s);
    EXPECT_EQ(outcome, BluetoothDuplexPreparation::RouteWait::timedOut);
    EXPECT_THAT(log->lines,
                ElementsAre("Bluetooth duplex route did not converge within the startup wait"));
    // After close no stream is left on the server.
    preparation->close();
    EXPECT_THAT(daemon.recordingSources(), IsEmpty());
}

}  // namespace
}  // namespace voicedock::audio
