/*
 * Runs posted tasks on one worker thread in order of due time and then of posting. stop, postAt
 * and the worker share one mutex and condition variable. thread_ is declared last, so the other
 * members are set up before run starts.
 */
#include "EventLoop.h"

namespace voicedock::sim {

EventLoop::EventLoop() : thread_([this] { run(); }) {}

EventLoop::~EventLoop() {
    stop();
}

void EventLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void EventLoop::postAt(Clock::time_point when, Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.emplace(when, std::move(task));
    }
    changed_.notify_all();
}

void EventLoop::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto next = tasks_.begin();
        if (next->first > Clock::now()) {
            changed_.wait_until(lock, next->first);
            continue;
        }
        // The task is moved out and erased before the lock is released, so it runs without the
        // mutex held and may post further tasks without deadlock.
        Task task = std::move(next->second);
        tasks_.erase(next);
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace voicedock::sim
