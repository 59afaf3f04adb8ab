/*
 * Checks QtScheduler against a real Qt event loop: its clock, posts from another thread, timers,
 * and a job that sleeps. runLoopUntil spins the loop until a task sets a flag. main creates the
 * QCoreApplication before any test runs.
 */
#include "async/Job.h"
#include "async/QtScheduler.h"

#include "support/RunUntil.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <thread>
#include <vector>

namespace voicedock::async {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Runs the Qt loop until `done` is set by a task, or a generous safety limit passes.
void runLoopUntil(const bool& done) {
    // The result is discarded; each test asserts on what actually ran, so a loop that times out
    // fails there.
    static_cast<void>(voicedock::testing::runUntil([&done] { return done; }, 10s));
}

TEST(QtSchedulerTest, NowReadsTheBootClock) {
    QtScheduler scheduler;
    timespec before{};
    // Read before now(), so the scheduler's instant must be no earlier and, on the same boot
    // clock, less than a second later.
    clock_gettime(CLOCK_BOOTTIME, &before);
    const Instant now = scheduler.now();
    const auto beforeNs =
        std::chrono::seconds(before.tv_sec) + std::chrono::nanoseconds(before.tv_nsec);
    EXPECT_GE(now.time_since_epoch(), beforeNs);
    EXPECT_LT(now.time_since_epoch(), beforeNs + 1s);
}

TEST(QtSchedulerTest, PostsFromAnotherThreadRunOnTheLoopThreadInOrder) {
    QtScheduler scheduler;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> ran;
    bool allOnMain = true;
    bool done = false;
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) {
            scheduler.post([&, i] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                ran.push_back(i);
            });
        }
        // Posted last from the same thread, so when it runs every earlier post has already run.
        scheduler.post([&] { done = true; });
    });
    runLoopUntil(done);
    producer.join();
    ASSERT_EQ(ran.size(), 1000u);
    // Sorted order shows that posts from one thread keep their order.
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
    EXPECT_TRUE(allOnMain);
}

TEST(QtSchedulerTest, TimersFireInDeadlineOrderNeverEarlyAndCancelledOnesNever) {
    QtScheduler scheduler;
    const Instant start = scheduler.now();
    std::vector<int> ran;
    bool early = false;
    bool done = false;
    auto at = [&](Duration delay, int id) {
        return scheduler.postAfter(delay, [&, delay, id] {
            // Flags any timer that ran before its delay had passed, measured on the scheduler's
            // own clock.
            early = early || scheduler.now() < start + delay;
            ran.push_back(id);
        });
    };
    at(30ms, 3);
    // Cancelled before the loop runs, so although it has the earliest deadline it never fires.
    const TimerID cancelled = at(5ms, 0);
    at(10ms, 1);
    // Same deadline as id 1 and set after it, so it is expected to run second.
    at(10ms, 2);
    // Later than every timer, so done is set only after they have all had their turn.
    scheduler.postAfter(40ms, [&] { done = true; });
    scheduler.cancel(cancelled);
    runLoopUntil(done);
    EXPECT_THAT(ran, ElementsAre(1, 2, 3));
    EXPECT_FALSE(early);
}

Task<void> sleepFor(Scheduler* scheduler, Duration delay, Instant* wokeAt, bool* done) {
    co_await sleep(delay);
    *wokeAt = scheduler->now();
    *done = true;
}

TEST(QtSchedulerTest, AJobSleepsOnTheLoop) {
    QtScheduler scheduler;
    const Instant start = scheduler.now();
    Instant wokeAt{};
    bool done = false;
    Job job = spawn(scheduler, sleepFor(&scheduler, 20ms, &wokeAt, &done));
    runLoopUntil(done);
    EXPECT_TRUE(job.finished());
    EXPECT_GE(wokeAt, start + 20ms);
}

}  // namespace
}  // namespace voicedock::async

int main(int argc, char** argv) {
    // Created before the tests so the schedulers have an application loop to run on.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
