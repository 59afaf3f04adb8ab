#pragma once

#include "peer/gst/SignalSlot.h"

#include <atomic>
#include <functional>

namespace voicedock::gst {

// Whether the call's media pipeline failed, and who hears of it. An element's error stops its
// part of the pipeline for good while webrtcbin's connection stays up: the sound server going
// away under the playback, say, leaves RTP arriving and nothing played or captured. Reported
// from the pipeline's bus on any thread; the handler is called once, on the reporting thread.
class MediaFailure {
  public:
    // Any thread.
    void report() {
        if (!failed_.exchange(true)) {
            handler_.call();
        }
    }
    bool failed() const { return failed_.load(); }
    // After it returns, the previous handler is no longer running.
    void setHandler(std::function<void()> handler) { handler_.set(std::move(handler)); }

  private:
    std::atomic<bool> failed_{false};
    SignalSlot<> handler_;
};

}  // namespace voicedock::gst
