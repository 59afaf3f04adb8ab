/*
 * Builds a private test network by running the ip command inside a fresh network namespace. enter
 * saves a handle on the current namespace, unshares the calling thread into a new one, and creates
 * a veth pair with two addresses on one /24. separateFarSide then moves the second end into a
 * namespace made by a helper thread and sets it up there. onFarSide briefly switches the calling
 * thread into that namespace, and leave deletes the pair and switches back. Each step reports
 * failure through a false return and the error text.
 */
#include "peer/PrivateNetwork.h"

#include "support/Subprocess.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace voicedock::peer::testing {
namespace {

// The namespace is this process's alone, so fixed names cannot collide with another test's.
constexpr const char* kFirst = "vdpeer0";
constexpr const char* kSecond = "vdpeer1";

bool ip(const std::vector<std::string>& arguments, std::string& error) {
    std::vector<std::string> command{"ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const voicedock::testing::ProgramResult result = voicedock::testing::runProgram(command);
    const std::string& output = result.output;
    // On failure the whole command line and its output go into the error text, for example "ip
    // link set lo up: " followed by the output.
    if (result.status != 0) {
        error = "ip";
        for (const auto& argument : arguments) {
            error += " " + argument;
        }
        error += ": " + output;
        return false;
    }
    return true;
}

}  // namespace

PrivateNetwork::~PrivateNetwork() {
    // leave returns at once if enter never ran or leave already ran, so this call is harmless
    // after TearDown.
    leave();
}

bool PrivateNetwork::enter() {
    originalNamespace_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (originalNamespace_ < 0) {
        error_ = std::string("cannot open the current network namespace: ") + strerror(errno);
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        error_ = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        // The saved handle is closed and reset, so leave later finds nothing to undo.
        close(originalNamespace_);
        originalNamespace_ = -1;
        return false;
    }
    // A per-process third octet keeps the addresses apart in logs of parallel runs.
    const int octet = static_cast<int>(getpid() % 250) + 1;
    firstAddress_ = "10.77." + std::to_string(octet) + ".1";
    secondAddress_ = "10.77." + std::to_string(octet) + ".2";
    // The steps run in order and stop at the first failing ip call, whose message stays in error_.
    return ip({"link", "set", "lo", "up"}, error_) &&
           ip({"link", "add", kFirst, "type", "veth", "peer", "name", kSecond}, error_) &&
           ip({"addr", "add", firstAddress_ + "/24", "dev", kFirst}, error_) &&
           ip({"addr", "add", secondAddress_ + "/24", "dev", kSecond}, error_) &&
           ip({"link", "set", kFirst, "up"}, error_) && ip({"link", "set", kSecond, "up"}, error_);
}

bool PrivateNetwork::separateFarSide() {
    if (originalNamespace_ < 0 || farNamespace_ >= 0) {
        error_ = "the far side needs a network of its own first, and only once";
        return false;
    }
    // A thread of its own makes the namespace, so that this thread stays where it is.
    std::thread maker([this] {
        // unshare moves only this helper thread. The handle opened next keeps its namespace alive
        // after the thread exits.
        if (unshare(CLONE_NEWNET) != 0) {
            error_ = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
            return;
        }
        farNamespace_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (farNamespace_ < 0) {
            error_ = std::string("cannot open the far side's namespace: ") + strerror(errno);
        }
    });
    maker.join();
    if (farNamespace_ < 0) {
        return false;
    }
    const std::string farPath =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(farNamespace_);
    if (!ip({"link", "set", kSecond, "netns", farPath}, error_)) {
        return false;
    }
    bool configured = false;
    // Moving the end into another namespace drops its address, so the address is added again over
    // there and that namespace's loopback is brought up.
    const bool entered = onFarSide([this, &configured] {
        configured = ip({"link", "set", "lo", "up"}, error_) &&
                     ip({"addr", "add", secondAddress_ + "/24", "dev", kSecond}, error_) &&
                     ip({"link", "set", kSecond, "up"}, error_);
    });
    return entered && configured;
}

bool PrivateNetwork::onFarSide(const std::function<void()>& work) {
    // The thread's current namespace is saved first so it can switch back after the work runs.
    const int here = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (farNamespace_ < 0 || here < 0 || setns(farNamespace_, CLONE_NEWNET) != 0) {
        error_ = std::string("cannot enter the far side's namespace: ") + strerror(errno);
        if (here >= 0) {
            close(here);
        }
        return false;
    }
    work();
    // If switching back fails, the thread stays on the far side, and the false result tells the
    // caller.
    const bool back = setns(here, CLONE_NEWNET) == 0;
    close(here);
    if (!back) {
        error_ = std::string("cannot return from the far side's namespace: ") + strerror(errno);
    }
    return back;
}

bool PrivateNetwork::setFarSideLink(Link link) {
    bool done = false;
    const bool entered = onFarSide([this, link, &done] {
        // This only works after separateFarSide; before that, onFarSide fails and false comes
        // back.
        done = ip({"link", "set", kSecond, link == Link::up ? "up" : "down"}, error_);
    });
    return entered && done;
}

void PrivateNetwork::leave() {
    if (originalNamespace_ < 0) {
        return;
    }
    std::string ignored;
    // Deleting one end of a veth pair removes both ends, even when the other end is on the far
    // side. Failures are ignored.
    ip({"link", "del", kFirst}, ignored);
    if (farNamespace_ >= 0) {
        close(farNamespace_);
        farNamespace_ = -1;
    }
    // The switch back comes after the pair is deleted, because kFirst exists only in the private
    // namespace.
    setns(originalNamespace_, CLONE_NEWNET);
    close(originalNamespace_);
    originalNamespace_ = -1;
}

}  // namespace voicedock::peer::testing
