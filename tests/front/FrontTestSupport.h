#pragma once

#include "async/Job.h"
#include "async/ManualScheduler.h"
#include "front/FakeHttpService.h"
#include "front/TestGrant.h"
#include "front/VoiceFront.h"
#include "host/VoiceGrant.h"
#include "support/JobOutcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace voicedock::testing {

// A front on a fake service and virtual time.
class FrontTest : public ::testing::Test {
  protected:
    void makeFront(const VoiceGrant& grant) {
        front = std::make_unique<VoiceFront>(grant, service.client());
    }

    // Starts `task` as a job whose outcome lands in `outcome`; nothing runs until the test
    // moves the scheduler.
    template <typename T>
    async::Job start(async::Task<T> task, JobOutcome<T>* outcome) {
        return async::spawn(scheduler, recordOutcome(std::move(task), outcome));
    }

    // Runs `task` to its end without time passing.
    template <typename T>
    JobOutcome<T> finish(async::Task<T> task) {
        auto outcome = std::make_unique<JobOutcome<T>>();
        start(std::move(task), outcome.get());
        scheduler.runUntilIdle();
        EXPECT_TRUE(outcome->done);
        return std::move(*outcome);
    }

    async::ManualScheduler scheduler;
    FakeHttpService service{scheduler};
    std::unique_ptr<VoiceFront> front;
};

}  // namespace voicedock::testing
