/*
 * Drives a real X server through XCB for tests. The constructor connects and records the first
 * screen's root window and visual. create makes a top-level window, writes the size hints and
 * properties its options ask for, and maps it if asked. Other calls change state: map, unmap,
 * destroy, raise, set a desktop or monitor, or claim the compositor selection. Every change ends
 * in sync, a round trip, so the server has applied it before the call returns. Queries read
 * bounds, map state and stacking order back, and waitUntil polls for a separate window manager's
 * effects for up to five seconds.
 */
#include "dock/TestWindows.h"

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace voicedock::dock::testing {
namespace {

// XCB replies are allocated with malloc and must be released with free, which this alias ties to
// each reply.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    // A null reply, which XCB gives on error, makes an empty owner; callers test it before use.
    return Reply<T>(reply, &std::free);
}

// WM_SIZE_HINTS flags: the position and size were asked for by the user, so a window
// manager keeps them.
constexpr std::uint32_t kUSPosition = 1;
constexpr std::uint32_t kUSSize = 2;
// WM_SIZE_HINTS is 18 32-bit values; only the flags and the four fields after them are filled, the
// rest stay zero.
constexpr std::size_t kSizeHintsLength = 18;

}  // namespace

TestWindows::TestWindows(const std::string& display)
    : connection_(xcb_connect(display.c_str(), nullptr)) {
    // Only a working connection has a setup to read, so root_ and visual_ are set only then.
    if (connected()) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        visual_ = screen->root_visual;
    }
}

TestWindows::~TestWindows() {
    xcb_disconnect(connection_);
}

bool TestWindows::connected() const {
    return xcb_connection_has_error(connection_) == 0;
}

xcb_atom_t TestWindows::atom(const std::string& name) {
    const auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, name.size(), name.c_str()), nullptr));
    // only_if_exists is 0, so a new name is created; a failed request yields XCB_NONE.
    return reply ? reply->atom : XCB_NONE;
}

void TestWindows::setAtoms(xcb_window_t window,
                           const std::string& property,
                           const std::vector<std::string>& names) {
    std::vector<xcb_atom_t> atoms;
    for (const std::string& name : names) {
        atoms.push_back(atom(name));
    }
    // Format 32 with the element count makes the server read atoms.size() values, and REPLACE
    // drops any earlier list.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_ATOM,
                        32, atoms.size(), atoms.data());
}

xcb_window_t TestWindows::create(const TestWindowOptions& options) {
    const xcb_window_t window = xcb_generate_id(connection_);
    // A value of 1 for override-redirect keeps a window manager from managing the window, so it
    // stays where it is placed.
    const std::uint32_t values[] = {options.overrideRedirect ? 1U : 0U};
    // Bounds are narrowed to X's 16-bit coordinates and sizes, and the border width is 0.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_,
                      static_cast<std::int16_t>(options.bounds.x),
                      static_cast<std::int16_t>(options.bounds.y),
                      static_cast<std::uint16_t>(options.bounds.width),
                      static_cast<std::uint16_t>(options.bounds.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, XCB_CW_OVERRIDE_REDIRECT, values);
    std::array<std::uint32_t, kSizeHintsLength> hints{};
    hints[0] = kUSPosition | kUSSize;
    // Indices 1 to 4 are the x, y, width and height fields that follow the flags word.
    hints[1] = static_cast<std::uint32_t>(options.bounds.x);
    hints[2] = static_cast<std::uint32_t>(options.bounds.y);
    hints[3] = static_cast<std::uint32_t>(options.bounds.width);
    hints[4] = static_cast<std::uint32_t>(options.bounds.height);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(), hints.data());
    if (options.claimPID) {
        // The claimed process number is this test process's own.
        const auto pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (!options.types.empty()) {
        setAtoms(window, "_NET_WM_WINDOW_TYPE", options.types);
    }
    if (!options.states.empty()) {
        setAtoms(window, "_NET_WM_STATE", options.states);
    }
    if (options.desktop) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &*options.desktop);
    }
    if (options.frameExtents) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_GTK_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, options.frameExtents->data());
    }
    if (options.transientFor) {
        setTransientFor(window, *options.transientFor);
    }
    if (options.map) {
        map(window);
    }
    // This final sync covers windows that are not mapped, so their properties are applied before
    // the window number is returned.
    sync();
    return window;
}

