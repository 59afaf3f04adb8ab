#include "HostWindows.h"

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace voicedock::testing {
namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

constexpr std::uint32_t kIconicState = 3;
constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;

}  // namespace

HostWindows::HostWindows() : connection_(xcb_connect(nullptr, nullptr)) {}

HostWindows::~HostWindows() {
    xcb_disconnect(connection_);
}

bool HostWindows::connected() const {
    return xcb_connection_has_error(connection_) == 0;
}

std::uint32_t HostWindows::root() const {
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

std::uint32_t HostWindows::atom(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

void HostWindows::sync() {
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool HostWindows::viewable(std::uint32_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::uint32_t HostWindows::open(const RootRect& bounds, Kind kind) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen->white_pixel, kind == Kind::overrideRedirect ? 1u : 0u,
                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<std::int16_t>(bounds.x), static_cast<std::int16_t>(bounds.y),
                      static_cast<std::uint16_t>(bounds.width),
                      static_cast<std::uint16_t>(bounds.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Placed where the host asks: user-specified position and size.
    std::array<std::uint32_t, 18> sizeHints{};
    sizeHints[0] = 1 | 2 | 4 | 8;
    sizeHints[1] = static_cast<std::uint32_t>(bounds.x);
    sizeHints[2] = static_cast<std::uint32_t>(bounds.y);
    sizeHints[3] = static_cast<std::uint32_t>(bounds.width);
    sizeHints[4] = static_cast<std::uint32_t>(bounds.height);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, sizeHints.size(), sizeHints.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    const std::string title = "host window";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
    if (kind == Kind::keepAbove) {
        const std::uint32_t above = atom("_NET_WM_STATE_ABOVE");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 1, &above);
    }
    map(window);
    return window;
}

void HostWindows::map(std::uint32_t window) {
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!viewable(window) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HostWindows::moveResize(std::uint32_t window, const RootRect& bounds) {
    const std::uint32_t values[] = {
        static_cast<std::uint32_t>(bounds.x), static_cast<std::uint32_t>(bounds.y),
        static_cast<std::uint32_t>(bounds.width), static_cast<std::uint32_t>(bounds.height)};
    xcb_configure_window(connection_, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    sync();
}

void HostWindows::unmap(std::uint32_t window) {
    xcb_unmap_window(connection_, window);
    // ICCCM: a client withdraws a window by a synthetic UnmapNotify to the root as well.
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = root();
    event.window = window;
    xcb_send_event(connection_, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    sync();
}

void HostWindows::minimise(std::uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_CHANGE_STATE");
    event.data.data32[0] = kIconicState;
    xcb_send_event(connection_, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    sync();
}

void HostWindows::destroy(std::uint32_t window) {
    xcb_destroy_window(connection_, window);
    sync();
}

void HostWindows::raise(std::uint32_t window) {
    const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    sync();
}

std::optional<std::uint32_t> HostWindows::viewableWindowOf(pid_t pid) {
    const std::uint32_t pidAtom = atom("_NET_WM_PID");
    std::vector<xcb_window_t> level{root()};
    // Client windows sit under the root or inside a window manager's frame.
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (const xcb_window_t parent : level) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
            if (!tree) {
                continue;
            }
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                const xcb_window_t child = children[i];
                Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
                    connection_,
                    xcb_get_property(connection_, 0, child, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                    nullptr));
                if (owner && xcb_get_property_value_length(owner.get()) == 4 &&
                    *static_cast<std::uint32_t*>(xcb_get_property_value(owner.get())) ==
                        static_cast<std::uint32_t>(pid) &&
                    viewable(child)) {
                    return child;
                }
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

std::optional<RootRect> HostWindows::bounds(std::uint32_t window) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr));
    if (!geometry || !origin) {
        return std::nullopt;
    }
    return RootRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

std::uint32_t HostWindows::topLevelOf(std::uint32_t window) {
    xcb_window_t current = window;
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return current;
        }
        current = tree->parent;
    }
}

std::vector<std::uint32_t> HostWindows::stackingBottomToTop() {
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root(), atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW,
                         0, 4096),
        nullptr));
    if (stacking && xcb_get_property_value_length(stacking.get()) > 0) {
        const auto* windows = static_cast<std::uint32_t*>(xcb_get_property_value(stacking.get()));
        return {windows, windows + xcb_get_property_value_length(stacking.get()) / 4};
    }
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root()), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

bool HostWindows::directlyAbove(std::uint32_t upper, std::uint32_t lower) {
    const std::vector<std::uint32_t> stack = stackingBottomToTop();
    const auto find = [&](std::uint32_t window) {
        auto at = std::find(stack.begin(), stack.end(), window);
        if (at == stack.end()) {
            at = std::find(stack.begin(), stack.end(), topLevelOf(window));
        }
        return at;
    };
    const auto lowerAt = find(lower);
    return lowerAt != stack.end() && std::next(lowerAt) != stack.end() &&
           std::next(lowerAt) == find(upper);
}

std::vector<std::string> HostWindows::netWMState(std::uint32_t window) {
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr));
    std::vector<std::string> names;
    if (!state) {
        return names;
    }
    const auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(state.get()));
    for (int i = 0; i < xcb_get_property_value_length(state.get()) / 4; ++i) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(
            connection_, xcb_get_atom_name(connection_, atoms[i]), nullptr));
        if (name) {
            names.emplace_back(xcb_get_atom_name_name(name.get()),
                               xcb_get_atom_name_name_length(name.get()));
        }
    }
    return names;
}

std::optional<std::uint32_t> HostWindows::transientFor(std::uint32_t window) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
        return std::nullopt;
    }
    return *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
}

void HostWindows::pressEscapeIn(std::uint32_t window) {
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const std::uint8_t count =
        static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
    if (!mapping) {
        return;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        if (keysyms[code * perKeycode] == kEscapeKeysym) {
            const auto keycode = static_cast<std::uint8_t>(setup->min_keycode + code);
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE,
                                0, 0, 0);
            break;
        }
    }
    sync();
}

}  // namespace voicedock::testing
