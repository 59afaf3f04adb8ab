/*
 * Runs retirement and latency recalculation for pipelines on one thread, in the order they were
 * handed over. hand queues an Item under the mutex and wakes run, which takes one item at a time
 * and works on it outside the lock. The destructor lets the queue drain before joining.
 */
#include "peer/gst/PipelineWorker.h"

#include <utility>

namespace voicedock::gst {

// thread_ is the last member, so the mutex, queue and flag are ready before run starts.
PipelineWorker::PipelineWorker() : thread_([this] { run(); }) {}

PipelineWorker::~PipelineWorker() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void PipelineWorker::retire(GObjectRef<GstElement> pipeline) {
    hand({Work::retire, std::move(pipeline)});
}

void PipelineWorker::recalculateLatency(GObjectRef<GstElement> pipeline) {
    hand({Work::recalculateLatency, std::move(pipeline)});
}

void PipelineWorker::hand(Item item) {
    // Items with a null pipeline are dropped and never queued.
    if (!item.pipeline) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        pending_.push_back(std::move(item));
    }
    wake_.notify_one();
}

void PipelineWorker::run() {
    while (true) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !pending_.empty(); });
            // The queue is empty here only after ending_ is set, so every item queued before
            // destruction still runs.
            if (pending_.empty()) {
                return;
            }
            item = std::move(pending_.front());
            pending_.pop_front();
        }
        // item goes out of scope at the end of each iteration, so its pipeline reference is
        // released on this thread.
        switch (item.work) {
            case Work::retire:
                gst_element_set_state(item.pipeline.get(), GST_STATE_NULL);
                break;
            case Work::recalculateLatency:
                gst_bin_recalculate_latency(GST_BIN(item.pipeline.get()));
                break;
        }
    }
}

}  // namespace voicedock::gst
