#include "dock/FakeWindowServer.h"
#include "dock/HostWindowChoice.h"

#include <gtest/gtest.h>

namespace voicedock::dock {
namespace {

// The fake keeps the real server's contract: a restack only when the panel is not already
// directly above, lists filtered by owner and by number.
TEST(FakeWindowServerTest, TheFakeRestacksOnlyWhenNeededAndFiltersItsList) {
    testing::FakeWindowServer server;
    server.windows = {
        HostWindowEntry{7, kOrdinaryLayer, true, 1, Rect{0, 0, 100, 100}},
        HostWindowEntry{8, kOrdinaryLayer, true, 2, Rect{0, 0, 100, 100}},
    };
    server.stacking = {3, 1, 2};
    EXPECT_EQ(server.processWindows(7)->size(), 1U);
    EXPECT_EQ(server.window(2)->front().ownerPID, 8);
    EXPECT_TRUE(server.window(9)->empty());

    EXPECT_TRUE(server.orderAbove(3, 1));
    EXPECT_EQ(server.stacking, (std::vector<std::uint32_t>{1, 3, 2}));
    EXPECT_FALSE(server.orderAbove(3, 1));
    EXPECT_EQ(server.restacks, 1);

    server.listAvailable = false;
    EXPECT_FALSE(server.processWindows(7));
    EXPECT_FALSE(server.window(1));
}

}  // namespace
}  // namespace voicedock::dock
