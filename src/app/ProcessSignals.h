#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace voicedock {

// The signals that end the helper: the system's requests to terminate (SIGTERM, SIGINT,
// SIGHUP) and the death of the host, its parent. They arrive through a signal descriptor
// instead of an asynchronous handler: read while the launch line is awaited, then on the Qt
// loop of the main thread.
//
// The host's death shows as the end of standard input only when no other process holds the
// pipe's write end; a grandchild of the host that inherited it keeps it open. So the kernel is
// also asked for a signal when the parent ends (PR_SET_PDEATHSIG). That signal also comes when
// only the parent's thread that started the helper ends, so it counts only once the parent is
// no longer the host: the helper has been handed to another process.
class ProcessSignals {
  public:
    enum class Kind { termination, hostDeath };

    // Blocks the signals for the calling thread and every thread started after it and opens
    // the descriptor. When no descriptor can be made, the signals are unblocked again (their
    // default action then ends the process at once) and the host's death is not asked for.
    // Call first thing in main, before any thread starts, with the parent process's id.
    explicit ProcessSignals(pid_t hostPID);
    ProcessSignals(const ProcessSignals&) = delete;
    ProcessSignals& operator=(const ProcessSignals&) = delete;
    ~ProcessSignals();

    // The descriptor that becomes readable when a signal arrives; -1 when there is none.
    int fd() const { return fd_; }
    // Whether the host has ended: the parent is no longer the process that started the helper
    // (which also covers a host that ended before its death signal was asked for).
    bool hostGone() const;

    // What has arrived, without waiting: a termination request or the host's death, the first
    // of them when several have; nothing when nothing that counts has.
    std::optional<Kind> take();

    // Needs a QCoreApplication. From now on, `handle` runs on the main thread for each signal
    // that counts.
    void deliver(std::function<void(Kind)> handle);

  private:
    // Reads one arrival; false when none is pending. `counts` says what it means, if anything.
    bool readOne(std::optional<Kind>& counts);
    void readPending();

    pid_t hostPID_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(Kind)> handle_;
};

}  // namespace voicedock
