/*
 * Exercises coroutine jobs spawned on a ManualScheduler, whose clock moves only through advance
 * and whose queue runs only in runUntilIdle or advance. The tests cover starting on a later turn,
 * sleeping, cancellation, nested tasks and joining. Completion and Completer carry a value from
 * any thread into a waiting job. Later tests check that each wait resumes at most once and that
 * frames nobody can resume any more are destroyed. FrameProbe and Log let the tests see when
 * frames are destroyed and in what order steps ran.
 */
#include "async/Completion.h"
#include "async/Job.h"
#include "async/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace voicedock::async {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Counts live frames through a local whose destructor runs when the frame goes.
struct FrameProbe {
    // Counter shared by all probes, held by pointer so it outlives the frames it counts.
    int* live;
    explicit FrameProbe(int* counter) : live(counter) { ++*live; }
    // Copying is deleted so that each increment is matched by exactly one decrement.
    FrameProbe(const FrameProbe&) = delete;
    FrameProbe& operator=(const FrameProbe&) = delete;
    ~FrameProbe() { --*live; }
};

struct Log {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
};

// Logs whether the sleep ran its full time or was cut short, then whether the job is cancelled at
// that point; the tests read cancellation from these two lines.
Task<void> sleepThenLog(Log* log, Duration delay, std::string name) {
    const bool elapsed = co_await sleep(delay);
    log->add(name + (elapsed ? " elapsed" : " cut short"));
    const bool cancelled = co_await isCancelled();
    log->add(name + (cancelled ? " cancelled" : " running"));
}

class JobTest : public ::testing::Test {
  protected:
    ManualScheduler scheduler;
    Log log;
};

TEST_F(JobTest, StartsOnALaterTurnAndSleepsForExactlyItsDuration) {
    // Spawning does not run the body: the first step waits for the scheduler to serve it.
    Job job = spawn(scheduler, sleepThenLog(&log, 2s, "a"));
    EXPECT_FALSE(job.finished());
    scheduler.runUntilIdle();
    // At 1999 ms the 2 s timer is not yet due; the next 1 ms makes it exactly due, and it fires.
    scheduler.advance(1999ms);
    EXPECT_TRUE(log.lines.empty());
    scheduler.advance(1ms);
    EXPECT_THAT(log.lines, ElementsAre("a elapsed", "a running"));
    EXPECT_TRUE(job.finished());
    EXPECT_FALSE(job.cancelled());
}

TEST_F(JobTest, CancelEndsTheCurrentWaitEarlyWithoutTimePassing) {
    const Instant start = scheduler.now();
    Job job = spawn(scheduler, sleepThenLog(&log, 60s, "a"));
    scheduler.runUntilIdle();
    // cancel only wakes the wait; the log stays empty until the scheduler runs the resumed job.
    job.cancel();
    EXPECT_TRUE(log.lines.empty()) << "the job resumes on a later turn, never inside cancel()";
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("a cut short", "a cancelled"));
    // No time passes: the woken sleep returns false at once.
    EXPECT_EQ(scheduler.now(), start);
    EXPECT_TRUE(job.finished());
    EXPECT_FALSE(scheduler.nextDeadline()) << "the sleep's timer is gone";
}

TEST_F(JobTest, CancelBeforeTheFirstStepStillRunsTheBodyAndEveryWaitReturnsAtOnce) {
    Job job = spawn(scheduler, sleepThenLog(&log, 60s, "a"));
    // Cancelled before the first step has run; the body still starts, and both of its awaits see
    // the cancellation immediately.
    job.cancel();
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("a cut short", "a cancelled"));
    EXPECT_TRUE(job.finished());
}

TEST_F(JobTest, CancellingAFinishedJobOrAnEmptyHandleDoesNothing) {
    Job job = spawn(scheduler, sleepThenLog(&log, 1s, "a"));
    // advance also serves the queued first step, so the 1 s sleep both starts and finishes within
    // this call.
    scheduler.advance(1s);
    ASSERT_TRUE(job.finished());
    job.cancel();
    // cancelled() stays false: a finished job ignores cancel.
    EXPECT_FALSE(job.cancelled());
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("a elapsed", "a running"));
    // A default-constructed Job is an empty handle; cancel on it does nothing.
    Job empty;
    empty.cancel();
    EXPECT_FALSE(empty.valid());
}

TEST_F(JobTest, CancellingOneJobLeavesOthersWithTheSameDeadlineAlone) {
    Job a = spawn(scheduler, sleepThenLog(&log, 1s, "a"));
    Job b = spawn(scheduler, sleepThenLog(&log, 1s, "b"));
    Job c = spawn(scheduler, sleepThenLog(&log, 1s, "c"));
    scheduler.runUntilIdle();
    b.cancel();
    scheduler.advance(1s);
    // b's cancellation is served from the queue before the shared 1 s deadline, then a and c fire
    // in the order they were spawned.
    EXPECT_THAT(log.lines, ElementsAre("b cut short", "b cancelled", "a elapsed", "a running",
                                       "c elapsed", "c running"));
}

