#pragma once

#include "async/Job.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace voicedock::async {

namespace detail {

template <typename T>
struct CompletionState {
    std::mutex mutex;
    std::optional<T> value;
    bool abandoned = false;
    std::shared_ptr<WaitSlot> waiter;

    // Returns the waiter to wake, if one is waiting and the outcome is new.
    std::shared_ptr<WaitSlot> settle(std::optional<T> result) {
        std::lock_guard lock(mutex);
        if (value || abandoned) {
            return nullptr;
        }
        if (result) {
            value = std::move(result);
        } else {
            abandoned = true;
        }
        return std::move(waiter);
    }
};

// Shared by every copy of one completer: when the last copy goes without completing, the
// waiting job learns that no value will come.
template <typename T>
struct CompleterToken {
    explicit CompleterToken(std::shared_ptr<CompletionState<T>> shared)
        : state(std::move(shared)) {}
    CompleterToken(const CompleterToken&) = delete;
    CompleterToken& operator=(const CompleterToken&) = delete;
    std::shared_ptr<CompletionState<T>> state;
    ~CompleterToken() {
        if (auto waiter = state->settle(std::nullopt)) {
            WaitSlot::resolveLater(waiter, false);
        }
    }
};

template <typename T>
struct CompletionAwaiter : WaitAwaiterBase {
    std::shared_ptr<CompletionState<T>> state;
    bool cancelledBeforeWait = false;

    bool await_ready() {
        std::lock_guard lock(state->mutex);
        return state->value || state->abandoned;
    }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        auto job = jobOf(handle);
        if (job->cancelled()) {
            cancelledBeforeWait = true;
            return false;
        }
        auto waiting = std::make_shared<WaitSlot>(job, handle);
        {
            std::lock_guard lock(state->mutex);
            if (state->value || state->abandoned) {
                return false;
            }
            state->waiter = waiting;
        }
        waiting->onCancel([weak = std::weak_ptr(state)] {
            if (auto live = weak.lock()) {
                std::lock_guard lock(live->mutex);
                live->waiter.reset();
            }
        });
        job->beginWait(waiting);
        slot = waiting;
        return true;
    }
    std::optional<T> await_resume() {
        if (cancelledBeforeWait || cutShort()) {
            return std::nullopt;
        }
        std::lock_guard lock(state->mutex);
        return state->value;
    }
};

}  // namespace detail

template <typename T>
class Completer;

// A one-shot value (T is not void: use std::monostate for a bare signal) that a callback on any
// thread hands to a waiting job. The job awaits the `Completion`; the callback keeps a `Completer`.
// `co_await` gives the value, or nothing when the job was cancelled first or every completer was
// dropped without completing.
template <typename T>
class Completion {
  public:
    Completion() : state_(std::make_shared<detail::CompletionState<T>>()) {}
    Completion(Completion&&) noexcept = default;
    Completion& operator=(Completion&&) noexcept = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    // Every completer of one completion shares its fate: the waiter hears of abandonment
    // only when the last of them is gone.
    Completer<T> completer() {
        auto token = token_.lock();
        if (!token) {
            token = std::make_shared<detail::CompleterToken<T>>(state_);
            token_ = token;
        }
        return Completer<T>(std::move(token));
    }

    auto operator co_await() {
        detail::CompletionAwaiter<T> awaiter;
        awaiter.state = state_;
        return awaiter;
    }

  private:
    std::shared_ptr<detail::CompletionState<T>> state_;
    std::weak_ptr<detail::CompleterToken<T>> token_;
};

template <typename T>
class Completer {
  public:
    // Thread-safe; only the first call counts.
    void complete(T value) const {
        if (auto waiter = token_->state->settle(std::move(value))) {
            WaitSlot::resolveLater(waiter, false);
        }
    }

  private:
    friend class Completion<T>;
    explicit Completer(std::shared_ptr<detail::CompleterToken<T>> token)
        : token_(std::move(token)) {}

    std::shared_ptr<detail::CompleterToken<T>> token_;
};

}  // namespace voicedock::async
