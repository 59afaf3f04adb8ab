/*
 * Schedules the agent's opening line on the call's scheduler and retries a refused send. All
 * mutable state sits in a shared State. The pending coroutine holds that State only weakly, so a
 * destroyed greeting or dropped State ends the wait without acting. arm spawns sendLaterJob, which
 * calls sendNow after the pause; a refusal re-arms with kRetryDelay until kAttemptLimit is
 * reached.
 */
#include "call/CallGreeting.h"

#include <utility>

namespace voicedock {

CallGreeting::CallGreeting(async::Scheduler& scheduler,
                           std::string agentName,
                           std::string language,
                           CanGreet canGreet,
                           Send send)
    : state_(std::make_shared<State>(State{
          .scheduler = scheduler,
          .agentName = std::move(agentName),
          .language = std::move(language),
          .canGreet = std::move(canGreet),
          .send = std::move(send),
      })) {}

CallGreeting::~CallGreeting() {
    state_->sendJob.cancel();
}

void CallGreeting::arm(async::Duration after) {
    arm(state_, after);
}

void CallGreeting::arm(const std::shared_ptr<State>& state, async::Duration after) {
    // Each guard keeps at most one pending send: a valid job means armed already, and attempts at
    // kAttemptLimit (3) means used up.
    if (!state->available || state->attempts >= kAttemptLimit || state->sendJob.valid() ||
        !state->canGreet()) {
        return;
    }
    state->sendJob = async::spawn(state->scheduler, sendLaterJob(state, after));
}

void CallGreeting::disarm() {
    state_->sendJob.cancel();
    state_->sendJob = {};
}

void CallGreeting::withdraw() {
    state_->available = false;
    disarm();
}

async::Task<void> CallGreeting::sendLaterJob(std::weak_ptr<State> weak, async::Duration after) {
    // False means the sleep was cancelled by disarm or destruction, so nothing is sent.
    const bool slept = co_await async::sleep(after);
    if (!slept) {
        co_return;
    }
    if (const std::shared_ptr<State> state = weak.lock()) {
        sendNow(state);
    }
}

void CallGreeting::sendNow(const std::shared_ptr<State>& state) {
    // Disarmed before acting, so that a refused send may arm the next try.
    state->sendJob = {};
    if (!state->available || !state->canGreet()) {
        return;
    }
    // Counted before sending, so after the third refusal attempts is 3 and the re-arm below
    // returns at once.
    ++state->attempts;
    if (state->send(state->agentName, state->language)) {
        state->available = false;
        return;
    }
    arm(state, kRetryDelay);
}

}  // namespace voicedock
