/*
 * Logs the call's phase as it changes and, at start and on each change of copy, the texts'
 * language and the path of their string table. With info logging off for lcCall the constructor
 * does nothing after recording the starting phase. Otherwise the observer keeps only phase and
 * copy changes and posts the matching note to the scheduler. The posted job holds a weak pointer
 * to self_, so a note queued before destruction does nothing.
 */
#include "app/CallDiagnostics.h"

#include "app/Diagnostics.h"

namespace voicedock {

CallDiagnostics::CallDiagnostics(std::shared_ptr<VoiceCall> call, async::Scheduler& scheduler)
    : call_(std::move(call)), scheduler_(scheduler), noted_(call_->phase()) {
    if (!lcCall().isInfoEnabled()) {
        return;
    }
    noteCopy();
    std::weak_ptr<CallDiagnostics*> weak = self_;
    subscription_ = call_->observe([this, weak](VoiceCall::Property property) {
        if (property != VoiceCall::Property::phase && property != VoiceCall::Property::copy) {
            return;
        }
        scheduler_.post([weak, property] {
            if (const auto self = weak.lock()) {
                property == VoiceCall::Property::phase ? (*self)->notePhase() : (*self)->noteCopy();
            }
        });
    });
}

void CallDiagnostics::notePhase() {
    const VoiceCall::Phase phase = call_->phase();
    // Several posted notes may read the same phase; comparing with noted_ logs each phase once.
    if (phase != noted_) {
        noted_ = phase;
        qCInfo(lcCall) << "phase" << std::string(toString(phase)).c_str();
    }
}

void CallDiagnostics::noteCopy() {
    const VoiceCopy& copy = call_->copy();
    if (copy.catalogue()) {
        qCInfo(lcCall) << "texts in" << copy.language().c_str() << "from"
                       << copy.catalogue()->path().c_str();
    } else {
        qCInfo(lcCall) << "texts in" << copy.language().c_str() << "have no string table";
    }
}

}  // namespace voicedock
