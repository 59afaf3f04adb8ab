#pragma once

#include "async/Clock.h"
#include "async/Job.h"
#include "async/Scheduler.h"

#include <functional>
#include <memory>
#include <string>

namespace voicedock {

// The agent's opening line. Armed when the call goes live and unmuted; sent after a pause if
// the call is still live, listening and unmuted; withdrawn for good as soon as anyone speaks.
// The peer is asked at most `kAttemptLimit` times per call; a refused send re-arms shortly.
class CallGreeting {
  public:
    static constexpr int kAttemptLimit = 3;
    static constexpr async::Duration kRetryDelay = std::chrono::milliseconds(350);

    // Whether the call could greet now (live, listening and unmuted).
    using CanGreet = std::function<bool()>;
    // Hands the greeting to the peer; true when it went out.
    using Send = std::function<bool(const std::string& agentName, const std::string& language)>;

    CallGreeting(async::Scheduler& scheduler,
                 std::string agentName,
                 std::string language,
                 CanGreet canGreet,
                 Send send);
    CallGreeting(const CallGreeting&) = delete;
    CallGreeting& operator=(const CallGreeting&) = delete;
    ~CallGreeting();

    // Sends after `after`, unless withdrawn, used up, armed already or the call cannot greet.
    void arm(async::Duration after);
    // Drops an armed send; a later `arm` may try again.
    void disarm();
    // No greeting in this call any more.
    void withdraw();

  private:
    struct State {
        async::Scheduler& scheduler;
        std::string agentName;
        std::string language;
        CanGreet canGreet;
        Send send;
        bool available = true;
        int attempts = 0;
        async::Job sendJob;
    };

    static void arm(const std::shared_ptr<State>& state, async::Duration after);
    static void sendNow(const std::shared_ptr<State>& state);
    static async::Task<void> sendLaterJob(std::weak_ptr<State> weak, async::Duration after);

    std::shared_ptr<State> state_;
};

}  // namespace voicedock
