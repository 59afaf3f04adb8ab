#pragma once

#include "async/Scheduler.h"
#include "call/Observable.h"
#include "call/VoiceCall.h"
#include "ui/CaptionListModel.h"

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace voicedock::ui {

// What the call panel shows, mirrored from a VoiceCall for the QML views, and the panel's
// controls forwarded to it. The call announces each assignment before it happens; the model
// re-reads on a later turn, once per burst of announcements, and signals only what changed.
// Main thread only.
class CallViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the call view model.")

    Q_PROPERTY(QString brand READ brand CONSTANT)
    Q_PROPERTY(QImage portrait READ portrait CONSTANT)
    Q_PROPERTY(bool hasPortrait READ hasPortrait CONSTANT)
    Q_PROPERTY(CaptionListModel* captions READ captions CONSTANT)

    Q_PROPERTY(QString agentName READ agentName NOTIFY presentationChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY presentationChanged)
    Q_PROPERTY(QString appearance READ appearance NOTIFY presentationChanged)
    Q_PROPERTY(QString language READ language NOTIFY presentationChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY presentationChanged)
    // Every text of the copy by its key's name: text.retry, text.captionsEmpty, ...
    Q_PROPERTY(QVariantMap text READ text NOTIFY presentationChanged)

    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(bool ended READ ended NOTIFY stateChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY stateChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY stateChanged)
    Q_PROPERTY(bool canMute READ canMute NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY stateChanged)
    // The palette colour of the status: "secondary", "signal" or "errorInk".
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY stateChanged)
    Q_PROPERTY(bool showsCaptionArea READ showsCaptionArea NOTIFY stateChanged)
    Q_PROPERTY(bool showsFailureLine READ showsFailureLine NOTIFY stateChanged)

    // The system default first, then each device: [{name, checked}].
    Q_PROPERTY(QVariantList microphoneChoices READ microphoneChoices NOTIFY microphonesChanged)
    // The selected device's name, or the system default's text.
    Q_PROPERTY(QString microphoneValue READ microphoneValue NOTIFY microphonesChanged)
    Q_PROPERTY(
        bool microphoneSelectionFailed READ microphoneSelectionFailed NOTIFY microphonesChanged)

    Q_PROPERTY(double speechLevel READ speechLevel NOTIFY speechLevelChanged)
    // 0 to 1, as the glow shows it.
    Q_PROPERTY(double glowLevel READ glowLevel NOTIFY speechLevelChanged)

  public:
    enum class Phase {
        ready,
        connecting,
        listening,
        thinking,
        speaking,
        reconnecting,
        microphoneUnavailable,
        disconnected,
        ended,
    };
    Q_ENUM(Phase)

    CallViewModel(std::shared_ptr<VoiceCall> call,
                  async::Scheduler& scheduler,
                  std::function<void()> close,
                  QObject* parent = nullptr);
    ~CallViewModel() override;

    const std::shared_ptr<VoiceCall>& call() const { return call_; }

    QString brand() const { return brand_; }
    QImage portrait() const { return portrait_; }
    bool hasPortrait() const { return !portrait_.isNull(); }
    CaptionListModel* captions() { return &captions_; }

    QString agentName() const { return agentName_; }
    QString initial() const { return initial_; }
    QString appearance() const { return appearance_; }
    QString language() const { return language_; }
    bool rightToLeft() const { return rightToLeft_; }
    QVariantMap text() const { return text_; }

    Phase phase() const { return static_cast<Phase>(state_.phase); }
    bool ended() const { return state_.phase == VoiceCallPhase::ended; }
    bool muted() const { return state_.muted; }
    bool canRetry() const { return state_.canRetry; }
    bool canMute() const { return state_.canMute; }
    QString statusText() const;
    QString statusSymbol() const;
    QString statusTone() const;
    bool showsCaptionArea() const;
    bool showsFailureLine() const;

    QVariantList microphoneChoices() const;
    QString microphoneValue() const;
    bool microphoneSelectionFailed() const { return microphones_.failed; }

    double speechLevel() const { return speechLevel_; }
    double glowLevel() const;

    // The panel's controls.
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggleMute();
    // A device ID, or null/undefined for the system default.
    Q_INVOKABLE void selectMicrophone(const QVariant& id);
    // A row of `microphoneChoices`: 0 is the system default; 1 and on are the devices in order.
    Q_INVOKABLE void selectMicrophoneAt(int choice);
    Q_INVOKABLE void close();

  signals:
    void presentationChanged();
    void stateChanged();
    void microphonesChanged();
    void speechLevelChanged();

  private:
    struct State {
        VoiceCallPhase phase = VoiceCallPhase::ready;
        bool muted = false;
        bool canRetry = false;
        bool canMute = false;
        bool hasCaptions = false;

        friend bool operator==(const State&, const State&) = default;
    };
    struct Microphones {
        std::vector<audio::MicrophoneDevice> devices;
        std::optional<std::string> selectedID;
        bool failed = false;

        friend bool operator==(const Microphones&, const Microphones&) = default;
    };

    void scheduleRefresh();
    void refresh();
    QString copyText(VoiceCopy::Key key) const;

    std::shared_ptr<VoiceCall> call_;
    async::Scheduler& scheduler_;
    std::function<void()> close_;
    Subscription subscription_;
    bool refreshPosted_ = false;
    // Lets a refresh posted before the model's end find it gone.
    std::shared_ptr<CallViewModel*> self_;

    QString brand_;
    QImage portrait_;
    CaptionListModel captions_;

    std::optional<VoiceCopy> copy_;
    QString agentName_;
    QString initial_;
    QString appearance_;
    QString language_;
    bool rightToLeft_ = false;
    QVariantMap text_;
    State state_;
    Microphones microphones_;
    double speechLevel_ = 0;
};

}  // namespace voicedock::ui
