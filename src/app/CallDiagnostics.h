#pragma once

#include "async/Scheduler.h"
#include "call/VoiceCall.h"

#include <memory>

namespace voicedock {

// Notes the call's phases under voicedock.call as they change. The call's observers run
// before each assignment, so the new phase is read on the next turn of the queue.
class CallDiagnostics {
  public:
    CallDiagnostics(std::shared_ptr<VoiceCall> call, async::Scheduler& scheduler);
    CallDiagnostics(const CallDiagnostics&) = delete;
    CallDiagnostics& operator=(const CallDiagnostics&) = delete;

  private:
    void notePhase();

    std::shared_ptr<VoiceCall> call_;
    async::Scheduler& scheduler_;
    VoiceCall::Phase noted_;
    std::shared_ptr<CallDiagnostics*> self_ = std::make_shared<CallDiagnostics*>(this);
    Subscription subscription_;
};

}  // namespace voicedock
