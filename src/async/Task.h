#pragma once

#include <cassert>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace voicedock::async {

class JobState;

namespace detail {

// Every coroutine frame of a job points at that job's state, so that the innermost wait can
// be cut short when the job is cancelled.
struct PromiseBase {
    JobState* job = nullptr;
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            if (auto next = self.promise().continuation) {
                return next;
            }
            return finishRoot(self.promise().job, self.promise().exception);
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    // Defined with JobState: marks the job finished and wakes its joiners.
    static std::coroutine_handle<> finishRoot(JobState* job, std::exception_ptr exception) noexcept;
};

template <typename T>
struct Promise;

}  // namespace detail

// A lazily started coroutine. It runs when it is awaited from another task of the same job,
// or when it is handed to `spawn` as the body of a job.
template <typename T = void>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::Promise<T>;

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }

    auto operator co_await() && noexcept {
        assert(handle_);
        return Awaiter{handle_};
    }

    // Hands the frame over to a job, which destroys it when the job has finished.
    std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }

  private:
    struct Awaiter {
        std::coroutine_handle<promise_type> child;
        bool await_ready() noexcept { return false; }
        template <typename ParentPromise>
        std::coroutine_handle<> await_suspend(
            std::coroutine_handle<ParentPromise> parent) noexcept {
            child.promise().job = parent.promise().job;
            child.promise().continuation = parent;
            return child;
        }
        T await_resume() { return child.promise().result(); }
    };

    void reset() {
        if (handle_) {
            handle_.destroy();
            handle_ = {};
        }
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() {
        return Task<T>(std::coroutine_handle<Promise>::from_promise(*this));
    }
    template <typename U>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    T result() {
        if (exception) {
            std::rethrow_exception(exception);
        }
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() {
        return Task<void>(std::coroutine_handle<Promise>::from_promise(*this));
    }
    void return_void() noexcept {}
    void result() {
        if (exception) {
            std::rethrow_exception(exception);
        }
    }
};

}  // namespace detail
}  // namespace voicedock::async
