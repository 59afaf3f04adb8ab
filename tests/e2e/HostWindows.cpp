/*
 * Drives the test display as a host would, through the connection a TestWindows holds. It creates,
 * moves, maps, withdraws and iconifies its own windows with plain requests and ICCCM client
 * messages, and it inspects other clients' windows by querying the window tree and their
 * properties. Each request that changes something is followed by a sync on that connection. seen_
 * keeps per-window counts of unmap and configure notifications: watch selects them and resets the
 * counts, and seen drains the event queue into them. press looks up the keycode for a key and
 * types it through XTest.
 */
#include "HostWindows.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace voicedock::testing {
namespace {

// Lets xcb replies, allocated with malloc, be owned by unique_ptr and released with free.
template <typename T>
struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

constexpr std::uint32_t kIconicState = 3;
constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;

// How a client tells the window manager about its top-level windows.
void sendToRoot(xcb_connection_t* connection, xcb_window_t root, const void* event) {
    // Not propagated, and with the redirect and notify masks, so the window manager, which selects
    // substructure redirect on the root, receives it.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   static_cast<const char*>(event));
}

}  // namespace

std::uint32_t HostWindows::open(const dock::Rect& bounds, Kind kind) {
    dock::testing::TestWindowOptions options;
    options.bounds = bounds;
    options.overrideRedirect = kind == Kind::overrideRedirect;
    // keepAbove asks for _NET_WM_STATE_ABOVE through the window options; an override-redirect
    // window is left alone by a window manager.
    if (kind == Kind::keepAbove) {
        options.states = {"_NET_WM_STATE_ABOVE"};
    }
    const xcb_window_t window = windows_.create(options);
    windows_.waitUntil([&] { return windows_.viewable(window); });
    return window;
}

void HostWindows::moveResize(std::uint32_t window, const dock::Rect& bounds) {
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(bounds.x), static_cast<std::uint32_t>(bounds.y),
        static_cast<std::uint32_t>(bounds.width), static_cast<std::uint32_t>(bounds.height)};
    xcb_configure_window(windows_.connection(), window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    windows_.sync();
}

void HostWindows::map(std::uint32_t window) {
    windows_.map(window);
    windows_.waitUntil([&] { return windows_.viewable(window); });
}

void HostWindows::unmap(std::uint32_t window) {
    windows_.unmap(window);
    // ICCCM withdrawal: besides the unmap, a synthetic UnmapNotify sent to the root tells the
    // window manager, even when the window was already unmapped and no real notify follows.
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = windows_.root();
    event.window = window;
    sendToRoot(windows_.connection(), windows_.root(), &event);
    windows_.sync();
}

void HostWindows::minimise(std::uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = windows_.atom("WM_CHANGE_STATE");
    // ICCCM IconicState, the value WM_CHANGE_STATE asks for.
    event.data.data32[0] = kIconicState;
    sendToRoot(windows_.connection(), windows_.root(), &event);
    windows_.sync();
}

void HostWindows::iconifyAlone(std::uint32_t window) {
    xcb_connection_t* connection = windows_.connection();
    xcb_unmap_window(connection, window);
    const xcb_atom_t wmState = windows_.atom("WM_STATE");
    // WM_STATE holds the state followed by the icon window, here none; the property's type is the
    // WM_STATE atom itself.
    const std::array<std::uint32_t, 2> state{kIconicState, XCB_WINDOW_NONE};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32,
                        state.size(), state.data());
    windows_.sync();
}

std::optional<std::uint32_t> HostWindows::viewableWindowOf(pid_t pid) {
    xcb_connection_t* connection = windows_.connection();
    const xcb_atom_t pidAtom = windows_.atom("_NET_WM_PID");
    std::vector<xcb_window_t> level{windows_.root()};
    // Client windows sit under the root, or inside a window manager's frame.
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (const xcb_window_t parent : level) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr));
            if (!tree) {
                continue;
            }
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                const xcb_window_t child = children[i];
                Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, 0, child, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                    nullptr));
                // The property must hold exactly one 32-bit value, 4 bytes, equal to the pid.
                const bool owned =
                    owner && xcb_get_property_value_length(owner.get()) == 4 &&
                    *static_cast<std::uint32_t*>(xcb_get_property_value(owner.get())) ==
                        static_cast<std::uint32_t>(pid);
                if (owned && windows_.viewable(child)) {
                    return child;
                }
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

bool HostWindows::managed() {
    // A non-empty stacking list from the window manager's side is taken to mean one is running.
    return !windows_.stacking(true).empty();
}

std::uint32_t HostWindows::topLevelOf(std::uint32_t window) {
    xcb_connection_t* connection = windows_.connection();
    xcb_window_t current = window;
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        // Climbs parents until the parent is the root; a failed query, such as for a destroyed
        // window, stops at the window reached so far.
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return current;
        }
        current = tree->parent;
    }
}

