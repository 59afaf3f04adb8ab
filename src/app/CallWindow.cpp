/*
 * Keeps the helper's panel docked over the host's window for one VoiceCall and ends the call
 * before the application terminates. monitorHost polls at a cadence that depends on whether the
 * panel is shown; queuePass brings a pass forward when the window server or the panel reports a
 * change. Each pass, followHost, finds the host window, sets the panel's frame and stacking,
 * reports visibility to the call and starts the call the first time the panel is visible. quit
 * races the call's end against a deadline, and terminate runs once for whichever comes first.
 * Callbacks hold weak pointers to self_, so they do nothing after destruction.
 */
#include "app/CallWindow.h"

#include "app/Diagnostics.h"
#include "dock/DockGeometry.h"
#include "dock/HostWindowChoice.h"

namespace voicedock {

namespace {

PanelAppearance appearanceNamed(const std::string& appearance) {
    if (appearance == "dark") {
        return PanelAppearance::dark;
    }
    if (appearance == "light") {
        return PanelAppearance::light;
    }
    return PanelAppearance::system;
}

}  // namespace

CallWindow::CallWindow(VoiceGrant grant,
                       DockRect dock,
                       std::int32_t hostPID,
                       Environment environment)
    : hostPID_(hostPID),
      dock_(std::move(dock)),
      scheduler_(environment.call.scheduler),
      windows_(environment.windows),
      makePanel_(std::move(environment.makePanel)),
      requestTermination_(std::move(environment.requestTermination)),
      cadence_(environment.cadence) {
    // The writer is copied into both callbacks, so they keep working after environment is gone.
    const HostWriter writer = environment.writer;
    call_ = VoiceCall::create(
        std::move(grant), [writer] { writer.writeRingbackStop(); },
        [writer](const CanonicalTurnRequest& request) {
            qCInfo(lcContent) << "turn request" << request.text.c_str();
            writer.writeTurnRequest(request);
        },
        std::move(environment.call));
}

// Cancels everything still pending, so no timer or quit job reaches a destroyed window.
CallWindow::~CallWindow() {
    scheduler_.cancel(timer_);
    scheduler_.cancel(quitDeadline_);
    quitJob_.cancel();
}

void CallWindow::applicationDidFinishLaunching() {
    std::weak_ptr<CallWindow*> weak = self_;
    window_ = makePanel_(call_, hostStyle_, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->quit();
        }
    });
    // The window manager minimising or restoring the panel is reported through the panel.
    window_->observeState([weak] {
        if (const auto self = weak.lock()) {
            (*self)->queuePass();
        }
    });
    // A dock update may have brought chrome before the panel existed; the new panel takes it.
    window_->setCorners(PanelCorners::of(hostStyle_.chrome()));
    applyPresentation();
    applyChrome();
    // The call is told it is hidden here, and reportVisible after this sends only real changes.
    reportedVisible_ = false;
    call_->setVisible(false);
    call_->maintainGrant();
    monitorHost();
}

CallWindow::TerminateReply CallWindow::applicationShouldTerminate() {
    // terminate() sets terminating_, so a request after it is answered now; the first one starts
    // quit instead and is cancelled.
    if (terminating_) {
        return TerminateReply::now;
    }
    quit();
    return TerminateReply::cancel;
}

void CallWindow::receiveCanonicalTurnResult(const CanonicalTurnResult& result) {
    if (result.text) {
        qCInfo(lcContent) << "turn result" << result.text->c_str();
    }
    call_->receiveCanonicalTurnResult(result);
}

void CallWindow::updateDock(const DockRect& dock) {
    dock_ = dock;
    applyChrome();
    // A member the dock leaves out keeps the call's current value; the call is updated only when
    // locale or appearance actually changes.
    const std::string locale = dock_.locale.value_or(call_->locale());
    const std::string appearance = dock_.appearance.value_or(call_->appearance());
    if (locale != call_->locale() || appearance != call_->appearance()) {
        call_->updatePresentation(locale, appearance);
        applyPresentation();
    }
    followHost();
}

void CallWindow::quit() {
    // Quitting happens once; later calls, from the panel or from a termination request, do
    // nothing.
    if (quitting_) {
        return;
    }
    quitting_ = true;
    quitStart_ = scheduler_.now();
    qCInfo(lcCall) << "quitting";
    scheduler_.cancel(timer_);
    timer_ = async::TimerID::none;
    if (window_) {
        window_->orderOut();
    }
    std::weak_ptr<CallWindow*> weak = self_;
    // If the call has not ended by quitStart_ + kEndWindow, the window terminates anyway.
    // terminate ignores the second of the two paths to reach it.
    quitDeadline_ = scheduler_.postAt(*quitStart_ + kEndWindow, [weak] {
        if (const auto self = weak.lock()) {
            qCInfo(lcCall) << "quit deadline passed before the call had ended";
            (*self)->terminate();
        }
    });
    // The coroutine holds its own reference to the call, so ending it can finish even if the
    // window goes away first.
    quitJob_ = async::spawn(scheduler_, endThenTerminate(call_, self_));
}

void CallWindow::terminate() {
    if (terminating_) {
        return;
    }
    terminating_ = true;
    scheduler_.cancel(quitDeadline_);
    requestTermination_();
}

async::Task<void> CallWindow::endThenTerminate(std::shared_ptr<VoiceCall> call,
                                               std::weak_ptr<CallWindow*> weak) {
    co_await call->end(true);
    qCInfo(lcCall) << "call ended";
    if (const auto self = weak.lock()) {
        (*self)->terminate();
    }
}

