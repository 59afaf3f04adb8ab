#pragma once

#include "peer/LevelSeries.h"

#include <gst/gst.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace voicedock::peer::testing {

// The far side of a call in an echo room: a webrtcbin that speaks a speech file (silent until
// told to speak) and measures what it receives from the caller, one RMS value per 100 ms. It
// answers an offer, or makes one for a caller that answers (a browser page).
class RoomFarSide {
  public:
    explicit RoomFarSide(const std::filesystem::path& speech);
    RoomFarSide(const RoomFarSide&) = delete;
    RoomFarSide& operator=(const RoomFarSide&) = delete;
    ~RoomFarSide();

    bool valid() const { return pipeline_ != nullptr; }

    // Applies the offer and gives the complete answer; nothing on failure.
    std::optional<std::string> answer(const std::string& offer);
    // A complete offer (audio both ways), and the caller's answer to it.
    std::optional<std::string> offer();
    bool acceptAnswer(const std::string& answer);

    void setSpeaking(bool speaking);
    bool receiving() const;
    LevelSeries received() const;

  private:
    std::optional<std::string> completeLocalDescription();
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data);
    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data);

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    GstElement* voice_ = nullptr;
    GstElement* receiveHead_ = nullptr;
    mutable std::mutex mutex_;
    LevelSeries received_;
    bool linked_ = false;
};

}  // namespace voicedock::peer::testing
