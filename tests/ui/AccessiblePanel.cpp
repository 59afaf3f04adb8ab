// The panel of a live call on an X display with accessibility on, for the AT-SPI test: prints
// one JSON line with the texts it shows (and the renderer it chose) once the panel is up, and
// quits when standard input closes.

#include "async/QtScheduler.h"
#include "call/FakeMicrophonePermission.h"
#include "call/FakePeer.h"
#include "call/FakeVoiceService.h"
#include "call/MemoryUserDefaults.h"
#include "call/VoiceCall.h"
#include "ui/CallPanel.h"
#include "ui/CallViewModel.h"
#include "ui/QuickBackend.h"
#include "ui/VoiceHostStyle.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QSocketNotifier>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

#include <unistd.h>

using namespace voicedock;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // As the program does: Xvfb has no GPU, so this picks the software renderer.
    const ui::QuickBackend backend = ui::selectQuickBackend();
    // The fake peer factory, the call and the view model all share this one scheduler, so their
    // timed work and the panel's timers run on the same Qt event loop.
    async::QtScheduler scheduler;
    auto service = std::make_shared<testing::FakeVoiceService>();
    auto peers = std::make_shared<testing::FakePeerFactory>(scheduler);
    auto permission = std::make_unique<testing::FakeMicrophonePermission>();
    // The single queued true grants the microphone when the call asks for it at start.
    permission->answers.push_back(true);
    VoiceGrant grant;
    grant.baseURL = *WebURL::parse("https://voice.test/api");
    grant.sessionID = "S1";
    grant.accessToken = "T0";
    grant.agentName = "Mira";
    grant.locale = "en";
    // Both callbacks do nothing: this program only reports what the panel shows, not what the call
    // sends back.
    auto call = VoiceCall::create(
        std::move(grant), [] {}, [](const CanonicalTurnRequest&) {},
        VoiceCall::Environment{
            .scheduler = scheduler,
            .httpClient = testing::FakeVoiceService::client(service),
            .makePeer = testing::FakePeerFactory::factory(peers),
            .requestMicrophone = std::move(permission),
            .microphoneDefaults = std::make_unique<testing::MemoryUserDefaults>(),
            .bundle = ResourceBundle::main(),
        });
    ui::VoiceHostStyle style;
    // Closing the panel through the model quits the application, so exec returns 0.
    ui::CallViewModel model(call, scheduler, [] { QCoreApplication::quit(); });
    QQuickView view;
    view.resize(360, 520);
    ui::loadCallPanel(view, model, style);
    view.show();
    call->start();

    // By 300 ms the call should have asked the factory for a peer. If none exists the call never
    // began connecting, and the exit status 1 lets the driving test see the failure.
    QTimer::singleShot(300, [&] {
        if (peers->count() == 0) {
            QCoreApplication::exit(1);
            return;
        }
        // The last peer is made ready, then reports two microphones with the second in use and no
        // routing failure, then delivers a finished user transcript that becomes the caption
        // printed below.
        testing::FakePeer& peer = peers->last();
        peer.ready();
        peer.reportMicrophones({{"mic-a", "Desk Microphone"}, {"mic-b", "USB Headset"}}, "mic-b",
                               false);
        peer.event({{"type", "conversation.item.input_audio_transcription.completed"},
                    {"item_id", "user-1"},
                    {"transcript", "What time is it in Tokyo?"}});
        // A further 200 ms lets the panel take in these events before printing. The texts come
        // from the call's copy, so they follow the grant's locale.
        QTimer::singleShot(200, [&] {
            const VoiceCopy& copy = call->copy();
            // The caption joins the speaker label and the transcript with a comma and a space, the
            // same form the panel gives its caption list items.
            const nlohmann::json texts = {
                {"title", copy.text(VoiceCopy::Key::title)},
                {"status", copy.text(VoiceCopy::Key::listening)},
                {"mute", copy.text(VoiceCopy::Key::mute)},
                {"end", copy.text(VoiceCopy::Key::end)},
                {"microphone", copy.text(VoiceCopy::Key::microphone)},
                {"captions", copy.text(VoiceCopy::Key::captions)},
                {"caption", copy.text(VoiceCopy::Key::you) + ", What time is it in Tokyo?"},
                {"device", "USB Headset"},
                {"backend", backend == ui::QuickBackend::software ? "software" : "gpu"},
                // What is never spoken: the panel's identifiers and the devices'.
                {"identifiers", {"privateVoice", "mic-a", "mic-b"}},
            };
            // endl flushes, so the reader gets the line while the program keeps running.
            std::cout << texts.dump() << std::endl;
        });
    });

    // Watching standard input lets the driving test end the program by closing the pipe. A read of
    // zero bytes (end of file) or an error quits, while any data that arrives is read and
    // discarded.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            // Disabled first so that the notifier stops firing on a finished descriptor while the
            // quit is pending.
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QGuiApplication::exec();
}
