#pragma once

#include "peer/gst/GObjectRef.h"

#include <gst/gst.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace voicedock::gst {

// The one thread of ours that works on the calls' pipelines away from the main thread and the
// streaming threads, in the order the work was handed over, joined on destruction after the last
// of it.
//
// Stopping a pipeline waits on its sound server elements, which wait for the server's answers
// (libpulse's 30 s each, three of them for the playback): a server that hangs must not hold
// the main thread that closes the call. A latency recalculation must not run on the streaming
// thread that asked for it; GStreamer's own thread pool would do, but it holds the pipeline
// while it works, so the pool could let go of a pipeline last and finalise it (webrtcbin,
// libnice, pulsesink and all) on a thread nobody waits for, beside the next call's set-up or
// the process's exit. Here every reference the work holds is let go on this thread.
class PipelineWorker {
  public:
    PipelineWorker();
    PipelineWorker(const PipelineWorker&) = delete;
    PipelineWorker& operator=(const PipelineWorker&) = delete;
    // Finishes every piece of work handed over.
    ~PipelineWorker();

    // Stops the pipeline (to NULL) and drops this reference to it. Any thread.
    void retire(GObjectRef<GstElement> pipeline);
    // Distributes the pipeline's latency anew. Any thread.
    void recalculateLatency(GObjectRef<GstElement> pipeline);

  private:
    enum class Work { retire, recalculateLatency };
    struct Item {
        Work work = Work::retire;
        GObjectRef<GstElement> pipeline;
    };

    void hand(Item item);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> pending_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace voicedock::gst
