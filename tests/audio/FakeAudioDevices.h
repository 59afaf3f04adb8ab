/*
 * Test doubles for device identity, the audio device module, capture-only inputs and the log. Each
 * keeps its state in public fields that a test sets before a call and reads afterwards, so
 * scripted failures and counters need no setters. The identity answers from a vector of Device
 * entries and counts reads; the module tracks chosen, initialised and recording state, with
 * failure sets keyed by device ID. The input factory hands every input it creates the same shared
 * FakeInputRecord, so creation, start, close and open counts outlive the inputs themselves.
 */
#pragma once

#include "audio/AudioDeviceIdentity.h"
#include "audio/AudioDeviceModule.h"
#include "audio/CaptureOnlyInput.h"
#include "audio/LogChannel.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace voicedock::audio::testing {

// Device properties as a sound server would report them; every field can be made to fail.
// `reads` counts every read, as a server would count requests.
class FakeDeviceIdentity final : public AudioDeviceIdentity {
  public:
    // A nullopt in any optional field makes that property's read fail; a device that is absent
    // from the list fails every read.
    struct Device {
        AudioDeviceRef ref;
        std::optional<std::string> uid;
        std::optional<AudioTransport> transport = AudioTransport::other;
        std::optional<std::vector<AudioDeviceRef>> related;
        std::optional<double> rate;
    };

    // A new device gets transport other, relates only to itself and reports 48000; the returned
    // reference allows overriding fields but is invalidated by the next add, because the vector
    // may reallocate.
    Device& add(AudioDeviceRef ref, std::optional<std::string> uid) {
        devices.push_back({ref, std::move(uid), AudioTransport::other, std::vector{ref}, 48000.0});
        return devices.back();
    }
    // Linear search by ref; if a ref was added twice the first entry wins, and an unknown ref
    // gives null, which every property read turns into nullopt.
    Device* find(AudioDeviceRef ref) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [ref](const Device& device) { return device.ref == ref; });
        return found == devices.end() ? nullptr : &*found;
    }

    // Only sources are searched, so a sink sharing the UID is never returned, and a device whose
    // UID is nullopt never matches.
    std::optional<std::uint32_t> deviceID(std::string_view uid) override {
        ++reads;
        for (const auto& device : devices) {
            if (device.ref.kind == AudioDeviceKind::source && device.uid == uid) {
                return device.ref.index;
            }
        }
        return std::nullopt;
    }
    std::optional<std::string> deviceUID(AudioDeviceRef ref) override {
        ++reads;
        return uidOf(ref);
    }
    std::optional<std::uint32_t> defaultInputDevice() override {
        ++reads;
        return defaultInput;
    }
    std::optional<std::uint32_t> defaultOutputDevice() override {
        ++reads;
        return defaultOutput;
    }
    // Fails as a whole only when defaultsUnreadable is set; otherwise each side is nullopt when no
    // default is set or that default's UID is unknown, so a half-filled answer is possible. The
    // UIDs come from uidOf, so the whole call counts as one read.
    std::optional<DefaultDeviceUIDs> defaultDeviceUIDs() override {
        ++reads;
        if (defaultsUnreadable) {
            return std::nullopt;
        }
        return DefaultDeviceUIDs{
            defaultInput ? uidOf(AudioDeviceRef::source(*defaultInput)) : std::nullopt,
            defaultOutput ? uidOf(AudioDeviceRef::sink(*defaultOutput)) : std::nullopt};
    }
    std::optional<AudioTransport> transport(AudioDeviceRef ref) override {
        ++reads;
        const Device* device = find(ref);
        return device ? device->transport : std::nullopt;
    }
    std::optional<std::vector<AudioDeviceRef>> relatedDevices(AudioDeviceRef ref) override {
        ++reads;
        const Device* device = find(ref);
        return device ? device->related : std::nullopt;
    }
    // rateReads counts only these, letting a test tell rate polls apart from every other read.
    std::optional<double> sampleRate(AudioDeviceRef ref) override {
        ++reads;
        ++rateReads;
        const Device* device = find(ref);
        return device ? device->rate : std::nullopt;
    }

    std::vector<Device> devices;
    std::optional<std::uint32_t> defaultInput;
    std::optional<std::uint32_t> defaultOutput;
    bool defaultsUnreadable = false;  // for defaultDeviceUIDs only
    int reads = 0;
    int rateReads = 0;

  private:
    // Unlike deviceUID, adds nothing to reads.
    std::optional<std::string> uidOf(AudioDeviceRef ref) {
        const Device* device = find(ref);
        return device ? device->uid : std::nullopt;
    }
};

// An audio device module that behaves like the media stack's: following the default means the
// first entry of the list; the input cannot change while recording is initialised; stopping
// ends the initialised state. Every call that changes something is written to `calls`.
class FakeAudioDeviceModule final : public AudioDeviceModule {
  public:
    // With answersLeft at -1 every read answers; a positive count is used up one per answer, and
    // from 0 on every read fails, as it does when answers is false. Example: answersLeft 1 returns
    // the list once, then nullopt.
    std::optional<std::vector<AudioInputDevice>> inputDevices() override {
        if (!answers || answersLeft == 0) {
            return std::nullopt;
        }
        if (answersLeft > 0) {
            --answersLeft;
        }
        return inputs;
    }

