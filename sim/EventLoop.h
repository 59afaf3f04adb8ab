#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace voicedock::sim {

// The simulator's one thread of state: every decision about the session, the conversation and
// the scenario runs here, in order. The HTTPS server's and GStreamer's threads hand work in with
// `post` or wait for an answer with `invoke`.
class EventLoop {
  public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    // Stops the thread; tasks not yet run are dropped.
    ~EventLoop();
    // The same, before the owner takes down what the tasks reach. Not on the loop itself.
    void stop();

    void post(Task task) { postAt(Clock::now(), std::move(task)); }
    void postAfter(Clock::duration delay, Task task) {
        postAt(Clock::now() + delay, std::move(task));
    }
    void postAt(Clock::time_point when, Task task);

    // Runs `work` on the loop and gives its result; runs it at once when called on the loop.
    template <typename Work>
    auto invoke(Work work) -> std::invoke_result_t<Work> {
        if (onLoop()) {
            return work();
        }
        std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    bool onLoop() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    // Ordered by time, then by the order of posting.
    std::multimap<Clock::time_point, Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace voicedock::sim