void CallWindow::monitorHost() {
    if (quitting_) {
        return;
    }
    followHost();
    lastPass_ = scheduler_.now();
    const bool visible = window_ && panelShown();
    windows_.watch(hostWindowID_, window_ ? std::optional(window_->number()) : std::nullopt);
    std::weak_ptr<CallWindow*> weak = self_;
    scheduler_.cancel(timer_);
    // Any earlier timer is cancelled first, so one poll at most is pending; a shown panel uses the
    // visible cadence.
    timer_ = scheduler_.postAfter(visible ? cadence_.visible : cadence_.hidden, [weak] {
        if (const auto self = weak.lock()) {
            (*self)->monitorHost();
        }
    });
    // What arrived with the pass's own answers is read already: the descriptor will not say.
    windowsChanged();
}

void CallWindow::windowsChanged() {
    if (windows_.takeChanges()) {
        queuePass();
    }
}

void CallWindow::queuePass() {
    // Not before launching has finished: polling starts then.
    if (quitting_ || !window_ || passQueued_) {
        return;
    }
    // Changes that arrive while a pass is queued fold into that one pass.
    passQueued_ = true;
    std::weak_ptr<CallWindow*> weak = self_;
    const auto pass = [weak] {
        if (const auto self = weak.lock()) {
            (*self)->passQueued_ = false;
            (*self)->monitorHost();
        }
    };
    // With a spacing of 200 ms and the last pass at 1000 ms, a change at 1050 ms runs the pass at
    // 1200 ms, while a change at 1300 ms runs it at once.
    const async::Instant due = lastPass_ ? *lastPass_ + cadence_.spacing : scheduler_.now();
    if (due <= scheduler_.now()) {
        scheduler_.post(pass);
    } else {
        // Instead of the poll: the pass re-arms it.
        scheduler_.cancel(timer_);
        timer_ = scheduler_.postAt(due, pass);
    }
}

void CallWindow::hide() {
    if (window_->isVisible()) {
        window_->orderOut();
        qCInfo(lcDock) << "panel hidden";
    }
    reportVisible(false);
}

// A minimised panel counts as not shown.
bool CallWindow::panelShown() const {
    return window_->isVisible() && !window_->isMinimized();
}

void CallWindow::reportVisible(bool visible) {
    if (visible != reportedVisible_) {
        reportedVisible_ = visible;
        call_->setVisible(visible);
    }
}

void CallWindow::followHost() {
    if (quitting_ || !window_) {
        return;
    }
    if (dock_.blocked || !dock_.valid()) {
        return hide();
    }
    // The stacking is asked for only while the panel is shown: a hidden panel is placed anew.
    // A panel minimised on its own (it has no taskbar entry to come back from) counts as
    // hidden, and is shown again below.
    const bool shown = panelShown();
    const dock::HostLookup lookup = windows_.lookUpHost(
        hostWindowID_, hostPID_, shown ? std::optional(window_->number()) : std::nullopt);
    const std::optional<dock::PrimaryScreen>& screen = lookup.screen;
    if (!screen) {
        return hide();
    }
    const auto& entries = lookup.windows;
    if (!entries) {
        return hide();
    }
    const auto chosen = dock::chooseHostWindow(*entries, hostPID_, hostWindowID_, dock_);
    if (!chosen) {
        return hide();
    }
    if (!hostWindowID_) {
        // Logged only on the first choice, while no host window is remembered yet.
        qCInfo(lcDock) << "following host window" << chosen->number;
    }
    hostWindowID_ = chosen->number;

    // The frame is worked out in screen coordinates from the dock and the host's bounds, then
    // turned into root coordinates; no frame hides the panel.
    const std::optional<dock::Rect> screenFrame = dock::frame(dock_, chosen->bounds, screen->top());
    if (!screenFrame) {
        return hide();
    }
    const dock::Rect frame = screen->rootFromScreen(*screenFrame);
    if (frame != window_->frame()) {
        window_->setFrame(frame);
    }
    const bool wasVisible = panelShown();
    // The lookup's answer is about the remembered window, the only one it can have chosen.
    if (!lookup.panelDirectlyAbove) {
        placeAbove(*hostWindowID_);
    }
    const bool visible = panelShown();
    if (!wasVisible && visible) {
        qCInfo(lcDock) << "panel shown";
    }
    reportVisible(visible);
    if (!started_ && visible) {
        started_ = true;
        // The call starts once, on the first pass that leaves the panel visible.
        call_->start();
    }
}

void CallWindow::placeAbove(std::uint32_t hostWindow) {
    if (!panelShown()) {
        window_->show(hostWindow);
    }
    // Restacks only when the panel is not directly above already: a still host window costs
    // one question, not a restack, on every pass.
    windows_.orderAbove(window_->number(), hostWindow);
}

void CallWindow::applyPresentation() {
    if (!window_) {
        return;
    }
    window_->setTitle(call_->copy().text(VoiceCopy::Key::title));
    window_->setAppearance(appearanceNamed(call_->appearance()));
}

void CallWindow::applyChrome() {
    // Chrome is stored even before the panel exists; applicationDidFinishLaunching then hands it
    // to the new panel.
    if (hostStyle_.chrome() == dock_.chrome) {
        return;
    }
    hostStyle_.setChrome(dock_.chrome);
    if (!window_) {
        return;
    }
    window_->setCorners(PanelCorners::of(dock_.chrome));
}

}  // namespace voicedock
