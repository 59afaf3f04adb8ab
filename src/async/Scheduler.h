#pragma once

#include "async/Clock.h"
#include "async/ThreadAffinity.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace voicedock::async {

using Closure = std::function<void()>;

class Scheduler;

// Posts into a scheduler that may be gone by the time a callback fires: after the scheduler
// has shut down, posts are dropped instead of reaching freed memory. For callbacks that can
// outlive their scheduler (a completer held by a library, a network reply).
class PostTarget {
  public:
    explicit PostTarget(Scheduler* scheduler) : scheduler_(scheduler) {}
    PostTarget(const PostTarget&) = delete;
    PostTarget& operator=(const PostTarget&) = delete;

    // Any thread.
    void post(Closure task);

  private:
    friend class Scheduler;
    void detach();

    std::mutex mutex_;
    Scheduler* scheduler_;
};

// Names one delayed task so that it can be cancelled before it runs. Zero names none.
enum class TimerID : std::uint64_t { none = 0 };

// The main thread's task queue. Everything of the system runs on one thread; other threads
// only `post`. Delayed tasks run in deadline order, and tasks with equal deadlines in the
// order they were scheduled. Concrete schedulers decide where time comes from and when the
// queue gets served.
class Scheduler {
  public:
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    virtual ~Scheduler();

    virtual Instant now() const = 0;

    // The one thread-safe call: runs `task` on the main thread after the tasks posted before it.
    void post(Closure task);

    // Main thread only.
    TimerID postAt(Instant deadline, Closure task);
    TimerID postAfter(Duration delay, Closure task) {
        return postAt(now() + delay, std::move(task));
    }
    // Cancelling a timer that already ran, or was cancelled, does nothing.
    void cancel(TimerID timer);

    const std::shared_ptr<PostTarget>& postTarget() const { return postTarget_; }

    // The main thread: the one that made the scheduler.
    const ThreadAffinity& affinity() const { return affinity_; }

  protected:
    Scheduler() = default;

    // Called from any thread when the posted queue goes from empty to non-empty.
    virtual void wake() = 0;
    // Called on the main thread whenever the earliest deadline may have changed.
    virtual void deadlinesChanged() {}

    // Runs the tasks that were posted before this call; later posts wait for the next turn, so
    // a task that posts itself again cannot starve the loop. Returns whether any ran.
    bool runPosted();
    // Runs one timer whose deadline is at or before `time`. Returns whether one ran.
    bool runOneDueTimer(Instant time);
    bool hasPosted() const;
    std::optional<Instant> earliestDeadline() const;

    // Stops posts through `postTarget()`, then destroys every queued task, including tasks
    // queued by the destructors of those tasks. Concrete schedulers call it first thing in
    // their destructors, while they are still whole.
    void discardAll();

  private:
    ThreadAffinity affinity_;

    struct TimerKey {
        Instant deadline;
        std::uint64_t sequence;
        auto operator<=>(const TimerKey&) const = default;
    };

    std::shared_ptr<PostTarget> postTarget_ = std::make_shared<PostTarget>(this);
    mutable std::mutex postedMutex_;
    std::deque<Closure> posted_;

    std::map<TimerKey, Closure> timers_;
    std::map<std::uint64_t, Instant> deadlineOf_;
    std::uint64_t nextSequence_ = 1;
};

}  // namespace voicedock::async
