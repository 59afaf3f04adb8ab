#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_server_info;
struct pa_threaded_mainloop;

namespace voicedock::audio {

// One client connection to the PulseAudio server (or a server that speaks its protocol), with
// its own event thread. The calls of the classes built on it wait for the server's answer on
// the calling thread; the event thread runs stream callbacks. Connects on first use and again
// after the server went away.
//
// Every wait is bounded by a short deadline, far inside libpulse's own 30 s: the callers are on
// the main thread, and a server that hangs without going away (stopped, swapped out, deadlocked)
// must not freeze the panel. A missed deadline counts as no answer; from then on the connection
// answers nothing at once (no server) until the server has answered a probe, so that a hung
// server costs the main thread one deadline, not one per request.
class PulseConnection {
  public:
    static constexpr auto kReplyDeadline = std::chrono::milliseconds(250);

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
    // answers, or the server missed a deadline and has not answered since.
    bool ensureConnected();
    // With the lock held: the live context, or null.
    pa_context* context() const;
    pa_threaded_mainloop* loop() const { return loop_; }

    // With the lock held: waits until `operation` (which may be null: a failed request) is no
    // longer running, and releases it. False when it did not complete: the connection was lost,
    // or the deadline passed (the operation is then cancelled: its callbacks never run).
    bool wait(pa_operation* operation);
    // With the lock held: waits for events of the connection or its streams until `finished`
    // holds. False when the deadline passed first.
    bool waitUntil(const std::function<bool()>& finished);
    // From callbacks on the event thread: wakes `wait` and `waitUntil`.
    void signal();

    // How many requests `wait` has waited for: each one a round trip to the server that holds
    // the calling thread. With the lock held, or from the thread that makes the requests.
    std::uint64_t requests() const { return requests_; }

  private:
    bool connect();
    void dropContext();
    // A deadline was missed: answer nothing until the server answers again.
    void unanswered();
    void dropProbe();

    static void onContextState(pa_context* context, void* userdata);
    static void onProbeAnswer(pa_context* context, const pa_server_info*, void* userdata);

    std::string clientName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_operation* probe_ = nullptr;
    bool running_ = false;
    bool silent_ = false;  // missed a deadline, no answer since
    std::uint64_t requests_ = 0;
};

}  // namespace voicedock::audio
