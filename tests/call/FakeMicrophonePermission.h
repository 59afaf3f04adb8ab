#pragma once

#include "async/Completion.h"
#include "call/MicrophonePermission.h"

#include <deque>
#include <optional>

namespace voicedock::testing {

// Answers from a queue at once; with the queue empty, a request waits for answer().
class FakeMicrophonePermission final : public MicrophonePermission {
  public:
    async::Task<bool> request() override {
        ++requests;
        if (!answers.empty()) {
            const bool granted = answers.front();
            answers.pop_front();
            co_return granted;
        }
        async::Completion<bool> answered;
        pending_ = answered.completer();
        const std::optional<bool> granted = co_await answered;
        co_return granted.value_or(false);
    }

    bool waiting() const { return pending_.has_value(); }
    void answer(bool granted) {
        if (pending_) {
            std::exchange(pending_, std::nullopt)->complete(granted);
        }
    }
    // The question is dropped unanswered.
    void abandon() { pending_.reset(); }

    std::deque<bool> answers;
    int requests = 0;

  private:
    std::optional<async::Completer<bool>> pending_;
};

}  // namespace voicedock::testing
