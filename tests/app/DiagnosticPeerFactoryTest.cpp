/*
 * Checks that a peer made by diagnosticPeerFactory logs why a connection attempt failed, whether
 * or not an offer was exchanged first. PeerLog catches the voicedock.peer category through a
 * process-wide Qt message handler, turns its info level on, and restores both the handler and the
 * rules when it goes. The fake peer factory is scripted to fail connecting, and the wrapped peer's
 * connect runs to completion on a manual scheduler.
 */
#include "app/DiagnosticPeerFactory.h"
#include "app/Diagnostics.h"
#include "async/ManualScheduler.h"
#include "call/FakePeer.h"
#include "support/JobOutcome.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <string>
#include <vector>

namespace voicedock::testing {
namespace {

// A plain message handler carries no context, so it reaches the list through this global, which is
// set only while a PeerLog lives.
std::vector<std::string>* captured = nullptr;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // The category is compared by content, and every other category is ignored.
    if (captured && context.category == std::string_view("voicedock.peer")) {
        captured->push_back(message.toStdString());
    }
}

// The lines voicedock.peer writes while the test runs.
class PeerLog {
  public:
    PeerLog() {
        captured = &lines;
        previous_ = qInstallMessageHandler(capture);
        // Without this rule, info lines of this category would never reach the handler.
        QLoggingCategory::setFilterRules("voicedock.peer.info=true");
    }
    ~PeerLog() {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(previous_);
        captured = nullptr;
    }
    bool has(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::vector<std::string> lines;

  private:
    QtMessageHandler previous_;
};

VoicePeerCallbacks quietCallbacks() {
    // Five callbacks that ignore everything the peer reports.
    return {[] {}, [](std::string) {}, [](nlohmann::json) {}, [](double) {}, [] {}};
}

// The remote side's answer to any offer, returned at once.
async::Task<std::string> answer(std::string) {
    co_return "v=0 answer";
}

struct Case {
    const char* name;
    bool offerPosted;
    const char* says;
};

class FailedAttempt : public ::testing::TestWithParam<Case> {};

// A connection that fails says why, also when it fails before its offer was posted (no
// candidates gathered, say): a log must show what each reconnection was about.
TEST_P(FailedAttempt, SaysWhy) {
    async::ManualScheduler scheduler;
    auto peers = std::make_shared<FakePeerFactory>(scheduler);
    // Whether the fake exchanges an offer before failing follows the case's offerPosted.
    peers->script.runExchange = GetParam().offerPosted;
    peers->script.connect = FakePeerScript::Connect::fail;
    PeerLog log;
    const std::shared_ptr<VoicePeer> peer =
        diagnosticPeerFactory(FakePeerFactory::factory(peers))(quietCallbacks());
    JobOutcome<void> outcome;
    async::Job job = async::spawn(scheduler, recordOutcome(peer->connect(answer), &outcome));
    scheduler.runUntilIdle();
    ASSERT_TRUE(outcome.done);
    // Both cases fail with a gathering error, whatever came before.
    EXPECT_EQ(outcome.errorMessage(), PeerFailure(PeerError::gathering).what());
    EXPECT_TRUE(log.has("attempt 1 failed: " + std::string(GetParam().says)))
        << ::testing::PrintToString(log.lines);
    // The offer line appears only in the case that posted one.
    EXPECT_EQ(log.has("offer gathered"), GetParam().offerPosted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    FailedAttempt,
    ::testing::Values(Case{"beforeTheOffer", false, PeerFailure(PeerError::gathering).what()},
                      Case{"afterTheOffer", true, PeerFailure(PeerError::gathering).what()}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace voicedock::testing
