/*
 * Pins down ManualScheduler. Posted tasks queue in order and run only when served. Timers run by
 * deadline, then by scheduling order, as advance moves the clock, and cancelled timers never run.
 * Posts from several threads keep each thread's own order, and destroying the scheduler also
 * destroys tasks queued while it is being torn down.
 */
#include "async/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace voicedock::async {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(ManualSchedulerTest, PostsRunInOrderAndOnlyWhenServed) {
    ManualScheduler scheduler;
    std::vector<int> ran;
    scheduler.post([&] { ran.push_back(1); });
    scheduler.post([&] {
        ran.push_back(2);
        // A post made while serving is appended to the same queue and runs in the same
        // runUntilIdle, after 3.
        scheduler.post([&] { ran.push_back(4); });
    });
    scheduler.post([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());
    scheduler.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre(1, 2, 3, 4));
    EXPECT_TRUE(scheduler.idle());
}

TEST(ManualSchedulerTest, TimersRunByDeadlineThenBySchedulingOrder) {
    ManualScheduler scheduler;
    const Instant start = scheduler.now();
    std::vector<std::string> ran;
    std::vector<Instant> at;
    auto record = [&](std::string name) {
        return [&, name] {
            ran.push_back(name);
            at.push_back(scheduler.now());
        };
    };
    scheduler.postAfter(2s, record("c"));
    scheduler.postAfter(1s, record("a"));
    scheduler.postAfter(2s, record("d"));
    // Deadlines are 2, 1, 2, 1, 3 s in setting order; equal deadlines run in the order they were
    // set, giving a, b, c, d.
    scheduler.postAfter(1s, record("b"));
    scheduler.postAfter(3s, record("never"));

    scheduler.advance(999ms);
    EXPECT_TRUE(ran.empty());
    // 999 ms plus 1001 ms reaches exactly 2 s, so the 3 s timer stays pending.
    scheduler.advance(1001ms);
    EXPECT_THAT(ran, ElementsAre("a", "b", "c", "d"));
    EXPECT_THAT(at, ElementsAre(start + 1s, start + 1s, start + 2s, start + 2s));
    // The clock stands at the total advanced, not beyond.
    EXPECT_EQ(scheduler.now(), start + 2s);
}

TEST(ManualSchedulerTest, CancelledTimerNeverRunsAndCancellingTwiceIsHarmless) {
    ManualScheduler scheduler;
    int ran = 0;
    const TimerID first = scheduler.postAfter(1s, [&] { ran += 1; });
    scheduler.postAfter(1s, [&] { ran += 10; });
    scheduler.cancel(first);
    // A second cancel of the same id and a cancel of TimerID::none both do nothing.
    scheduler.cancel(first);
    scheduler.cancel(TimerID::none);
    scheduler.advance(5s);
    EXPECT_EQ(ran, 10);
}

TEST(ManualSchedulerTest, TimerScheduledWhileAdvancingRunsInTheSameAdvanceWhenDue) {
    ManualScheduler scheduler;
    const Instant start = scheduler.now();
    std::vector<Instant> at;
    scheduler.postAfter(1s, [&] {
        at.push_back(scheduler.now());
        // Set at 1 s for 1 s later, so it is due at 2 s, still inside the 10 s span, and runs in
        // this same advance.
        scheduler.postAfter(1s, [&] { at.push_back(scheduler.now()); });
    });
    scheduler.advance(10s);
    EXPECT_THAT(at, ElementsAre(start + 1s, start + 2s));
}

TEST(ManualSchedulerTest, PostsFromOtherThreadsKeepEachThreadsOrder) {
    ManualScheduler scheduler;
    std::vector<int> ran;
    constexpr int perThread = 2000;
    auto producer = [&](int base) {
        for (int i = 0; i < perThread; ++i) {
            scheduler.post([&ran, value = base + i] { ran.push_back(value); });
        }
    };
    std::thread a(producer, 0);
    // Bases 0 and 100000 keep the two threads' values apart so they can be split again below.
    std::thread b(producer, 100000);
    a.join();
    b.join();
    scheduler.runUntilIdle();
    ASSERT_EQ(ran.size(), 2u * perThread);
    std::vector<int> fromA, fromB;
    for (int value : ran) {
        (value < 100000 ? fromA : fromB).push_back(value);
    }
    EXPECT_TRUE(std::is_sorted(fromA.begin(), fromA.end()));
    // Only each thread's own order is checked; how the two interleave is left free.
    EXPECT_TRUE(std::is_sorted(fromB.begin(), fromB.end()));
}

TEST(ManualSchedulerTest, DestroyingTheSchedulerDestroysTasksQueuedByDyingTasks) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    {
        ManualScheduler scheduler;
        struct RequeueOnDeath {
            ManualScheduler* scheduler;
            std::shared_ptr<int> payload;
            // Posts a new task while the scheduler is being destroyed; the payload is freed only
            // if such late tasks are destroyed too.
            ~RequeueOnDeath() {
                if (payload) {
                    scheduler->post([payload = std::move(payload)] {});
                }
            }
        };
        auto holder =
            std::make_shared<RequeueOnDeath>(RequeueOnDeath{&scheduler, std::move(alive)});
        // When the block ends, holder's local goes first, leaving this timer's lambda as the only
        // owner.
        scheduler.postAfter(1s, [holder] {});
    }
    // Expired means the requeued task, the payload's last owner, was destroyed as well.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace voicedock::async
