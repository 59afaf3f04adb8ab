#include "audio/SyslogChannel.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace voicedock::audio {
namespace {

// Reads what syslog(3) sends: in a child process with a mount namespace of its own, a fresh
// /dev holds our socket as /dev/log, so the machine's log sees nothing of the test.
std::string logThroughPrivateSocket(const std::string& message, std::string* failure) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        *failure = "pipe";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        auto fail = [&](const char* step) {
            const std::string text = std::string("!") + step + ": " + std::strerror(errno);
            (void)!write(pipeFds[1], text.data(), text.size());
            _exit(1);
        };
        if (unshare(CLONE_NEWNS) != 0) {
            fail("unshare");
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            fail("make mounts private");
        }
        if (mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0) {
            fail("mount /dev");
        }
        const int socketFd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        if (socketFd < 0 ||
            bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            fail("bind /dev/log");
        }
        SyslogChannel("BluetoothDuplex").info(message);
        char buffer[1024];
        const ssize_t size = recv(socketFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (size <= 0) {
            fail("receive");
        }
        (void)!write(pipeFds[1], buffer, static_cast<std::size_t>(size));
        _exit(0);
    }
    close(pipeFds[1]);
    std::string received;
    char buffer[1024];
    ssize_t size = 0;
    while ((size = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(size));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *failure = received.empty() ? "child failed" : received;
        return {};
    }
    return received;
}

TEST(SyslogChannelTest, WritesAtInfoLevelUnderTheBundleIdentifierWithTheCategory) {
    std::string failure;
    const std::string line =
        logThroughPrivateSocket("Bluetooth duplex output ready at 16000.000000 Hz", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    // <14> is the user facility at info level.
    EXPECT_THAT(line, ::testing::StartsWith("<14>"));
    EXPECT_THAT(line, ::testing::MatchesRegex(
                          "<14>.* org\\.voicedock\\.helper\\[[0-9]+\\]: BluetoothDuplex: "
                          "Bluetooth duplex output ready at 16000\\.000000 Hz"));
}

TEST(SyslogChannelTest, AMessageIsNeverReadAsAFormat) {
    std::string failure;
    const std::string line = logThroughPrivateSocket("rate %s %n %f", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_THAT(line, ::testing::EndsWith("BluetoothDuplex: rate %s %n %f"));
}

}  // namespace
}  // namespace voicedock::audio