    // With no chosen ID the first listed entry is current, which is how following the default is
    // modelled; with one, the matching entry, or nullopt once that ID has left inputs.
    std::optional<AudioInputDevice> currentInputDevice() override {
        const auto found = std::find_if(inputs.begin(), inputs.end(), [this](const auto& entry) {
            return !chosen || entry.deviceID == *chosen;
        });
        if (found == inputs.end()) {
            return std::nullopt;
        }
        return *found;
    }
    bool isRecording() override { return recording; }
    bool isRecordingInitialized() override { return initialized; }

    // The call is logged before the checks, so an ignored set still shows in calls; while
    // recording is initialised, or with ignoresSet, chosen stays as it was.
    void setInputDevice(const std::optional<AudioInputDevice>& device) override {
        calls.push_back(device ? "set " + device->deviceID : "set default");
        if (initialized || ignoresSet) {
            return;
        }
        chosen = device ? std::optional(device->deviceID) : std::nullopt;
    }
    // Returns -1 when no input is current or its ID is in initFailsOn; success stores the device
    // in recordingOn, so later start failures and silence key on it even if chosen changes
    // afterwards.
    int initRecording() override {
        calls.push_back("init");
        const auto current = currentInputDevice();
        if (!current || initFailsOn.contains(current->deviceID)) {
            return -1;
        }
        initialized = true;
        recordingOn = current->deviceID;
        return 0;
    }
    // Needs a successful init first; a device in silentOn returns 0 yet leaves recording false.
    int startRecording() override {
        calls.push_back("start");
        if (!initialized || startFailsOn.contains(recordingOn)) {
            return -1;
        }
        recording = !silentOn.contains(recordingOn);
        return 0;
    }
    // With stopFails the initialised and recording state stay set; a successful stop leaves chosen
    // alone, so the same input is picked on the next init.
    int stopRecording() override {
        calls.push_back("stop");
        if (stopFails) {
            return -1;
        }
        initialized = false;
        recording = false;
        return 0;
    }

    // Starts the module recording on `deviceID` without writing calls.
    void recordOn(const std::string& deviceID) {
        // Sets chosen too, so currentInputDevice reports this device as long as it is in inputs.
        chosen = deviceID;
        initialized = true;
        recording = true;
        recordingOn = deviceID;
    }

    std::vector<AudioInputDevice> inputs;
    // False: the sound server gives no answer (the list reads as nothing).
    bool answers = true;
    int answersLeft = -1;  // how many more reads it answers; -1: every one
    // nullopt means following the default.
    std::optional<std::string> chosen;
    bool initialized = false;
    bool recording = false;
    std::string recordingOn;
    std::set<std::string> initFailsOn;
    std::set<std::string> startFailsOn;
    std::set<std::string> silentOn;  // starting succeeds but nothing records
    bool stopFails = false;
    bool ignoresSet = false;
    std::vector<std::string> calls;
};

// open counts inputs that were started and are neither closed nor destroyed.
struct FakeInputRecord {
    int created = 0;
    std::vector<std::uint32_t> startedOn;
    int closes = 0;
    int open = 0;
    bool failCreate = false;
    bool failStart = false;
};

class FakeCaptureOnlyInput final : public CaptureOnlyInput {
  public:
    explicit FakeCaptureOnlyInput(std::shared_ptr<FakeInputRecord> record)
        : record_(std::move(record)) {}
    // The source is logged before failStart is checked, so failed attempts appear in startedOn as
    // well.
    bool start(std::uint32_t sourceIndex) override {
        record_->startedOn.push_back(sourceIndex);
        if (record_->failStart) {
            return false;
        }
        open_ = true;
        ++record_->open;
        return true;
    }
    // Every call adds to closes, but only the first after a successful start lowers open, so a
    // second close leaves open unchanged.
    void close() override {
        ++record_->closes;
        if (open_) {
            open_ = false;
            --record_->open;
        }
    }
    // Dropping an input without close still lowers open, while closes stays as it was.
    ~FakeCaptureOnlyInput() override {
        if (open_) {
            --record_->open;
        }
    }

  private:
    std::shared_ptr<FakeInputRecord> record_;
    bool open_ = false;
};

class FakeCaptureOnlyInputFactory final : public CaptureOnlyInputFactory {
  public:
    // With failCreate the factory returns null and counts nothing.
    std::unique_ptr<CaptureOnlyInput> create() override {
        if (record->failCreate) {
            return nullptr;
        }
        ++record->created;
        return std::make_unique<FakeCaptureOnlyInput>(record);
    }
    // Shared with every created input, so the test can read their counts after the inputs are
    // gone.
    std::shared_ptr<FakeInputRecord> record = std::make_shared<FakeInputRecord>();
};

class FakeLogChannel final : public LogChannel {
  public:
    void info(std::string_view message) override { lines.emplace_back(message); }
    std::vector<std::string> lines;
};

}  // namespace voicedock::audio::testing
