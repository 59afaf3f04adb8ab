/*
 * Mirrors a VoiceCall into Qt properties for the call panel. Change announcements from the call
 * post at most one refresh to the scheduler at a time; refresh re-reads the call, compares it
 * against cached snapshots of presentation, state, microphones and speech level, and emits only
 * the signals whose groups changed. The getters derive status, captions visibility and microphone
 * rows from those snapshots, and the control methods forward to the call.
 */
#include "ui/CallViewModel.h"

#include "ui/AgentInitial.h"
#include "ui/CallPanelSize.h"
#include "ui/CallStatus.h"
#include "ui/PortraitJPEG.h"
#include "ui/SpeechGlow.h"

#include <QGuiApplication>

#include <cmath>

namespace voicedock::ui {

namespace {

QString qString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Decoded once, for the largest portrait the panel shows on the sharpest screen.
QImage decodePortrait(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) {
        return {};
    }
    // Without an application object the ratio falls back to 1; at ratio 2 the decode size is 420,
    // and at 1.25 it is 262.5 rounded up to 263.
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return decodePortraitJPEG(*bytes,
                              static_cast<int>(std::ceil(CallPanelSize::kMaximumDiameter * ratio)));
}

}  // namespace

CallViewModel::CallViewModel(std::shared_ptr<VoiceCall> call,
                             async::Scheduler& scheduler,
                             std::function<void()> close,
                             QObject* parent)
    : QObject(parent),
      call_(std::move(call)),
      scheduler_(scheduler),
      close_(std::move(close)),
      self_(std::make_shared<CallViewModel*>(this)),
      brand_(QString::fromStdString(call_->brand())),
      portrait_(decodePortrait(call_->portraitJPEG())),
      captions_(this) {
    // The first refresh runs before subscribing, so every property holds the call's values before
    // QML reads any of them.
    refresh();
    // The observer only schedules; reading the call inside the announcement would see values
    // before they are assigned.
    subscription_ = call_->observe([this](VoiceCall::Property) { scheduleRefresh(); });
}

CallViewModel::~CallViewModel() {
    *self_ = nullptr;
}

void CallViewModel::scheduleRefresh() {
    // Further announcements while a refresh is pending fold into that one refresh.
    if (refreshPosted_) {
        return;
    }
    refreshPosted_ = true;
    // The task holds only a weak reference, so a refresh that runs after the model is gone finds
    // it expired or nulled and does nothing.
    scheduler_.post([weak = std::weak_ptr<CallViewModel*>(self_)] {
        if (const auto self = weak.lock(); self && *self) {
            (*self)->refresh();
        }
    });
}

void CallViewModel::refresh() {
    // Cleared first, so an announcement during or after this refresh posts a new one.
    refreshPosted_ = false;
    const VoiceCall& call = *call_;

    // A missing copy counts as different, so the first refresh always fills the presentation.
    const bool presentationDiffers = !copy_ || !(*copy_ == call.copy()) ||
                                     appearance_ != QString::fromStdString(call.appearance()) ||
                                     agentName_ != QString::fromStdString(call.agentName());
    if (presentationDiffers) {
        copy_ = call.copy();
        agentName_ = QString::fromStdString(call.agentName());
        initial_ = QString::fromStdString(agentInitial(call.agentName()));
        appearance_ = QString::fromStdString(call.appearance());
        language_ = QString::fromStdString(copy_->language());
        rightToLeft_ = copy_->isRightToLeft();
        // The text map is rebuilt from scratch with one entry per key, named by the key's raw
        // value, so QML can read text.retry and the like.
        text_.clear();
        for (const VoiceCopy::Key key : VoiceCopy::allKeys) {
            text_.insert(qString(VoiceCopy::rawValue(key)), copyText(key));
        }
    }

    // Captions go to their list model on every refresh; that model decides what changed.
    captions_.update(call.captions());

    const State state{
        .phase = call.phase(),
        .muted = call.muted(),
        .canRetry = call.canRetry(),
        .canMute = call.canMute(),
        .hasCaptions = !call.captions().empty(),
    };
    const bool stateDiffers = state != state_;
    state_ = state;

    Microphones microphones{call.microphones(), call.selectedMicrophoneID(),
                            call.microphoneSelectionFailed()};
    const bool microphonesDiffer = microphones != microphones_;
    microphones_ = std::move(microphones);

    const bool levelDiffers = call.speechLevel() != speechLevel_;
    speechLevel_ = call.speechLevel();

    if (presentationDiffers) {
        emit presentationChanged();
    }
    // A presentation change also emits stateChanged because statusText reads from the copy.
    if (presentationDiffers || stateDiffers) {
        emit stateChanged();
    }
    // microphoneValue and the first choice row use the copy's system default text, so a
    // presentation change re-announces the microphones too.
    if (presentationDiffers || microphonesDiffer) {
        emit microphonesChanged();
    }
    if (levelDiffers) {
        emit speechLevelChanged();
    }
}

