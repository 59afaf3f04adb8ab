#pragma once

#include <atomic>
#include <thread>

namespace voicedock::async {

// Which thread an object belongs to: the one that made the affinity. Each Scheduler owns one
// for its main thread; a main-thread class without a scheduler keeps its own. A callback that
// reaches such an object from a GStreamer, PulseAudio or network thread is a bug that a
// debugger rarely catches; `VOICEDOCK_ASSERT_AFFINITY` makes it fail at the entry point.
class ThreadAffinity {
  public:
    ThreadAffinity() = default;
    ThreadAffinity(const ThreadAffinity&) = delete;
    ThreadAffinity& operator=(const ThreadAffinity&) = delete;

    bool onOwningThread() const { return std::this_thread::get_id() == owner_.load(); }

    // Aborts with a message naming `entryPoint` unless called on the owning thread.
    void check(const char* entryPoint) const;

  private:
    std::atomic<std::thread::id> owner_{std::this_thread::get_id()};
};

// Whether VOICEDOCK_ASSERT_AFFINITY checks in this build (debug and sanitizer builds).
#ifdef VOICEDOCK_THREAD_CHECKS
inline constexpr bool kThreadChecksEnabled = true;
#else
inline constexpr bool kThreadChecksEnabled = false;
#endif

}  // namespace voicedock::async

// At the public entry points of main-thread classes: `affinity` is a ThreadAffinity, usually
// the scheduler's.
#ifdef VOICEDOCK_THREAD_CHECKS
#define VOICEDOCK_ASSERT_AFFINITY(affinity) (affinity).check(__func__)
#else
#define VOICEDOCK_ASSERT_AFFINITY(affinity) static_cast<void>(0)
#endif
