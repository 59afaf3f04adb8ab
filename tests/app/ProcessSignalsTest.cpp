#include "app/ProcessSignals.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace voicedock::testing {
namespace {

bool blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// In a child process: whether the termination signals end up blocked, and a SIGTERM raised
// then is read as a termination request.
int watchSignals(bool descriptorsLeft) {
    if (!descriptorsLeft) {
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_NOFILE, &limit);
        while (::dup(STDIN_FILENO) >= 0) {
        }
    }
    ProcessSignals signals(::getppid());
    if ((signals.fd() >= 0) != descriptorsLeft) {
        return 10;
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (blocked(signal) != descriptorsLeft) {
            return 11;
        }
    }
    if (descriptorsLeft) {
        ::raise(SIGTERM);
        return signals.take() == ProcessSignals::Kind::termination ? 0 : 12;
    }
    return 0;
}

TEST(ProcessSignals, AreReadThroughTheirDescriptor) {
    EXPECT_EQ(runInChild([](int) { return watchSignals(true); }).status, 0);
}

// Blocked without a descriptor to read them, they would never end the process.
TEST(ProcessSignals, StayUnblockedWhenNoDescriptorCanBeMade) {
    EXPECT_EQ(runInChild([](int) { return watchSignals(false); }).status, 0);
}

}  // namespace
}  // namespace voicedock::testing
