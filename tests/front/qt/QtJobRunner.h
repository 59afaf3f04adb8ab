/*
 * Runs coroutine tasks as jobs on a Qt scheduler and waits for them by spinning the real Qt event
 * loop up to a limit. start spawns the task wrapped in recordOutcome. wait polls the outcome's
 * done flag through runUntil. finish chains the two. On timeout it cancels the job. If the job
 * still has not ended after five more seconds, finish releases the outcome and returns an empty
 * one, so the suspended job never writes into freed memory.
 */
#pragma once

#include "async/Job.h"
#include "async/QtScheduler.h"
#include "support/JobOutcome.h"
#include "support/RunUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace voicedock::testing {

// Jobs on the real Qt loop, each awaited with a limit.
class QtJobRunner {
  public:
    template <typename T>
    struct Running {
        async::Job job;
        std::unique_ptr<JobOutcome<T>> outcome;
    };

    template <typename T>
    Running<T> start(async::Task<T> task) {
        // The outcome lives on the heap so the pointer handed to recordOutcome stays valid when
        // Running is moved out and returned.
        auto outcome = std::make_unique<JobOutcome<T>>();
        async::Job job = async::spawn(scheduler_, recordOutcome(std::move(task), outcome.get()));
        return Running<T>{std::move(job), std::move(outcome)};
    }

    template <typename T>
    static bool wait(const Running<T>& running, std::chrono::milliseconds limit) {
        return runUntil([&] { return running.outcome->done; }, limit);
    }

    template <typename T>
    JobOutcome<T> finish(async::Task<T> task,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        Running<T> running = start(std::move(task));
        if (!wait(running, limit)) {
            ADD_FAILURE() << "the job did not finish in time";
            running.job.cancel();
            if (!wait(running, std::chrono::seconds(5))) {
                // Still suspended: its outcome must outlive it.
                static_cast<void>(running.outcome.release());
                return {};
            }
        }
        return std::move(*running.outcome);
    }

  private:
    async::QtScheduler scheduler_;
};

}  // namespace voicedock::testing
