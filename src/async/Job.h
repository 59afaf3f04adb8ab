#pragma once

#include "async/CancelledError.h"
#include "async/Scheduler.h"
#include "async/Task.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace voicedock::async {

class WaitSlot;

// The shared state of one job: its root frame, its cancellation flag and the wait it is
// suspended in. A suspended job is kept alive by whatever will resume it (a timer, a
// completion, a joined job) and by `Job` handles; when the last of them lets go while the
// job is still suspended, its frames are destroyed without resuming.
class JobState : public std::enable_shared_from_this<JobState> {
  public:
    explicit JobState(Scheduler& scheduler) : scheduler_(scheduler) {}
    JobState(const JobState&) = delete;
    JobState& operator=(const JobState&) = delete;
    ~JobState();

    Scheduler& scheduler() const { return scheduler_; }
    bool cancelled() const { return cancelled_; }
    bool finished() const { return finished_; }

    void cancel();

    // For the awaitables of this library: the wait the job is suspended in now.
    void beginWait(const std::shared_ptr<WaitSlot>& slot) { currentWait_ = slot; }
    void addJoiner(std::shared_ptr<WaitSlot> slot) { joiners_.push_back(std::move(slot)); }

    // For `spawn`: takes ownership of the root frame and schedules its first step.
    void start(std::coroutine_handle<> root);
    void finish() noexcept;

  private:
    Scheduler& scheduler_;
    std::coroutine_handle<> root_;
    bool cancelled_ = false;
    bool finished_ = false;
    std::weak_ptr<WaitSlot> currentWait_;
    std::vector<std::shared_ptr<WaitSlot>> joiners_;
};

// One suspension of a job, held by whatever is to resume it. The first resolution resumes
// the job; later ones do nothing. `resolve` runs on the main thread.
class WaitSlot : public std::enable_shared_from_this<WaitSlot> {
  public:
    WaitSlot(std::shared_ptr<JobState> job, std::coroutine_handle<> waiter)
        : job_(std::move(job)), waiter_(waiter), target_(job_->scheduler().postTarget()) {}

    bool resolved() const { return resolved_; }
    bool cutShort() const { return cutShort_; }

    void resolve(bool cutShort);
    // Resolves from the next turn of the main queue; safe from any thread, also after the
    // scheduler is gone (the slot, and with it the job, is then simply dropped).
    static void resolveLater(const std::shared_ptr<WaitSlot>& slot, bool cutShort);
    // What cancelling the job does besides resolving the slot (drop a timer, say).
    void onCancel(std::function<void()> hook) { cancelHook_ = std::move(hook); }
    void cancel();

  private:
    std::shared_ptr<JobState> job_;
    std::coroutine_handle<> waiter_;
    std::shared_ptr<PostTarget> target_;
    std::function<void()> cancelHook_;
    bool resolved_ = false;
    bool cutShort_ = false;
};

// Handle of a started job. Copies refer to the same job; dropping every handle does not stop
// the job, it runs on until it finishes.
class Job {
  public:
    Job() = default;
    explicit Job(std::shared_ptr<JobState> state) : state_(std::move(state)) {}

    bool valid() const { return static_cast<bool>(state_); }
    // Cooperative: ends the job's current wait early; the job decides what to do next.
    void cancel() const {
        if (state_) {
            state_->cancel();
        }
    }
    bool cancelled() const { return state_ && state_->cancelled(); }
    bool finished() const { return state_ && state_->finished(); }

    // Awaitable from another job: resumes once this job has finished, or when the awaiting job
    // is cancelled. Gives true when the job finished (an empty handle counts as finished).
    auto join() const;

    friend bool operator==(const Job&, const Job&) = default;

  private:
    std::shared_ptr<JobState> state_;
};

// Starts `body` as a job on `scheduler`: its first step runs on a later turn of the main queue.
Job spawn(Scheduler& scheduler, Task<void> body);

namespace detail {

template <typename Promise>
std::shared_ptr<JobState> jobOf(std::coroutine_handle<Promise> handle) {
    assert(handle.promise().job && "awaited outside a job");
    return handle.promise().job->shared_from_this();
}

// The frame only watches its slot: owning it would tie the job to itself.
struct WaitAwaiterBase {
    std::weak_ptr<WaitSlot> slot;
    bool cutShort() const {
        auto live = slot.lock();
        return live && live->cutShort();
    }
};

}  // namespace detail

namespace detail {

struct CancelledAwaiter {
    bool cancelled = false;
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) noexcept {
        cancelled = handle.promise().job->cancelled();
        return false;
    }
    bool await_resume() noexcept { return cancelled; }
};

struct SleepAwaiter : WaitAwaiterBase {
    Duration delay{};
    bool skipped = false;

    bool await_ready() noexcept { return false; }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto job = jobOf(handle);
        if (job->cancelled()) {
            skipped = true;
            return false;
        }
        Scheduler& scheduler = job->scheduler();
        auto waiting = std::make_shared<WaitSlot>(job, handle);
        const TimerID timer = scheduler.postAfter(delay, [waiting] { waiting->resolve(false); });
        waiting->onCancel([&scheduler, timer] { scheduler.cancel(timer); });
        job->beginWait(waiting);
        slot = waiting;
        return true;
    }
    bool await_resume() noexcept { return !skipped && !cutShort(); }
};

struct JoinAwaiter : WaitAwaiterBase {
    std::shared_ptr<JobState> target;

    bool await_ready() noexcept { return !target || target->finished(); }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto job = jobOf(handle);
        if (job->cancelled()) {
            return false;
        }
        auto waiting = std::make_shared<WaitSlot>(job, handle);
        job->beginWait(waiting);
        slot = waiting;
        target->addJoiner(std::move(waiting));
        return true;
    }
    bool await_resume() noexcept { return !target || target->finished(); }
};

}  // namespace detail

// `co_await isCancelled()` tells whether the current job has been cancelled.
inline detail::CancelledAwaiter isCancelled() {
    return {};
}

// `co_await throwIfCancelled()` after a wait: raises `error` when the current job has been
// cancelled, so that a cancelled job never goes on to touch what it worked for. Operations
// whose callers expect an error of their own pass it in.
template <typename Error = CancelledError>
Task<void> throwIfCancelled(Error error = Error()) {
    const bool cancelled = co_await isCancelled();
    if (cancelled) {
        throw error;
    }
}

// `co_await sleep(d)` resumes at now() + d and gives true, or gives false as soon as the job
// is cancelled (at once when it already was). The one way to wait and stop:
//     const bool slept = co_await async::sleep(d);
//     if (!slept) {
//         co_return;
//     }
inline detail::SleepAwaiter sleep(Duration delay) {
    detail::SleepAwaiter awaiter;
    awaiter.delay = delay;
    return awaiter;
}

inline auto Job::join() const {
    detail::JoinAwaiter awaiter;
    awaiter.target = state_;
    return awaiter;
}

}  // namespace voicedock::async
