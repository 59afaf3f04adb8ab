#pragma once

#include "audio/PulseDaemon.h"

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace voicedock::peer::testing {

// A room on a private sound server where what is played comes back through the microphone: a
// loopback from the speaker sink's monitor into the sink that feeds the microphone, 40 ms late.
// It also holds the room's two voices, generated with espeak-ng: the agent's long speech (for
// the far side to speak) and the user's short sentence, which the room can say into the
// microphone.
// The canceller adapts for this long before the residual echo is measured, over kEchoMeasured.
inline constexpr std::chrono::seconds kEchoAdaptation{10};
inline constexpr std::chrono::seconds kEchoMeasured{20};

// How the loopback keeps its 40 ms. Fixed: it resamples at one rate; both ends run on the
// daemon's one clock, so nothing drifts. Retuned: module-loopback's own rate adaptation, which
// sets its resampler's rate in whole hertz and keeps moving between two of them, every second or
// so: the echo's delay drifts at one or two samples a second, in steps, and now and then moves
// by a sample at once.
enum class LoopbackRate { Fixed, Retuned };

class EchoRoom {
  public:
    static constexpr int kLoopbackMilliseconds = 40;

    explicit EchoRoom(audio::testing::PulseDaemon& pulse);
    EchoRoom(const EchoRoom&) = delete;
    EchoRoom& operator=(const EchoRoom&) = delete;
    ~EchoRoom();

    // Closes the loop from `speakerSink` to `microphoneFeed` and makes the voices; on failure
    // `error()` says why.
    bool open(const std::string& speakerSink,
              const std::string& microphoneFeed,
              LoopbackRate rate = LoopbackRate::Fixed);
    const std::string& error() const { return error_; }

    const std::filesystem::path& agentSpeech() const { return agentSpeech_; }
    const std::filesystem::path& userSpeech() const { return userSpeech_; }

    // Says the user's sentence into the microphone once (a few seconds).
    bool startUserSpeech();
    void stopUserSpeech();

  private:
    bool speak(const std::string& voice,
               const std::string& text,
               const std::filesystem::path& file);

    audio::testing::PulseDaemon& pulse_;
    std::filesystem::path directory_;
    std::filesystem::path agentSpeech_;
    std::filesystem::path userSpeech_;
    std::string microphoneFeed_;
    std::optional<std::uint32_t> loopback_;
    GstElement* userVoice_ = nullptr;
    std::string error_;
};

}  // namespace voicedock::peer::testing
