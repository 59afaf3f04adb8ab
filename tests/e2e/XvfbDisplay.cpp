/*
 * Starts a private Xvfb server and, when asked, a window manager, and tears both down again. start
 * launches Xvfb with -displayfd pointing at a pipe, reads the display number the server writes
 * there, and exports it as DISPLAY. It then optionally starts the window manager and waits until
 * that has claimed the root window. stop and the destructor end the processes in reverse order.
 */
#include "XvfbDisplay.h"

#include "peer/TestProcess.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace voicedock::testing {

using peer::testing::startProgram;
using peer::testing::stopProgram;

XvfbDisplay::~XvfbDisplay() {
    stop();
}

// Every failure sets error_ and returns false. A failure after Xvfb has started leaves that
// process running until stop or the destructor ends it.
bool XvfbDisplay::start(WindowManager windowManager) {
    int numberPipe[2];
    if (::pipe(numberPipe) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // Xvfb writes its chosen display number, followed by a newline, to the pipe's write end. The
    // parent then closes its own copy of that end, so if Xvfb dies without writing, read sees end
    // of file instead of waiting out the deadline.
    server_ = startProgram({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0",
                            "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    ::close(numberPipe[1]);
    std::string number;
    pollfd readable{numberPipe[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads in 100 ms polls until a newline arrives, for at most 20 seconds. A read of zero or
    // less means the writer is gone. For example, "99\n" yields the name ":99".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[16];
            const ssize_t got = ::read(numberPipe[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(numberPipe[0]);
    if (server_ == 0 || number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not start";
        return false;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", name_.c_str(), 1);
    // DISPLAY is set first, so the window manager, started afterwards as a child, connects to this
    // server.
    if (windowManager == WindowManager::openbox) {
        windowManager_ = startProgram({"openbox", "--sm-disable"});
        if (windowManager_ == 0 || !waitForWindowManager()) {
            error_ = "openbox did not start";
            return false;
        }
    }
    return true;
}

bool XvfbDisplay::waitForWindowManager() {
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // The root window of the server's first screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    bool running = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 20 ms for up to 20 seconds. A running window manager sets this root property to
    // one window ID, which is 4 bytes; a missing or empty property means it is not ready yet. If
    // the atom lookup failed, the loop never runs and the result is false.
    while (atom && !running && std::chrono::steady_clock::now() < deadline) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        running = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        if (!running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::free(atom);
    xcb_disconnect(connection);
    return running;
}

void XvfbDisplay::stop() {
    // The window manager goes first, while its server still exists. Both IDs return to 0, so a
    // later stop, such as the destructor's after an explicit call, does not target those processes
    // again.
    stopProgram(windowManager_, 2000);
    windowManager_ = 0;
    stopProgram(server_, 2000);
    server_ = 0;
}

}  // namespace voicedock::testing
