/*
 * Implements the shared queue: post appends under a mutex from any thread, while timers sit in two
 * maps kept in step on the main thread, one ordered by deadline then sequence, one mapping each
 * TimerID to its deadline.
 */
#include "async/Scheduler.h"

namespace voicedock::async {

Scheduler::~Scheduler() = default;

void PostTarget::post(Closure task) {
    {
        std::lock_guard lock(mutex_);
        if (scheduler_) {
            scheduler_->post(std::move(task));
            return;
        }
    }
    // `task` is dropped here, outside the lock: its destructor may post again.
}

void PostTarget::detach() {
    std::lock_guard lock(mutex_);
    scheduler_ = nullptr;
}

void Scheduler::post(Closure task) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(postedMutex_);
        wasEmpty = posted_.empty();
        posted_.push_back(std::move(task));
    }
    // Wakes only when the queue goes from empty to non-empty; later posts join a batch that the
    // pending wake already covers.
    if (wasEmpty) {
        wake();
    }
}

TimerID Scheduler::postAt(Instant deadline, Closure task) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    // Sequences start at 1 and only grow, so zero stays free for TimerID::none and equal deadlines
    // run in scheduling order.
    const std::uint64_t sequence = nextSequence_++;
    timers_.emplace(TimerKey{deadline, sequence}, std::move(task));
    deadlineOf_.emplace(sequence, deadline);
    deadlinesChanged();
    return TimerID{sequence};
}

void Scheduler::cancel(TimerID timer) {
    VOICEDOCK_ASSERT_AFFINITY(affinity_);
    const auto sequence = static_cast<std::uint64_t>(timer);
    const auto found = deadlineOf_.find(sequence);
    if (found == deadlineOf_.end()) {
        return;
    }
    // The stored deadline is needed to find the node, because timers_ is ordered by deadline first
    // and a TimerID alone cannot locate it.
    const auto node = timers_.extract(TimerKey{found->second, sequence});
    deadlineOf_.erase(found);
    deadlinesChanged();
    // `node` is destroyed here, after the maps are consistent again: its closure may own
    // objects whose destructors cancel further timers.
}

bool Scheduler::runPosted() {
    std::deque<Closure> batch;
    {
        std::lock_guard lock(postedMutex_);
        batch.swap(posted_);
    }
    for (auto& task : batch) {
        task();
        // Clearing each closure right after it runs releases what it captured before the next task
        // starts.
        task = nullptr;
    }
    return !batch.empty();
}

bool Scheduler::runOneDueTimer(Instant time) {
    if (timers_.empty() || timers_.begin()->first.deadline > time) {
        return false;
    }
    auto node = timers_.extract(timers_.begin());
    deadlineOf_.erase(node.key().sequence);
    // The timer has left both maps and deadlinesChanged has fired before the closure runs, so the
    // closure may schedule or cancel timers.
    deadlinesChanged();
    node.mapped()();
    return true;
}

bool Scheduler::hasPosted() const {
    std::lock_guard lock(postedMutex_);
    return !posted_.empty();
}

std::optional<Instant> Scheduler::earliestDeadline() const {
    if (timers_.empty()) {
        return std::nullopt;
    }
    return timers_.begin()->first.deadline;
}

void Scheduler::discardAll() {
    postTarget_->detach();
    for (;;) {
        std::deque<Closure> posted;
        {
            std::lock_guard lock(postedMutex_);
            posted.swap(posted_);
        }
        auto timers = std::exchange(timers_, {});
        deadlineOf_.clear();
        if (posted.empty() && timers.empty()) {
            return;
        }
        // `posted` and `timers` die here and may queue new tasks while they do.
    }
}

}  // namespace voicedock::async