QString CallViewModel::copyText(VoiceCopy::Key key) const {
    return copy_ ? QString::fromStdString(copy_->text(key)) : QString();
}

QString CallViewModel::statusText() const {
    return copyText(CallStatus::of(state_.phase, state_.muted).key);
}

QString CallViewModel::statusSymbol() const {
    return qString(CallStatus::of(state_.phase, state_.muted).symbol);
}

QString CallViewModel::statusTone() const {
    // The same status mapping as statusText and statusSymbol, turned into the tone name QML uses
    // to pick a palette colour.
    switch (CallStatus::of(state_.phase, state_.muted).tone) {
        case StatusTone::secondary:
            return QStringLiteral("secondary");
        case StatusTone::signal:
            return QStringLiteral("signal");
        case StatusTone::errorInk:
            return QStringLiteral("errorInk");
    }
    return QStringLiteral("secondary");
}

bool CallViewModel::showsCaptionArea() const {
    // Captions show whenever there are any; with none, they show unless a retry is offered or the
    // call ended, so a listening call without captions shows the empty area.
    return state_.hasCaptions || (!state_.canRetry && state_.phase != VoiceCallPhase::ended);
}

bool CallViewModel::showsFailureLine() const {
    return microphones_.failed && state_.phase != VoiceCallPhase::ended;
}

QVariantList CallViewModel::microphoneChoices() const {
    const auto& devices = microphones_.devices;
    const auto& selected = microphones_.selectedID;
    // A selected ID that matches no listed device counts as no selection, so the system default
    // row is checked instead.
    const bool deviceChecked = selected && std::any_of(devices.begin(), devices.end(),
                                                       [&](const audio::MicrophoneDevice& device) {
                                                           return device.id == *selected;
                                                       });
    QVariantList choices;
    choices.append(QVariantMap{
        {"name", copyText(VoiceCopy::Key::systemDefaultMicrophone)},
        {"checked", !deviceChecked},
    });
    // Device rows follow the device order, which selectMicrophoneAt relies on when it subtracts
    // one.
    for (const auto& device : devices) {
        choices.append(QVariantMap{
            {"name", QString::fromStdString(device.name)},
            {"checked", deviceChecked && device.id == *selected},
        });
    }
    return choices;
}

QString CallViewModel::microphoneValue() const {
    // Falls back to the system default text when nothing is selected or the selected device is no
    // longer listed.
    if (const auto& selected = microphones_.selectedID) {
        for (const auto& device : microphones_.devices) {
            if (device.id == *selected) {
                return QString::fromStdString(device.name);
            }
        }
    }
    return copyText(VoiceCopy::Key::systemDefaultMicrophone);
}

double CallViewModel::glowLevel() const {
    return SpeechGlow::level(speechLevel_);
}

void CallViewModel::start() {
    call_->start();
}

void CallViewModel::toggleMute() {
    call_->toggleMute();
}

void CallViewModel::selectMicrophone(const QVariant& id) {
    // Null or undefined from QML selects the system default; anything else is taken as its string
    // form.
    if (id.isNull() || !id.isValid()) {
        call_->selectMicrophone(std::nullopt);
    } else {
        call_->selectMicrophone(id.toString().toStdString());
    }
}

void CallViewModel::selectMicrophoneAt(int choice) {
    if (choice == 0) {
        call_->selectMicrophone(std::nullopt);
        return;
    }
    const auto& devices = microphones_.devices;
    // Row 2 selects devices[1]; negative rows and rows past the last device are ignored, and the
    // device list is the one the rows were built from.
    if (choice > 0 && static_cast<std::size_t>(choice) <= devices.size()) {
        call_->selectMicrophone(devices[static_cast<std::size_t>(choice) - 1].id);
    }
}

void CallViewModel::close() {
    // An empty close callback leaves the request without effect.
    if (close_) {
        close_();
    }
}

}  // namespace voicedock::ui
