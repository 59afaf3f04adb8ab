// A minute of a live call in the panel under Xvfb: captions streaming at speech rate and the
// glow following a level that changes every 120 ms, as the peer reports it. Reports the
// process's CPU time per second of call with the renderer the program picks (software, since
// Xvfb has no GPU). The scene graph's backend is fixed once per process: for OpenGL on Mesa's
// CPU rasterizer, run with QT_QUICK_BACKEND=rhi.
//
// And one endless agent item: transcript deltas into one caption (1 MiB of them), as fast as
// the main thread takes them, each delta on a turn of its own as data-channel messages come;
// reports the main thread's CPU time for the whole item.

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
#include "ui/XvfbDisplay.h"

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <time.h>

namespace voicedock {
namespace {

using namespace std::chrono_literals;

constexpr auto kCallLength = 60s;
constexpr auto kLevelInterval = 120ms;
// About 150 words a minute.
constexpr auto kWordInterval = 400ms;
constexpr int kWordsPerCaption = 14;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QGuiApplication& application() {
    static bench::XvfbDisplay display;
    static int argc = 1;
    static char name[] = "voicedock_ui_benchmarks";
    static std::array<char*, 2> argv{name, nullptr};
    static const bool environment = [] {
        qputenv("DISPLAY", QByteArray::fromStdString(display.name()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }();
    static_cast<void>(environment);
    static QGuiApplication app(argc, argv.data());
    return app;
}

double mainThreadCPUSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

void waitFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// A connected call in the panel, its peer ready.
struct LiveCall {
    LiveCall() {
        auto permission = std::make_unique<testing::FakeMicrophonePermission>();
        permission->answers.push_back(true);
        VoiceGrant grant;
        grant.baseURL = *WebURL::parse("https://voice.test/api");
        grant.sessionID = "S1";
        grant.accessToken = "T0";
        grant.agentName = "Mira";
        grant.locale = "en";
        call = VoiceCall::create(
            std::move(grant), [] {}, [](const CanonicalTurnRequest&) {},
            VoiceCall::Environment{
                .scheduler = scheduler,
                .httpClient = testing::FakeVoiceService::client(service),
                .makePeer = testing::FakePeerFactory::factory(peers),
                .requestMicrophone = std::move(permission),
                .microphoneDefaults = std::make_unique<testing::MemoryUserDefaults>(),
                .bundle = ResourceBundle::main(),
            });
        model = std::make_unique<ui::CallViewModel>(call, scheduler, [] {});
        view.resize(360, 520);
        ui::loadCallPanel(view, *model, style);
        view.show();

        call->start();
        waitFor(300ms);
        if (peers->count() > 0) {
            peers->last().ready();
            waitFor(500ms);
        }
    }
    ~LiveCall() { call->toggleMute(); }

    bool connected() const { return peers->count() > 0; }
    testing::FakePeer& peer() { return peers->last(); }

    // The application and the scene graph's backend come before anything Qt.
    bool platform = [] {
        application();
        ui::selectQuickBackend();
        return true;
    }();
    async::QtScheduler scheduler;
    std::shared_ptr<testing::FakeVoiceService> service =
        std::make_shared<testing::FakeVoiceService>();
    std::shared_ptr<testing::FakePeerFactory> peers =
        std::make_shared<testing::FakePeerFactory>(scheduler);
    std::shared_ptr<VoiceCall> call;
    ui::VoiceHostStyle style;
    std::unique_ptr<ui::CallViewModel> model;
    QQuickView view;
};

void BM_CallView(benchmark::State& state) {
    LiveCall live;
    if (!live.connected()) {
        state.SkipWithError("the call did not connect");
        return;
    }
    testing::FakePeer& peer = live.peer();
    VoiceCall* call = live.call.get();
    QQuickView& view = live.view;

    int tick = 0;
    QTimer levels;
    QObject::connect(&levels, &QTimer::timeout, [&] {
        // A speaking voice: between -45 and -10 dB.
        const double decibels = -27.5 + 17.5 * std::sin(++tick * 0.9);
        peer.speechLevel(std::pow(10, decibels / 20));
    });
    int words = 0;
    QTimer speech;
    QObject::connect(&speech, &QTimer::timeout, [&] {
        const int caption = words / kWordsPerCaption;
        const std::string item = "item-" + std::to_string(caption);
        if (++words % kWordsPerCaption == 0) {
            peer.event({{"type", "response.output_audio_transcript.done"},
                        {"item_id", item},
                        {"transcript",
                         "A finished sentence of the agent, fourteen words long, "
                         "as a caption in the panel."}});
        } else {
            peer.event({{"type", "response.output_audio_transcript.delta"},
                        {"item_id", item},
                        {"delta", words % kWordsPerCaption == 1 ? "Word" : " word"}});
        }
    });

    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        levels.start(kLevelInterval);
        speech.start(kWordInterval);
        waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(kCallLength));
        levels.stop();
        speech.stop();
        const double cpu = cpuSeconds() - cpuBefore;
        const double seconds = static_cast<double>(wall.elapsed()) / 1000;
        state.counters["cpu_percent_of_one_core"] = 100 * cpu / seconds;
        state.counters["captions"] = static_cast<double>(call->captions().size());
        // Which renderer actually drew: 1 software, 2 OpenGL.
        state.counters["renderer"] =
            view.rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? 1 : 2;
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_CallView)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The arguments are the size of one delta in bytes and of the whole item in KiB.
void BM_EndlessCaption(benchmark::State& state) {
    LiveCall live;
    if (!live.connected()) {
        state.SkipWithError("the call did not connect");
        return;
    }
    const auto deltaBytes = static_cast<std::size_t>(state.range(0));
    const auto itemBytes = static_cast<std::size_t>(state.range(1)) * 1024;
    std::string text;
    while (text.size() < deltaBytes) {
        text += " word";
    }
    text.resize(deltaBytes);
    const nlohmann::json delta{{"type", "response.output_audio_transcript.delta"},
                               {"item_id", "endless"},
                               {"delta", text}};
    int item = 0;
    for (auto _ : state) {
        nlohmann::json next = delta;
        next["item_id"] = "endless-" + std::to_string(item++);
        const double threadBefore = mainThreadCPUSeconds();
        const double processBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        for (std::size_t fed = 0; fed < itemBytes; fed += deltaBytes) {
            live.peer().event(next);
            QCoreApplication::processEvents();
        }
        // The last refresh and frame.
        waitFor(100ms);
        const double seconds = static_cast<double>(wall.elapsed()) / 1000;
        state.counters["main_thread_cpu_s"] = mainThreadCPUSeconds() - threadBefore;
        state.counters["process_cpu_s"] = cpuSeconds() - processBefore;
        state.counters["caption_bytes"] =
            static_cast<double>(live.call->captions().back().text.size());
        state.SetIterationTime(seconds);
    }
}

// Smaller items show how the cost grows with the item.
BENCHMARK(BM_EndlessCaption)
    ->Args({1024, 64})
    ->Args({1024, 128})
    ->Args({1024, 256})
    ->Args({1024, 1024})
    ->Args({64, 1024})
    ->Args({16, 1024})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace voicedock
