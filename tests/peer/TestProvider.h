#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace voicedock::peer::testing {

// The far side of a call for the tests: a second webrtcbin that answers an offer, plays a tone
// (or silence) to the caller, records what the caller sends on the event channel and measures
// the caller's audio.
class TestProvider {
  public:
    TestProvider();
    TestProvider(const TestProvider&) = delete;
    TestProvider& operator=(const TestProvider&) = delete;
    ~TestProvider();

    bool valid() const { return pipeline_ != nullptr; }

    // Applies the offer and gives the answer once gathering is complete; nothing on failure.
    // With `rejectedMedia` ("application", "audio"), the answer turns that section down: for
    // the event channel's, the call connects but its channel never opens.
    std::optional<std::string> answer(const std::string& offer,
                                      const std::string& rejectedMedia = {});

    void setTone(bool on);
    bool channelOpen() const;
    bool send(const std::string& text);
    void closeChannel();
    // Stops the far side at once.
    void shutdown();

    std::vector<std::string> messages() const;
    // The loudest peak of the caller's audio so far, linear; 0 before any audio.
    double receivedPeak() const;
    std::string offerSeen() const;

  private:
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data);
    static void onMessage(GstWebRTCDataChannel*, gchar* text, gpointer data);
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data);
    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data);

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    GstElement* volume_ = nullptr;
    GstElement* receiveHead_ = nullptr;
    mutable std::mutex mutex_;
    GstWebRTCDataChannel* channel_ = nullptr;
    std::vector<std::string> messages_;
    std::string offer_;
    double receivedPeak_ = 0;
    std::atomic<bool> linked_{false};
};

}  // namespace voicedock::peer::testing
