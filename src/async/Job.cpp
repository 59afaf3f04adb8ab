#include "async/Job.h"

namespace voicedock::async {

JobState::~JobState() {
    if (root_ && !finished_) {
        root_.destroy();
    }
}

void JobState::cancel() {
    if (cancelled_ || finished_) {
        return;
    }
    cancelled_ = true;
    if (auto wait = currentWait_.lock()) {
        // `wait` keeps the job alive while the hook lets go of the timer or completion that
        // held it.
        wait->cancel();
    }
}

void JobState::start(std::coroutine_handle<> root) {
    root_ = root;
    scheduler_.post([self = shared_from_this()] { self->root_.resume(); });
}

void JobState::finish() noexcept {
    finished_ = true;
    // Called from the root's final suspension, the one point where its frame may go.
    std::exchange(root_, {}).destroy();
    for (auto& joiner : std::exchange(joiners_, {})) {
        WaitSlot::resolveLater(joiner, false);
    }
}

void WaitSlot::resolve(bool cutShort) {
    if (resolved_) {
        return;
    }
    resolved_ = true;
    cutShort_ = cutShort;
    cancelHook_ = nullptr;
    // The job must outlive its own resumption, and must not keep itself alive afterwards.
    const auto job = std::move(job_);
    waiter_.resume();
}

void WaitSlot::resolveLater(const std::shared_ptr<WaitSlot>& slot, bool cutShort) {
    slot->target_->post([slot, cutShort] { slot->resolve(cutShort); });
}

void WaitSlot::cancel() {
    if (resolved_) {
        return;
    }
    if (auto hook = std::exchange(cancelHook_, {})) {
        hook();
    }
    resolveLater(shared_from_this(), true);
}

Job spawn(Scheduler& scheduler, Task<void> body) {
    auto state = std::make_shared<JobState>(scheduler);
    auto handle = body.release();
    handle.promise().job = state.get();
    state->start(handle);
    return Job(std::move(state));
}

std::coroutine_handle<> detail::PromiseBase::finishRoot(JobState* job,
                                                        std::exception_ptr exception) noexcept {
    if (exception) {
        // A job's body handles its own failures; one that escapes is a programming error.
        std::terminate();
    }
    job->finish();
    return std::noop_coroutine();
}

}  // namespace voicedock::async
