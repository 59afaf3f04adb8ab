#include "app/CallDiagnostics.h"

#include "app/Diagnostics.h"

namespace voicedock {

CallDiagnostics::CallDiagnostics(std::shared_ptr<VoiceCall> call, async::Scheduler& scheduler)
    : call_(std::move(call)), scheduler_(scheduler), noted_(call_->phase()) {
    if (!lcCall().isInfoEnabled()) {
        return;
    }
    std::weak_ptr<CallDiagnostics*> weak = self_;
    subscription_ = call_->observe([this, weak](VoiceCall::Property property) {
        if (property == VoiceCall::Property::phase) {
            scheduler_.post([weak] {
                if (const auto self = weak.lock()) {
                    (*self)->notePhase();
                }
            });
        }
    });
}

void CallDiagnostics::notePhase() {
    const VoiceCall::Phase phase = call_->phase();
    if (phase != noted_) {
        noted_ = phase;
        qCInfo(lcCall) << "phase" << std::string(toString(phase)).c_str();
    }
}

}  // namespace voicedock
