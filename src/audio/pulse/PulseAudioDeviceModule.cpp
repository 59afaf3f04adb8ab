/*
 * Implements the audio device module's capture side by asking the sound server for its microphones
 * afresh on each call and driving a PulseCapture. The choice lives only as decimal index text in
 * chosenDeviceID_. setInputDevice records it and initRecording resolves it to a source name and
 * binds the capture, so a new choice takes effect only after stopRecording and a fresh
 * initRecording. startRecording needs a successful initRecording first.
 */
#include "audio/pulse/PulseAudioDeviceModule.h"

#include <algorithm>

namespace voicedock::audio {

PulseAudioDeviceModule::PulseAudioDeviceModule(std::shared_ptr<PulseConnection> connection,
                                               std::unique_ptr<PulseCapture> capture)
    : server_(std::move(connection)), capture_(std::move(capture)) {}

PulseAudioDeviceModule::~PulseAudioDeviceModule() {
    // Only an initialised capture is stopped, so destroying a module that never recorded makes no
    // call into the capture.
    if (capture_->isInitialized()) {
        capture_->stop();
    }
}

std::optional<std::vector<AudioInputDevice>> PulseAudioDeviceModule::inputDevices() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    const auto microphones = server_.microphones();
    if (!microphones) {
        return std::nullopt;
    }
    std::vector<AudioInputDevice> entries;
    entries.reserve(microphones->sources.size());
    for (const auto& source : microphones->sources) {
        // At most the first entry is flagged default, and only when the server query reports its
        // first source as the default.
        const bool isDefault = entries.empty() && microphones->firstIsDefault;
        entries.push_back({std::to_string(source.device.index), source.description, isDefault});
    }
    return entries;
}

std::optional<AudioInputDevice> PulseAudioDeviceModule::currentInputDevice() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    auto entries = inputDevices();
    if (!entries) {
        return std::nullopt;
    }
    // With no choice the predicate matches the first entry; otherwise the entry whose index text
    // equals the chosen id. A chosen source that has since gone yields nothing.
    const auto found = std::find_if(entries->begin(), entries->end(), [this](const auto& entry) {
        return !chosenDeviceID_ || entry.deviceID == *chosenDeviceID_;
    });
    if (found == entries->end()) {
        return std::nullopt;
    }
    return std::move(*found);
}

bool PulseAudioDeviceModule::isRecording() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    return capture_->isRecording();
}

bool PulseAudioDeviceModule::isRecordingInitialized() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    return capture_->isInitialized();
}

void PulseAudioDeviceModule::setInputDevice(const std::optional<AudioInputDevice>& device) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // The capture is bound to its source; a switch takes a stop and a new initialisation.
    if (capture_->isInitialized()) {
        return;
    }
    chosenDeviceID_ = device ? std::optional(device->deviceID) : std::nullopt;
}

int PulseAudioDeviceModule::initRecording() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    if (capture_->isInitialized()) {
        // An already bound capture keeps its source: the current choice is not looked up again.
        return 0;
    }
    const auto microphones = server_.microphones();
    if (!microphones) {
        return -1;
    }
    const auto& sources = microphones->sources;
    // Same match as currentInputDevice but on the raw sources, e.g. a chosen "7" picks the source
    // with index 7, and no choice picks the first source.
    const auto source = std::find_if(sources.begin(), sources.end(), [this](const auto& entry) {
        return !chosenDeviceID_ || std::to_string(entry.device.index) == *chosenDeviceID_;
    });
    if (source == sources.end()) {
        return -1;
    }
    // By name: the server resolves an index-looking name as a name first.
    return capture_->initialize(source->name, chosenDeviceID_
                                                  ? PulseCapture::Source::chosen
                                                  : PulseCapture::Source::systemDefault);
}

int PulseAudioDeviceModule::startRecording() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // Start needs a bound source, so it fails until initRecording has succeeded; an already
    // running capture counts as success.
    if (!capture_->isInitialized()) {
        return -1;
    }
    if (capture_->isRecording()) {
        return 0;
    }
    return capture_->start();
}

int PulseAudioDeviceModule::stopRecording() {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // Stopping a capture that was never initialised is a successful no-op.
    if (!capture_->isInitialized()) {
        return 0;
    }
    return capture_->stop();
}

}  // namespace voicedock::audio
