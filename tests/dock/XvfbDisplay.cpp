/*
 * Starts a private Xvfb server and, if asked, an openbox window manager on it, each as a child
 * process with its standard streams on /dev/null and DISPLAY removed from the environment it
 * inherits. start must succeed first: it reads the display number Xvfb writes to an inherited pipe
 * and stores ":N", which startWindowManager passes to openbox and uses for its own probe
 * connection. Each child's pid stays in a member until stop sends it SIGTERM, reaps it and clears
 * the pid, so a later stop, including the destructor's, does nothing.
 */
#include "dock/XvfbDisplay.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace voicedock::dock::testing {
namespace {

// Upper bound both for Xvfb to report its display number and for openbox to map the probe window.
constexpr auto kStartLimit = std::chrono::seconds(10);

// Spawns `arguments` with standard input, output and error on /dev/null; descriptors without
// close-on-exec are inherited.
pid_t spawn(const std::vector<std::string>& arguments,
            const std::vector<std::string>& extraEnvironment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The pointers borrow the strings' buffers, so `arguments` must outlive the posix_spawnp call;
    // the trailing null ends the array.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Every inherited DISPLAY is dropped, so a child gets one only through `extraEnvironment`:
    // Xvfb gets none, and openbox gets the new display's.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0) {
            envp.push_back(*variable);
        }
    }
    for (const std::string& variable : extraEnvironment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // 0 stands for failure, which callers and terminate treat as no process.
    return result == 0 ? pid : 0;
}

// Blocks until the child exits; clearing pid makes a second call do nothing, so stop can run from
// both a test and the destructor.
void terminate(pid_t& pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
}

}  // namespace

XvfbDisplay::~XvfbDisplay() {
    stop();
}

bool XvfbDisplay::start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "no pipe";
        return false;
    }
    // The read end must not reach Xvfb, or its copy would keep the pipe open; the write end stays
    // inheritable because Xvfb is told its number.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                     "tcp", "-noreset"},
                    {});
    // Once the parent's write end is closed, Xvfb is the only writer, so read returns 0 if it
    // exits without writing and the loop ends at once instead of waiting out the limit.
    close(fds[1]);
    if (server_ == 0) {
        close(fds[0]);
        error_ = "Xvfb did not start";
        return false;
    }
    // Xvfb writes the display number and a line end once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (number.empty() || number.back() != '\n') {
        // The wait shrinks each pass: 4 s after the start, poll gets 6000 ms; at or past the
        // deadline the loop stops.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        char buffer[16];
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        // The number may arrive in pieces; reading goes on until the text ends in a line end.
        number.append(buffer, static_cast<std::size_t>(count));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        error_ = "Xvfb gave no display number";
        stop();
        return false;
    }
    // For "1\n" this drops the line end, giving ":1".
    number.pop_back();
    name_ = ":" + number;
    return true;
}

bool XvfbDisplay::startWindowManager() {
    windowManager_ = spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + name_});
    if (windowManager_ == 0) {
        error_ = "openbox did not start";
        return false;
    }
    // openbox announces itself before it manages windows, and a window mapped in between is
    // never managed: it is ready once it has mapped a probe window of ours. The map request
    // is repeated until then.
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    // Uses the first screen's root, the only screen start creates.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t probe = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    bool managed = false;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!managed && std::chrono::steady_clock::now() < deadline) {
        xcb_map_window(connection, probe);
        // An outside process's start-up: nothing to wait on but its effect.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, probe), nullptr);
        managed = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
    }
    xcb_destroy_window(connection, probe);
    // A round trip: its reply comes only after the server has handled the destroy request sent
    // before it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    if (!managed) {
        error_ = "openbox did not manage a window";
    }
    return managed;
}

// The window manager is stopped before the server it is a client of.
void XvfbDisplay::stop() {
    terminate(windowManager_);
    terminate(server_);
}

}  // namespace voicedock::dock::testing