bool HostWindows::directlyAbove(std::uint32_t upper, std::uint32_t lower) {
    const bool byWindowManager = managed();
    const std::vector<xcb_window_t> stack = windows_.stacking(byWindowManager);
    const auto find = [&](std::uint32_t window) {
        // The managed list holds client windows while the root's children are frames, so without a
        // manager each window is first mapped to its top-level.
        return std::find(stack.begin(), stack.end(), byWindowManager ? window : topLevelOf(window));
    };
    const auto lowerAt = find(lower);
    // Without the second test, `lower` on top and `upper` missing would both give end() and
    // compare equal.
    return lowerAt != stack.end() && std::next(lowerAt) != stack.end() &&
           std::next(lowerAt) == find(upper);
}

std::string HostWindows::describeStacking() {
    const bool byWindowManager = managed();
    std::string text = byWindowManager ? "managed stack:" : "root stack:";
    for (const xcb_window_t window : windows_.stacking(byWindowManager)) {
        // Among the root's children only viewable ones are listed, leaving unmapped windows out.
        if (byWindowManager || windows_.viewable(window)) {
            text += " " + std::to_string(window);
        }
    }
    return text;
}

std::vector<std::string> HostWindows::netWMState(std::uint32_t window) {
    xcb_connection_t* connection = windows_.connection();
    // Asks for up to 64 32-bit units, that is 64 atoms.
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, windows_.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0,
                         64),
        nullptr));
    std::vector<std::string> names;
    if (!state) {
        return names;
    }
    const auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(state.get()));
    // For format 32 the value length is in bytes, so dividing by 4 gives the atom count.
    for (int i = 0; i < xcb_get_property_value_length(state.get()) / 4; ++i) {
        Reply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr));
        if (name) {
            // Atom names come without a terminating NUL, so the length is passed.
            names.emplace_back(xcb_get_atom_name_name(name.get()),
                               xcb_get_atom_name_name_length(name.get()));
        }
    }
    return names;
}

std::optional<std::uint32_t> HostWindows::transientFor(std::uint32_t window) {
    xcb_connection_t* connection = windows_.connection();
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    // Nothing unless the property holds exactly one window id, 4 bytes.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
        return std::nullopt;
    }
    return *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::size_t HostWindows::shapeRectangles(std::uint32_t window) {
    xcb_connection_t* connection = windows_.connection();
    Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    // 0 both when the request fails and when there are no rectangles.
    return reply ? static_cast<std::size_t>(reply->rectangles_len) : 0;
}

void HostWindows::watch(std::uint32_t window) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Sets this connection's event mask on the window to structure notifications, which any client
    // may select on another's window; the counts restart at zero.
    xcb_change_window_attributes(windows_.connection(), window, XCB_CW_EVENT_MASK, &mask);
    seen_[window] = {};
    windows_.sync();
}

HostWindows::Seen HostWindows::seen(std::uint32_t window) {
    windows_.sync();
    // Drains every queued event; events for windows that are not watched are freed without being
    // counted.
    while (xcb_generic_event_t* event = xcb_poll_for_event(windows_.connection())) {
        // Clears the high bit that marks events sent with SendEvent, so synthetic notifications
        // are counted too.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_UNMAP_NOTIFY) {
            const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (const auto watched = seen_.find(unmap->window); watched != seen_.end()) {
                ++watched->second.unmaps;
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (const auto watched = seen_.find(configure->window); watched != seen_.end()) {
                ++watched->second.configures;
            }
        }
        std::free(event);
    }
    // operator[] inserts zero counts for a window that was never watched.
    return seen_[window];
}

void HostWindows::press(std::uint32_t window, Key key) {
    const xcb_keysym_t wanted = [key] {
        switch (key) {
            case Key::escape:
                return kEscapeKeysym;
            case Key::enter:
                return xcb_keysym_t{0xff0d};
            case Key::tab:
                return xcb_keysym_t{0xff09};
            case Key::space:
                return xcb_keysym_t{0x0020};
            case Key::down:
                return xcb_keysym_t{0xff54};
        }
        return kEscapeKeysym;
    }();
    xcb_connection_t* connection = windows_.connection();
    // The focus goes to `window` so that the faked key events reach it.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // One entry per keycode the server uses: with codes 8 to 255, that is 248.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    if (!mapping) {
        return;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    // Only the first keysym of each keycode is compared; when none matches, nothing is typed.
    for (int code = 0; code < count; ++code) {
        if (keysyms[code * perKeycode] == wanted) {
            const auto keycode = static_cast<std::uint8_t>(setup->min_keycode + code);
            xcb_test_fake_input(connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
            xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
            break;
        }
    }
    windows_.sync();
}

}  // namespace voicedock::testing
