#pragma once

#include "peer/gst/GObjectRef.h"

#include <gst/gst.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace voicedock::gst {

// Takes the pipelines of ended calls down and lets go of them, on a thread of its own. Stopping
// a pipeline waits on its sound server elements, which wait for the server's answers (libpulse's
// 30 s each, three of them for the playback): a server that hangs must not hold the main thread
// that closes the call. One thread, in the order handed over, joined on destruction after the
// last one: no pipeline is finalised on a thread nobody waits for.
class PipelineTeardown {
  public:
    PipelineTeardown();
    PipelineTeardown(const PipelineTeardown&) = delete;
    PipelineTeardown& operator=(const PipelineTeardown&) = delete;
    // Finishes every pipeline handed over.
    ~PipelineTeardown();

    // Stops the pipeline (to NULL) and drops this reference to it.
    void retire(GObjectRef<GstElement> pipeline);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<GObjectRef<GstElement>> pending_;
    bool ending_ = false;
    std::thread worker_;
};

}  // namespace voicedock::gst
