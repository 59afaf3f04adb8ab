#pragma once

#include "async/Job.h"
#include "async/Scheduler.h"
#include "host/DockRect.h"
#include "host/HostReceiver.h"
#include "host/HostWriter.h"
#include "host/VoiceGrant.h"

#include <cstdint>

namespace voicedock {

// The application delegate: one per process, created once the launch line is accepted. It
// holds the launch values and is where the host's later lines arrive; every way out of the
// process goes through its single quit sequence.
class CallWindow final : public HostReceiver {
  public:
    CallWindow(VoiceGrant grant,
               DockRect dock,
               std::int32_t hostPID,
               async::Scheduler& scheduler,
               HostWriter writer);
    CallWindow(const CallWindow&) = delete;
    CallWindow& operator=(const CallWindow&) = delete;
    ~CallWindow() override;

    void applicationDidFinishLaunching();

    void receiveCanonicalTurnResult(const CanonicalTurnResult& result) override;
    void updateDock(const DockRect& dock) override;
    void quit() override;

    const VoiceGrant& grant() const { return grant_; }
    const DockRect& dock() const { return dock_; }
    std::int32_t hostPID() const { return hostPID_; }
    bool quitting() const { return quitting_; }

  private:
    static async::Task<void> endThenTerminate(CallWindow* self);

    VoiceGrant grant_;
    DockRect dock_;
    std::int32_t hostPID_;
    async::Scheduler& scheduler_;
    HostWriter writer_;
    bool quitting_ = false;
    async::Job quitJob_;
};

}  // namespace voicedock
