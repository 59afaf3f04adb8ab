#pragma once

#include "app/PanelWindow.h"
#include "async/Job.h"
#include "async/Scheduler.h"
#include "call/VoiceCall.h"
#include "dock/WindowServer.h"
#include "front/VoiceFront.h"
#include "host/DockRect.h"
#include "host/HostReceiver.h"
#include "host/HostWriter.h"
#include "host/VoiceGrant.h"
#include "ui/VoiceHostStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace voicedock {

// The application delegate: one per process, created once the launch line is accepted. It owns
// the call, the host style and the floating panel; it keeps the panel over the host's dock by
// a pass over the window server whenever it reports a change, and by polling for what it does
// not report; it starts the call the first time the panel shows, and runs the one
// quit sequence that every way out of the process takes.
//
// Main thread only.
class CallWindow final : public HostReceiver {
  public:
    // Makes the panel around the call's views; `close` is the panel's close button.
    using PanelFactory = std::function<std::unique_ptr<PanelWindow>(std::shared_ptr<VoiceCall> call,
                                                                    ui::VoiceHostStyle& style,
                                                                    std::function<void()> close)>;

    enum class TerminateReply { now, cancel };

    static constexpr async::Duration kVisibleInterval =
        std::chrono::duration_cast<async::Duration>(std::chrono::duration<double>(1.0 / 24));
    static constexpr async::Duration kHiddenInterval = std::chrono::milliseconds(200);

    // How long after a pass the next one runs unasked, while the panel shows and while not.
    // A window server that reports what moves or hides the host needs polling only for what
    // it does not report (a window's owner, a window manager that forgets to say).
    // A report runs a pass at once, but no sooner than `spacing` after the last one. Reported
    // following leaves it at zero: 1/24 s halved a drag's cost but put the panel up to 42 ms
    // behind a host moved once.
    struct Cadence {
        async::Duration visible = kVisibleInterval;
        async::Duration hidden = kHiddenInterval;
        async::Duration spacing = async::Duration::zero();
    };
    static constexpr Cadence kReportedCadence{std::chrono::seconds(1), std::chrono::seconds(1),
                                              async::Duration::zero()};

    struct Environment {
        // Everything the call is built with; its scheduler runs the polling and the quit job.
        VoiceCall::Environment call;
        // The host's end of standard output.
        HostWriter writer;
        // Must outlive the delegate.
        dock::WindowServer& windows;
        PanelFactory makePanel;
        // The application's terminate request; asks `applicationShouldTerminate` first.
        std::function<void()> requestTermination;
        Cadence cadence{};
    };
    // How long the quit sequence may take, from its start: the end notice's timeout. The end
    // notice's own timeout restarts with every byte the service sends, so a service that
    // trickles its answer would otherwise hold the exit. Lines still queued for the host at
    // exit get what is left of it.
    static constexpr async::Duration kEndWindow = VoiceFront::kEndTimeout;

    CallWindow(VoiceGrant grant, DockRect dock, std::int32_t hostPID, Environment environment);
    CallWindow(const CallWindow&) = delete;
    CallWindow& operator=(const CallWindow&) = delete;
    ~CallWindow() override;

    // Makes the panel, applies presentation and chrome, reports the panel hidden, starts the
    // grant maintenance and the polling.
    void applicationDidFinishLaunching();
    // Before quitting: starts the quit sequence and cancels; the sequence asks again once the
    // call has ended, or once the quit's deadline has passed, and is told `now`. A request
    // while the call is being ended is cancelled too: the end notice already on its way is
    // bounded by that deadline, and the service hears of the end.
    TerminateReply applicationShouldTerminate();

    void receiveCanonicalTurnResult(const CanonicalTurnResult& result) override;
    void updateDock(const DockRect& dock) override;
    void quit() override;

    // One polling pass, then the next one armed.
    void monitorHost();
    // The window server has something to report (its descriptor is readable): when it is a
    // change, a pass at the next turn of the loop, one for a whole burst.
    void windowsChanged();
    void followHost();

    const std::shared_ptr<VoiceCall>& call() const { return call_; }
    const ui::VoiceHostStyle& hostStyle() const { return hostStyle_; }
    const DockRect& dock() const { return dock_; }
    std::int32_t hostPID() const { return hostPID_; }
    std::optional<std::uint32_t> hostWindowID() const { return hostWindowID_; }
    PanelWindow* window() const { return window_.get(); }
    bool quitting() const { return quitting_; }
    // When the quit sequence began, if it has.
    std::optional<async::Instant> quitStart() const { return quitStart_; }
    bool started() const { return started_; }

  private:
    // A pass at the next turn of the loop unless one is queued already; it re-arms the poll.
    void queuePass();
    void hide();
    void placeAbove(std::uint32_t hostWindow);
    // Whether the panel shows now: ordered in and not minimised.
    bool panelShown() const;
    // Tells the call when the panel's visibility differs from what it was last told.
    void reportVisible(bool visible);
    void applyPresentation();
    void applyChrome();
    static async::Task<void> endThenTerminate(std::shared_ptr<VoiceCall> call,
                                              std::weak_ptr<CallWindow*> weak);
    // Asks the application to terminate, once: the call has ended, or the deadline passed.
    void terminate();

    std::shared_ptr<VoiceCall> call_;
    ui::VoiceHostStyle hostStyle_;
    std::int32_t hostPID_;
    std::optional<std::uint32_t> hostWindowID_;
    DockRect dock_;
    std::unique_ptr<PanelWindow> window_;
    async::TimerID timer_ = async::TimerID::none;
    bool passQueued_ = false;
    std::optional<async::Instant> lastPass_;
    bool quitting_ = false;
    std::optional<async::Instant> quitStart_;
    bool started_ = false;
    // Set when the quit sequence has asked the application to terminate.
    bool terminating_ = false;
    async::TimerID quitDeadline_ = async::TimerID::none;
    // What the call was last told of the panel's visibility.
    bool reportedVisible_ = false;

    async::Scheduler& scheduler_;
    dock::WindowServer& windows_;
    PanelFactory makePanel_;
    std::function<void()> requestTermination_;
    Cadence cadence_;
    async::Job quitJob_;
    // What the timer and the panel's close button hold: they reach the delegate only while
    // it lives.
    std::shared_ptr<CallWindow*> self_ = std::make_shared<CallWindow*>(this);
};

}  // namespace voicedock