Task<int> twice(int value) {
    co_await sleep(1s);
    co_return value * 2;
}

Task<int> failing() {
    co_await sleep(1s);
    throw std::runtime_error("boom");
}

Task<void> nested(Log* log) {
    // twice sleeps 1 s and gives 4; failing sleeps another 1 s, and its exception reaches this
    // frame through co_await, so after 2 s both lines are logged.
    const int four = co_await twice(2);
    log->add("twice " + std::to_string(four));
    try {
        co_await failing();
    } catch (const std::runtime_error& error) {
        log->add(std::string("caught ") + error.what());
    }
    // Woken by the job's cancel, since inner awaits share the job's cancellation, so this returns
    // false.
    const bool elapsed = co_await sleep(10s);
    log->add(elapsed ? "slept" : "woken");
}

TEST_F(JobTest, NestedTasksPassValuesAndExceptionsAndShareTheJobsCancellation) {
    Job job = spawn(scheduler, nested(&log));
    scheduler.advance(2s);
    EXPECT_THAT(log.lines, ElementsAre("twice 4", "caught boom"));
    job.cancel();
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("twice 4", "caught boom", "woken"));
}

Task<void> parent(Scheduler* scheduler, Log* log, Job* child) {
    *child = spawn(*scheduler, sleepThenLog(log, 5s, "child"));
    log->add("parent waits");
    // join gives true when the child finishes, and false when the parent's own wait is cancelled.
    const bool finished = co_await child->join();
    log->add(finished ? "parent saw child finish" : "parent stopped waiting");
}

TEST_F(JobTest, AJobSpawnsAJobAndJoinsIt) {
    Job child;
    Job job = spawn(scheduler, parent(&scheduler, &log, &child));
    scheduler.advance(5s);
    EXPECT_THAT(log.lines, ElementsAre("parent waits", "child elapsed", "child running",
                                       "parent saw child finish"));
    EXPECT_TRUE(job.finished());
}

TEST_F(JobTest, CancellingTheParentEndsItsJoinButNotTheChild) {
    Job child;
    Job job = spawn(scheduler, parent(&scheduler, &log, &child));
    scheduler.advance(1s);
    // Only the parent's join ends; the child's 5 s sleep still completes after the remaining 4 s.
    job.cancel();
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("parent waits", "parent stopped waiting"));
    EXPECT_FALSE(child.finished());
    scheduler.advance(4s);
    EXPECT_THAT(log.lines.back(), "child running");
}

TEST_F(JobTest, JoiningAFinishedJobDoesNotWait) {
    Job child;
    Job first = spawn(scheduler, sleepThenLog(&log, 1s, "first"));
    scheduler.advance(1s);
    // Copies the handle; both names refer to the same finished job.
    child = first;
    struct Joiner {
        static Task<void> run(Job target, Log* log) {
            // Joining an already finished job returns true without suspending.
            const bool finished = co_await target.join();
            log->add(finished ? "joined" : "not joined");
        }
    };
    spawn(scheduler, Joiner::run(child, &log));
    scheduler.runUntilIdle();
    EXPECT_EQ(log.lines.back(), "joined");
}

// An owner whose job refers back to it without owning it: the owner cancels its job when it
// goes, and the job must not touch the owner after its wait.
class Owner {
  public:
    // The flag is shared with the job so it outlives the owner, and the job can check it after the
    // owner is gone.
    Owner(Scheduler& scheduler, Log* log) : log_(log), alive_(std::make_shared<bool>(true)) {
        job_ = spawn(scheduler, tick(this, alive_));
    }
    ~Owner() {
        *alive_ = false;
        // Wakes the pending sleep with false, so tick returns without reading self.
        job_.cancel();
    }

  private:
    static Task<void> tick(Owner* self, std::shared_ptr<bool> alive) {
        for (;;) {
            const bool slept = co_await sleep(1s);
            // A false result means cancelled: return without touching self, which may already be
            // destroyed.
            if (!slept) {
                co_return;
            }
            // Fails the test if a tick ever runs after the owner's destructor.
            EXPECT_TRUE(*alive);
            self->log_->add("tick");
        }
    }

    Log* log_;
    std::shared_ptr<bool> alive_;
    Job job_;
};

TEST_F(JobTest, DestroyingAnOwnerWithAPendingJobEndsTheJobQuietly) {
    auto owner = std::make_unique<Owner>(scheduler, &log);
    scheduler.advance(2s);
    EXPECT_THAT(log.lines, ElementsAre("tick", "tick"));
    // After reset, the cancelled sleep ends, no further ticks appear, and the scheduler has
    // nothing left to run.
    owner.reset();
    scheduler.advance(10s);
    EXPECT_THAT(log.lines, ElementsAre("tick", "tick"));
    EXPECT_TRUE(scheduler.idle());
}

Task<void> probedSleep(int* live, Duration delay) {
    FrameProbe probe(live);
    co_await sleep(delay);
}

