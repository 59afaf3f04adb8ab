#pragma once

#include <cstdint>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace voicedock::audio {

// One client connection to the PulseAudio server (or a server that speaks its protocol), with
// its own event thread. The calls of the classes built on it wait for the server's answer on
// the calling thread; the event thread runs stream callbacks. Connects on first use and again
// after the server went away.
class PulseConnection {
  public:
    explicit PulseConnection(std::string clientName = "voicedock");
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;
    ~PulseConnection();

    // Holds the event thread off the pa_ objects. Not from the event thread itself.
    class Lock {
      public:
        explicit Lock(PulseConnection& connection);
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

      private:
        PulseConnection& connection_;
    };

    // With the lock held: connects when there is no live connection. False when no server
    // answers.
    bool ensureConnected();
    // With the lock held: the live context, or null.
    pa_context* context() const;
    pa_threaded_mainloop* loop() const { return loop_; }

    // With the lock held: waits until `operation` (which may be null: a failed request) is no
    // longer running, and releases it. False when it did not complete, for example because the
    // connection was lost.
    bool wait(pa_operation* operation);
    // With the lock held: waits for the next event of the connection or its streams.
    void waitForEvent();
    // From callbacks on the event thread: wakes `wait` and `waitForEvent`.
    void signal();

    // How many requests `wait` has waited for: each one a round trip to the server that holds
    // the calling thread. With the lock held, or from the thread that makes the requests.
    std::uint64_t requests() const { return requests_; }

  private:
    bool connect();
    void dropContext();

    std::string clientName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool running_ = false;
    std::uint64_t requests_ = 0;
};

}  // namespace voicedock::audio
