/*
 * Checks that SyslogChannel hands its messages to the local syslog socket in the expected shape. A
 * child process makes /dev/log a datagram socket of its own, logs one message through the channel
 * and writes back the raw datagram it received. The tests then match the priority prefix, the
 * identifier with a process number, the category and the message, and check that percent signs in
 * a message reach the log unchanged.
 */
#include "audio/SyslogChannel.h"

#include "support/Subprocess.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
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
    const voicedock::testing::ProgramResult child =
        voicedock::testing::runInChild([&message](int outputFd) {
            // Each failing step writes "!", the step name and errno's text to the parent and makes
            // the child return 1, so a failure arrives with a reason instead of an empty line.
            auto fail = [outputFd](const char* step) {
                const std::string text = std::string("!") + step + ": " + std::strerror(errno);
                (void)!write(outputFd, text.data(), text.size());
                return 1;
            };
            if (unshare(CLONE_NEWNS) != 0) {
                return fail("unshare");
            }
            // Marking every mount private first keeps the tmpfs mounted below from propagating
            // back into the mount namespace the child was cloned from.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return fail("make mounts private");
            }
            // A fresh tmpfs hides the real /dev and its log socket, so the bind below does not
            // collide with an existing /dev/log and nothing else receives the message.
            if (mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0) {
                return fail("mount /dev");
            }
            const int socketFd = socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, "/dev/log");
            if (socketFd < 0 ||
                bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                return fail("bind /dev/log");
            }
            SyslogChannel("BluetoothDuplex").info(message);
            char buffer[1024];
            // MSG_DONTWAIT makes the receive fail at once rather than block when nothing was
            // queued, and that shows as the "receive" failure; a datagram longer than the buffer
            // is cut to 1024 bytes.
            const ssize_t size = recv(socketFd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (size <= 0) {
                return fail("receive");
            }
            (void)!write(outputFd, buffer, static_cast<std::size_t>(size));
            return 0;
        });
    // A nonzero status becomes the failure text, which is the child's own "!" message when it
    // wrote one, and the returned line is then empty.
    if (child.status != 0) {
        *failure = child.output.empty() ? "child failed" : child.output;
        return {};
    }
    return child.output;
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

// Conversions such as %s, %n and %f in the message must appear literally after the category,
// exactly as given.
TEST(SyslogChannelTest, AMessageIsNeverReadAsAFormat) {
    std::string failure;
    const std::string line = logThroughPrivateSocket("rate %s %n %f", &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_THAT(line, ::testing::EndsWith("BluetoothDuplex: rate %s %n %f"));
}

}  // namespace
}  // namespace voicedock::audio
