/*
 * Queues the pipelines handed to retire and sets each to NULL, one at a time and in order, on the
 * worker thread the constructor starts. The destructor sets ending_ and joins.
 */
#include "peer/gst/PipelineTeardown.h"

#include <utility>

namespace voicedock::gst {

// worker_ is declared last, so the mutex, queue and flag exist before run starts.
PipelineTeardown::PipelineTeardown() : worker_([this] { run(); }) {}

PipelineTeardown::~PipelineTeardown() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void PipelineTeardown::retire(GObjectRef<GstElement> pipeline) {
    if (!pipeline) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        pending_.push_back(std::move(pipeline));
    }
    wake_.notify_one();
}

void PipelineTeardown::run() {
    while (true) {
        GObjectRef<GstElement> pipeline;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !pending_.empty(); });
            // The queue can only be empty here once ending_ is set, so pipelines still queued at
            // destruction are stopped before the thread returns.
            if (pending_.empty()) {
                return;
            }
            pipeline = std::move(pending_.front());
            pending_.pop_front();
        }
        // Runs outside the lock so retire never waits on a stopping pipeline. The reference is
        // dropped at the end of this iteration, on this thread.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
}

}  // namespace voicedock::gst
