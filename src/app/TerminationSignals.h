#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace voicedock {

// The system's requests to terminate (SIGTERM, SIGINT, SIGHUP), delivered on the Qt loop of the
// main thread through a signal descriptor instead of an asynchronous handler.
class TerminationSignals {
  public:
    // Blocks the three signals for the calling thread and every thread started after it, so
    // that only the descriptor sees them. Call first thing in main, before any thread starts.
    static void block();

    // Needs a QCoreApplication. `onRequest` runs on the main thread once per signal received.
    explicit TerminationSignals(std::function<void()> onRequest);
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    ~TerminationSignals();

  private:
    void readPending();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onRequest_;
};

}  // namespace voicedock
