/*
 * Runs one call between the native peer and a real browser driven by BrowserAnswerer. The browser
 * answers the peer's offer and posts JSON reports, each with a kind and data. The helpers search
 * these reports, always taking the newest one of a kind. The test checks that the offer resembles
 * a browser's and that the browser sees the peer's track, stream and ordered event channel. It
 * also checks that events pass both ways, that the peer's tone arrives with a real level, and that
 * the browser's audio reaches the peer's speech meter.
 */
#include "async/CancelledError.h"
#include "peer/BrowserAnswerer.h"
#include "peer/OfferShape.h"
#include "peer/PeerCallHarness.h"
#include "peer/RealtimeMessages.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <stdexcept>

namespace voicedock::peer::testing {
namespace {

using namespace std::chrono_literals;

// Polls takeAnswer every 50 ms, up to 1200 times, which is 60 s in all. A sleep that returns false
// is treated as cancellation and rethrown as CancelledError.
async::Task<std::string> answerFromBrowser(BrowserAnswerer* browser, std::string offer) {
    browser->offer(offer);
    // Chromium's first start in a fresh profile takes a few seconds.
    for (int attempt = 0; attempt < 1200; ++attempt) {
        if (auto answer = browser->takeAnswer()) {
            co_return *answer;
        }
        const bool slept = co_await async::sleep(50ms);
        if (!slept) {
            throw async::CancelledError();
        }
    }
    throw std::runtime_error("the browser did not answer within 60 s");
}

// Scans from newest to oldest, so a kind reported several times yields its latest data. Entries
// that are not objects, or have no kind, are skipped.
std::optional<nlohmann::json> lastReport(const BrowserAnswerer& browser, const std::string& kind) {
    const auto reports = browser.reports();
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
        if (it->is_object() && it->value("kind", "") == kind) {
            return (*it)["data"];
        }
    }
    return std::nullopt;
}

// One report per line, appended to failure messages so a failing run shows everything the browser
// reported.
std::string allReports(const BrowserAnswerer& browser) {
    std::string text;
    for (const auto& report : browser.reports()) {
        text += report.dump() + "\n";
    }
    return text;
}

// The browser's statistics entry of one direction of the audio.
std::optional<nlohmann::json> audioStats(const BrowserAnswerer& browser, const std::string& type) {
    // Only the newest stats report is searched, and the first entry of the requested type wins.
    const auto stats = lastReport(browser, "stats");
    if (!stats || !stats->is_array()) {
        return std::nullopt;
    }
    for (const auto& entry : *stats) {
        if (entry.value("type", "") == type) {
            return entry;
        }
    }
    return std::nullopt;
}

class NativePeerBrowser : public PeerCallTest {};

TEST_F(NativePeerBrowser, ChromiumAnswersAndTheCallCarriesEventsAndAudioBothWays) {
    BrowserAnswerer browser;
    std::string error;
    ASSERT_TRUE(browser.start(&error)) << error;
    ASSERT_TRUE(playIntoMicrophone("mic_a"));

    auto peer = makePeer();
    std::string offered;
    auto outcome = connect(peer, [&browser, &offered](std::string offer) {
        offered = offer;
        return answerFromBrowser(&browser, std::move(offer));
    });
    // The long timeout covers the browser's first start as well as negotiation.
    ASSERT_TRUE(runUntil([&] { return reports_->ready == 1; }, 90s))
        << outcome->errorMessage() << "\n"
        << allReports(browser);
    // An empty list means no difference from a browser's offer was found.
    EXPECT_THAT(unlikeABrowserOffer(offered), ::testing::IsEmpty()) << offered;

    // The browser sees our track and stream ids and the event channel as created.
    ASSERT_TRUE(runUntil([&] { return lastReport(browser, "track").has_value(); }))
        << allReports(browser);
    const auto track = lastReport(browser, "track");
    EXPECT_EQ((*track)["kind"], "audio");
    EXPECT_EQ((*track)["trackId"], "orvane-microphone");
    EXPECT_EQ((*track)["streamIds"], nlohmann::json::array({"orvane-private-voice"}));
    ASSERT_TRUE(runUntil([&] { return lastReport(browser, "channel").has_value(); }));
    const auto channel = lastReport(browser, "channel");
    EXPECT_EQ((*channel)["label"], "oai-events");
    EXPECT_EQ((*channel)["ordered"], true);

    // Events both ways.
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(reports_->events.begin(), reports_->events.end(),
                           [](const auto& event) { return event["type"] == "session.created"; });
    }));
    ASSERT_TRUE(peer->sendGreeting("Ava", "English"));
    ASSERT_TRUE(runUntil([&] { return lastReport(browser, "message").has_value(); }));
    EXPECT_EQ(*lastReport(browser, "message"), *realtime::greetingEvent("Ava", "English"));

    // Our microphone's tone reaches the browser...
    EXPECT_TRUE(runUntil(
        [&] {
            const auto inbound = audioStats(browser, "inbound-rtp");
            // Requiring an audio level as well as a packet count means silent packets do not pass.
            return inbound && inbound->value("packetsReceived", 0) > 50 &&
                   inbound->value("audioLevel", 0.0) > 0.05;
        },
        20s))
        << allReports(browser);
    // ...and the browser's fake microphone (a periodic beep) reaches the speech meter.
    EXPECT_TRUE(runUntil(
        [&] {
            return std::any_of(reports_->levels.begin(), reports_->levels.end(),
                               [](double level) { return level > 0.01; });
        },
        20s));
    // The whole call must have run without the peer reporting a failure.
    EXPECT_TRUE(reports_->failures.empty());
}

}  // namespace
}  // namespace voicedock::peer::testing