TEST(JobLifetimeTest, DestroyingTheSchedulerDestroysSuspendedFrames) {
    int live = 0;
    {
        ManualScheduler scheduler;
        // The frame is suspended on a 1 h sleep that never fires during the test.
        spawn(scheduler, probedSleep(&live, 1h));
        scheduler.runUntilIdle();
        EXPECT_EQ(live, 1);
    }
    // Destroying the scheduler destroyed the suspended frame, so the probe's destructor ran.
    EXPECT_EQ(live, 0);
}

Task<void> awaitValue(Completion<int> completion, Log* log) {
    // Empty when the job is cancelled or when every completer is gone.
    const std::optional<int> value = co_await completion;
    log->add(value ? "value " + std::to_string(*value) : std::string("no value"));
}

TEST_F(JobTest, CompletionBridgesAValueFromAnotherThread) {
    Completion<int> completion;
    Completer<int> completer = completion.completer();
    spawn(scheduler, awaitValue(std::move(completion), &log));
    scheduler.runUntilIdle();
    std::thread other([completer] {
        completer.complete(7);
        // The second complete is ignored; only 7 is delivered.
        completer.complete(8);
    });
    other.join();
    // The value was set on another thread, yet the job runs only when the scheduler is served
    // here.
    EXPECT_TRUE(log.lines.empty()) << "the job resumes on the main thread only";
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("value 7"));
}

TEST_F(JobTest, CompletionSetBeforeTheWaitDoesNotSuspend) {
    Completion<int> completion;
    // Completed before the job awaits, so the await returns the stored value without suspending.
    completion.completer().complete(3);
    spawn(scheduler, awaitValue(std::move(completion), &log));
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("value 3"));
}

TEST_F(JobTest, CompletionGivesNothingWhenCancelledOrAbandoned) {
    Completion<int> cancelledOne;
    Completer<int> keep = cancelledOne.completer();
    Job cancelledJob = spawn(scheduler, awaitValue(std::move(cancelledOne), &log));

    Completion<int> abandonedOne;
    // Held in an optional so this completer can be dropped while its copy lives on.
    std::optional<Completer<int>> dropped = abandonedOne.completer();
    Completer<int> copy = *dropped;
    spawn(scheduler, awaitValue(std::move(abandonedOne), &log));
    scheduler.runUntilIdle();

    cancelledJob.cancel();
    scheduler.runUntilIdle();
    keep.complete(1);  // too late: the job has moved on
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("no value"));

    // Dropping one of two copies does not abandon the completion.
    dropped.reset();
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("no value")) << "one completer is still held";
    // Reassigning the last copy releases it, so the waiting job resumes with no value.
    copy = Completion<int>().completer();
    scheduler.runUntilIdle();
    EXPECT_THAT(log.lines, ElementsAre("no value", "no value"));
}

Task<void> probedAwait(int* live, Completion<int> completion) {
    FrameProbe probe(live);
    co_await completion;
}

TEST(JobLifetimeTest, ACompleterThatOutlivesItsSchedulerDropsItsJob) {
    int live = 0;
    std::optional<Completer<int>> late;
    {
        ManualScheduler scheduler;
        Completion<int> completion;
        late = completion.completer();
        spawn(scheduler, probedAwait(&live, std::move(completion)));
        scheduler.runUntilIdle();
        EXPECT_EQ(live, 1);
    }
    // The completer keeps the suspended frame alive after the scheduler is gone; completing it
    // then destroys the frame.
    EXPECT_EQ(live, 1) << "the completer still holds the job";
    late->complete(5);  // must not reach the destroyed scheduler
    EXPECT_EQ(live, 0);
}

TEST(JobLifetimeTest, ACompletionRacingCancelResumesTheJobExactlyOnce) {
    // Repeated 300 times because complete on the other thread and cancel here race differently
    // from round to round; a single log line shows a single resumption.
    for (int round = 0; round < 300; ++round) {
        ManualScheduler scheduler;
        Log log;
        Completion<int> completion;
        Completer<int> completer = completion.completer();
        Job job = spawn(scheduler, awaitValue(std::move(completion), &log));
        scheduler.runUntilIdle();
        std::thread other([completer] { completer.complete(1); });
        job.cancel();
        other.join();
        scheduler.runUntilIdle();
        ASSERT_EQ(log.lines.size(), 1u) << "round " << round;
        ASSERT_TRUE(job.finished());
    }
}

TEST_F(JobTest, AJobNobodyCanResumeAnyMoreIsDestroyed) {
    int live = 0;
    Completion<int> completion;
    // Held in a unique_ptr so it can be destroyed at a chosen point.
    auto completer = std::make_unique<Completer<int>>(completion.completer());
    {
        Job job = spawn(scheduler, probedAwait(&live, std::move(completion)));
        scheduler.runUntilIdle();
    }
    // Dropping the Job handle does not destroy the frame while a completer could still resume it.
    EXPECT_EQ(live, 1) << "the completer still holds the job";
    completer.reset();
    scheduler.runUntilIdle();
    // With the last completer gone nothing can resume the frame, so it is destroyed on the next
    // run.
    EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace voicedock::async
