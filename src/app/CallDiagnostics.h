#pragma once

#include "async/Scheduler.h"
#include "call/VoiceCall.h"

#include <memory>

namespace voicedock {

// Notes under voicedock.call the call's phases as they change, and the panel's language with
// the string table its texts come from (at start and at each change of language), so that a
// misplaced installation shows. The call's observers run before each assignment, so the new
// value is read on the next turn of the queue.
class CallDiagnostics {
  public:
    CallDiagnostics(std::shared_ptr<VoiceCall> call, async::Scheduler& scheduler);
    CallDiagnostics(const CallDiagnostics&) = delete;
    CallDiagnostics& operator=(const CallDiagnostics&) = delete;

  private:
    void notePhase();
    void noteCopy();

    std::shared_ptr<VoiceCall> call_;
    async::Scheduler& scheduler_;
    VoiceCall::Phase noted_;
    std::shared_ptr<CallDiagnostics*> self_ = std::make_shared<CallDiagnostics*>(this);
    Subscription subscription_;
};

}  // namespace voicedock
