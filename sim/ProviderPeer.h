#pragma once

#include "Scenario.h"

#include "peer/gst/GObjectRef.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace voicedock::sim {

// What the peer tells its owner, on GStreamer's threads.
struct ProviderPeerEvents {
    std::function<void()> channelOpened;
    std::function<void(const std::string& text)> message;
    std::function<void()> channelClosed;
    // The helper's audio: its RMS level in dBFS over each `span`.
    std::function<void(double rmsDBFS, std::chrono::milliseconds span)> level;
    // Words recognised in the helper's audio, one utterance at a time (with a recognizer).
    std::function<void(const std::string& text)> recognized;
};

// Speech recognition of the helper's audio (GStreamer's pocketsphinx element, Debian's English
// model): with a finite-state grammar when `grammar` names one (compiled from JSGF), with the
// general language model otherwise.
struct Recognizer {
    std::string grammar;
};

// The agent's speech queued for playing. `onMark(i)` runs when sample `marks[i]` goes out,
// `onEnd` after the last sample (neither when the speech is cut short); both on the feed
// thread.
struct QueuedSpeech {
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> marks;
    std::function<void(std::size_t mark)> onMark;
    std::function<void()> onEnd;
};

// The provider's end of one WebRTC connection: a webrtcbin that answers the helper's offer,
// plays the agent's audio (silence between utterances, paced in 20 ms frames by a thread of its
// own), receives the helper's audio and measures its level, and carries the event channel that
// the helper opens.
class ProviderPeer {
  public:
    // `rate`: the sample rate of the speech it will be given.
    ProviderPeer(int rate, ProviderPeerEvents events, std::optional<Recognizer> recognizer = {});
    ProviderPeer(const ProviderPeer&) = delete;
    ProviderPeer& operator=(const ProviderPeer&) = delete;
    ~ProviderPeer();

    bool valid() const { return static_cast<bool>(pipeline_); }

    // Applies the offer and gives the answer with every candidate; nothing when it cannot.
    // Blocks until gathering is complete: never on the simulator's loop.
    std::optional<std::string> answer(const std::string& offer);

    bool send(const std::string& text);
    void closeChannel();

    void play(QueuedSpeech speech);
    // Cuts the speech that is playing and drops what is queued.
    void stopSpeaking();
    void setMedia(MediaState state);

    // The helper's audio over the last 50 ms: RMS in dBFS (-inf before any audio), and the
    // loudest peak so far, linear.
    double receivedLevel() const;
    double receivedPeak() const;

    // Stops the media and forgets the owner's callbacks. Idempotent.
    void shutdown();

  private:
    struct Link;

    void feed();
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data);
    static void onChannelState(GObject*, GParamSpec*, gpointer data);
    static void onMessage(GstWebRTCDataChannel*, gchar* text, gpointer data);
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data);

    int rate_;
    std::shared_ptr<Link> link_;
    gst::GObjectRef<GstElement> pipeline_;
    gst::GObjectRef<GstElement> webrtc_;
    gst::GObjectRef<GstElement> source_;

    std::mutex feedMutex_;
    std::condition_variable feedChanged_;
    std::deque<QueuedSpeech> speech_;
    std::size_t played_ = 0;
    std::size_t nextMark_ = 0;
    MediaState media_ = MediaState::on;
    bool stopping_ = false;
    std::thread feeder_;
};

}  // namespace voicedock::sim