void TestWindows::map(xcb_window_t window) {
    xcb_map_window(connection_, window);
    sync();
}

void TestWindows::unmap(xcb_window_t window) {
    xcb_unmap_window(connection_, window);
    sync();
}

void TestWindows::destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    sync();
}

void TestWindows::raise(xcb_window_t window) {
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, values);
    sync();
}

void TestWindows::setTransientFor(xcb_window_t window, xcb_window_t parent) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &parent);
    sync();
}

void TestWindows::setCurrentDesktop(std::uint32_t desktop) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_CURRENT_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &desktop);
    sync();
}

void TestWindows::setMonitor(const std::string& name, const Rect& bounds, bool primary) {
    // Sent by hand: libxcb 1.15's xcb_randr_set_monitor miscounts the request's length.
    xcb_randr_set_monitor_request_t request{};
    request.window = root_;
    xcb_randr_monitor_info_t monitor{};
    monitor.name = atom(name);
    monitor.primary = primary ? 1 : 0;
    monitor.x = static_cast<std::int16_t>(bounds.x);
    monitor.y = static_cast<std::int16_t>(bounds.y);
    monitor.width = static_cast<std::uint16_t>(bounds.width);
    monitor.height = static_cast<std::uint16_t>(bounds.height);
    // xcb_send_request writes into the two vector entries before the ones it is given.
    std::array<iovec, 4> parts{};
    // The request struct comes first and the monitor info after it, together forming the
    // SetMonitor body.
    parts[2] = iovec{&request, sizeof request};
    parts[3] = iovec{&monitor, sizeof monitor};
    // Two parts, the RandR extension, the SetMonitor opcode, and isvoid set to 1 because
    // SetMonitor sends no reply.
    const xcb_protocol_request_t protocol{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_send_request(connection_, 0, parts.data() + 2, &protocol);
    sync();
}

void TestWindows::ownCompositorSelection() {
    const xcb_window_t owner = xcb_generate_id(connection_);
    // An input-only 1 by 1 window at −1, −1 exists only to own the selection and is never mapped.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Owning _NET_WM_CM_S0 is how a compositor announces itself on screen 0, so code that checks
    // that selection sees one running.
    xcb_set_selection_owner(connection_, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    sync();
}

std::optional<Rect> TestWindows::rootBounds(xcb_window_t window) {
    const auto geometry =
        own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    // Translating the window's origin to the root gives its root position even after a window
    // manager reparents it; the geometry's own x and y would be relative to the parent.
    const auto origin = own(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    // Either request fails for a destroyed window, which then has no bounds.
    if (!geometry || !origin) {
        return std::nullopt;
    }
    return Rect{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
}

bool TestWindows::viewable(xcb_window_t window) {
    const auto attributes = own(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// managed reads the window manager's _NET_CLIENT_LIST_STACKING; otherwise the root's children come
// from QueryTree. Both list windows bottom to top.
std::vector<xcb_window_t> TestWindows::stacking(bool managed) {
    if (managed) {
        const auto property = own(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, root_, atom("_NET_CLIENT_LIST_STACKING"),
                             XCB_ATOM_WINDOW, 0, 4096),
            nullptr));
        if (!property) {
            return {};
        }
        const auto* windows =
            static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
        // The value length is in bytes, so dividing by 4 gives the window count; an absent
        // property has length 0 and gives an empty list.
        return {windows, windows + xcb_get_property_value_length(property.get()) / 4};
    }
    const auto tree =
        own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// The condition is tested before any sleep, so one that already holds returns at once; after five
// seconds without it the result is false.
bool TestWindows::waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The window manager is another process: its effects can only be polled for.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TestWindows::sync() {
    // GetInputFocus has a reply, and the server answers requests in order, so waiting for it means
    // every earlier request on this connection has been processed. The reply itself is discarded.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace voicedock::dock::testing
