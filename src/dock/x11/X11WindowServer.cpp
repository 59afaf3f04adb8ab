/*
 * Answers the window-server questions over an xcb connection to X11. Connecting interns the atoms
 * and probes XRes 1.2, RandR 1.5 and SHAPE. Each later call sends all of its requests before it
 * reads any reply. X11Connection holds what the calls share: the atoms, the verified
 * window-manager check window, the stacking at the last restack request, and what watch selected.
 * Stacking comes from the EWMH client list when a verified window manager runs, and otherwise from
 * the root's children. Every public call first folds already-queued events into the changed flag,
 * which takeChanges clears.
 */
#include "dock/x11/X11WindowServer.h"

#include "dock/x11/XcbReply.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <utility>

namespace voicedock::dock {
namespace {

// The atoms this server reads, interned once per connection.
enum class Atom : std::size_t {
    // Each value indexes both kAtomNames and X11Connection::atoms, so the order must match
    // kAtomNames. count gives their size.
    wmState,
    gtkFrameExtents,
    supportingWMCheck,
    clientListStacking,
    currentDesktop,
    restackWindow,
    wmPID,
    wmDesktop,
    netWMState,
    stateAbove,
    stateHidden,
    windowType,
    typeNormal,
    typeDialog,
    typeDesktop,
    typeDock,
    typeToolbar,
    typeUtility,
    typeMenu,
    typeDropdownMenu,
    typePopupMenu,
    typeTooltip,
    typeNotification,
    typeCombo,
    typeDND,
    typeSplash,
    count,
};

// The entry at each index is the name of the Atom with that value.
constexpr std::array<const char*, static_cast<std::size_t>(Atom::count)> kAtomNames = {
    "WM_STATE",
    "_GTK_FRAME_EXTENTS",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_RESTACK_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_DESKTOP",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_SPLASH",
};
// Too few names would leave the last entry null, which this check fails on.
static_assert(kAtomNames.back() != nullptr, "a name for every atom");

// A window that is on every desktop has this _NET_WM_DESKTOP.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
// _NET_RESTACK_WINDOW's source indication for requests that carry out the user's own window
// arrangement (keeping the panel with its host), so window managers do not refuse them as
// focus stealing.
constexpr std::uint32_t kSourceUserAction = 2;

// The 32-bit values of a property, empty when it is missing or of another format.
std::span<const std::uint32_t> values32(const xcb_get_property_reply_t* property) {
    // Only format-32 properties are read. A null reply gives an empty span.
    if (property == nullptr || property->format != 32) {
        return {};
    }
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
    // The value length is in bytes, so dividing by 4 gives the number of 32-bit values.
    return {data, static_cast<std::size_t>(xcb_get_property_value_length(property)) / 4};
}

std::optional<std::uint32_t> firstValue32(const xcb_get_property_reply_t* property) {
    const auto values = values32(property);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

}  // namespace

// The per-connection state behind X11WindowServer, which every call reads and updates.
struct X11Connection {
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    // owned disconnects on destruction. connection is the same pointer, for calls.
    std::unique_ptr<xcb_connection_t, Disconnect> owned;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    Rect rootBounds;
    std::array<xcb_atom_t, kAtomNames.size()> atoms{};
    // The compositing manager's selection for this screen, or XCB_NONE if it could not be
    // interned.
    xcb_atom_t compositorSelection = XCB_NONE;
    // Each flag is true only when the extension is present at the version this file needs.
    bool hasRes = false;
    bool hasRandR = false;
    bool hasShape = false;
    // The window manager's check window, once seen to point at itself.
    xcb_window_t verifiedCheck = XCB_NONE;
    // The stacking order when the panel was last restacked.
    std::vector<xcb_window_t> stackingAtLastRequest;

    // Indexes by the enumeration's value.
    xcb_atom_t atom(Atom name) const { return atoms[static_cast<std::size_t>(name)]; }

    // Uses offset 0 and leaves the property in place. length counts 32-bit units.
    xcb_get_property_cookie_t property(xcb_window_t window,
                                       Atom name,
                                       xcb_atom_t type,
                                       std::uint32_t length) const {
        return xcb_get_property(connection, 0, window, atom(name), type, 0, length);
    }

    // What following watches (see `watch`): the host, the windows that hold it up to the
    // root's child (host first), the panel (left out), and how the root is watched.
    std::optional<xcb_window_t> watchedHost;
    // Windows whose event masks watch changed, starting with the host and then its parents below
    // the root.
    std::vector<xcb_window_t> holders;
    // Set when a holder is reparented or destroyed, so that the next watch rebuilds holders even
    // for the same host.
    bool holdersStale = false;
    xcb_window_t panel = XCB_NONE;
    // Stays empty until watch first selects on the root. That first time is also when RandR input
    // is selected.
    std::optional<std::uint32_t> rootMask;
    // RandR event codes are offsets from this base.
    std::uint8_t randrFirstEvent = 0;
    // A report about what is watched arrived and was not yet taken.
    bool changed = false;

    // Reads through what earlier replies brought in (errors of requests without replies, and
    // the reports `watch` selected), keeping only whether a report matters. Never reads the
    // socket: that would cost a system call in every request.
    void noteQueuedEvents() {
        // Takes only events already read into xcb's queue.
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
            note(event);
        }
    }

    void note(xcb_generic_event_t* event) {
        // matters runs before the old flag is consulted, so it still updates holdersStale when
        // changed is already true. The event is freed here.
        changed = matters(*event) || changed;
        std::free(event);
    }

    bool holds(xcb_window_t window) const {
        return std::ranges::find(holders, window) != holders.end();
    }

    bool matters(const xcb_generic_event_t& event) {
        // Clearing the top bit treats events sent via SendEvent like server-generated ones.
        const std::uint8_t type = event.response_type & 0x7F;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            // On the root, only the stacking list, the current desktop and the window-manager
            // check window count.
            if (property.window == root) {
                return property.atom == atom(Atom::clientListStacking) ||
                       property.atom == atom(Atom::currentDesktop) ||
                       property.atom == atom(Atom::supportingWMCheck);
            }
            // Other windows' property changes are ignored. The host's count only for the atoms
            // below.
            if (property.window != watchedHost) {
                return false;
            }
            for (const Atom name : {Atom::wmState, Atom::netWMState, Atom::wmDesktop,
                                    Atom::gtkFrameExtents, Atom::windowType, Atom::wmPID}) {
                if (property.atom == atom(name)) {
                    return true;
                }
            }
            return false;
        }
        // The RandR screen and output reports, whose codes are offsets from randrFirstEvent.
        if (hasRandR && (type == randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                         type == randrFirstEvent + XCB_RANDR_NOTIFY)) {
            return true;
        }
        // The structure reports all begin with the window reported to and the one concerned.
        switch (type) {
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_DESTROY_NOTIFY:
            case XCB_GRAVITY_NOTIFY:
            case XCB_CIRCULATE_NOTIFY:
                break;
            default:
                return false;
        }
        const auto& structure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        // The panel's own moves and restacks are left out.
        if (structure.window == panel) {
            return false;
        }
        if (holds(structure.window)) {
            // Reparented (by a window manager that came or went) or gone: the holders change.
            holdersStale =
                holdersStale || type == XCB_REPARENT_NOTIFY || type == XCB_DESTROY_NOTIFY;
            return true;
        }
        // The root's own size, any of its children while no window manager lists the stacking
        // (the root's substructure is watched then), or the window manager's check window.
        return structure.event == root || structure.window == verifiedCheck;
    }
};

namespace {

// Client windows, bottom to top, as the window manager lists them (`managed`), or the
// root's children when no window manager lists them.
struct Stacking {
    // True when bottomToTop is the window manager's client list. Otherwise it holds the root's
    // children, which may be frames.
    bool managed = false;
    std::vector<xcb_window_t> bottomToTop;
};

// Asks whether an EWMH window manager runs and for the stacking order, in one round trip
// while the window manager stays the same.
struct StackingQuery {
    // check and stacking are always sent. knownCheck is sent when a check window is already
    // verified, and tree otherwise as the fallback list.
    xcb_get_property_cookie_t check;
    xcb_get_property_cookie_t stacking;
    std::optional<xcb_get_property_cookie_t> knownCheck;
    std::optional<xcb_query_tree_cookie_t> tree;

    // A length of 1 << 16 units allows up to 65536 windows in the stacking list.
    static StackingQuery send(const X11Connection& x) {
        StackingQuery query{
            .check = x.property(x.root, Atom::supportingWMCheck, XCB_ATOM_WINDOW, 1),
            .stacking = x.property(x.root, Atom::clientListStacking, XCB_ATOM_WINDOW, 1 << 16),
        };
        // Re-reading the verified check window's own property confirms the window manager in the
        // same round trip.
        if (x.verifiedCheck != XCB_NONE) {
            query.knownCheck =
                x.property(x.verifiedCheck, Atom::supportingWMCheck, XCB_ATOM_WINDOW, 1);
        } else {
            query.tree = xcb_query_tree(x.connection, x.root);
        }
        return query;
    }

    // Reads every reply that send asked for before it decides anything.
    std::optional<Stacking> receive(X11Connection& x) const {
        auto* c = x.connection;
        const auto checkReply = reply(c, check, xcb_get_property_reply);
        const auto stackingReply = reply(c, stacking, xcb_get_property_reply);
        XcbReply<xcb_get_property_reply_t> knownCheckReply;
        if (knownCheck) {
            knownCheckReply = reply(c, *knownCheck, xcb_get_property_reply);
        }
        XcbReply<xcb_query_tree_reply_t> treeReply;
        if (tree) {
            treeReply = reply(c, *tree, xcb_query_tree_reply);
        }
        // A broken connection gives nothing, not a partial stacking.
        if (xcb_connection_has_error(c) != 0) {
            return std::nullopt;
        }

        const std::optional<xcb_window_t> checkWindow = firstValue32(checkReply.get());
        bool windowManager = false;
        // Same check window as before: the reply sent alongside confirms that it still points at
        // itself.
        if (checkWindow && *checkWindow != XCB_NONE && *checkWindow == x.verifiedCheck) {
            windowManager = firstValue32(knownCheckReply.get()) == x.verifiedCheck;
        } else if (checkWindow && *checkWindow != XCB_NONE) {
            const auto own =
                reply(c, x.property(*checkWindow, Atom::supportingWMCheck, XCB_ATOM_WINDOW, 1),
                      xcb_get_property_reply);
            windowManager = firstValue32(own.get()) == *checkWindow;
        }
        // Forgets the check window when it did not verify, so the next query asks for the tree
        // again.
        x.verifiedCheck = windowManager ? *checkWindow : XCB_NONE;

        // The client list is used only from a verified window manager and with type WINDOW.
        if (windowManager && stackingReply && stackingReply->type == XCB_ATOM_WINDOW) {
            const auto clients = values32(stackingReply.get());
            return Stacking{true, {clients.begin(), clients.end()}};
        }
        // The tree was not requested while a check window was verified, so it is asked for now at
        // the cost of a round trip.
        if (!treeReply) {
            treeReply = reply(c, xcb_query_tree(c, x.root), xcb_query_tree_reply);
            if (!treeReply) {
                return std::nullopt;
            }
        }
        const xcb_window_t* children = xcb_query_tree_children(treeReply.get());
        return Stacking{false,
                        {children, children + xcb_query_tree_children_length(treeReply.get())}};
    }
};

std::optional<Stacking> readStacking(X11Connection& x) {
    return StackingQuery::send(x).receive(x);
}

// The client windows among the root's children (front to back): a child with WM_STATE, else
// its first child with WM_STATE (a reparenting window manager's frame), else the child itself
// (no window manager).
std::vector<xcb_window_t> clientsOf(X11Connection& x, const std::vector<xcb_window_t>& toplevels) {
    // Works in two rounds. First it requests WM_STATE and the child list of every toplevel. Then,
    // for each toplevel without WM_STATE, it requests WM_STATE on each child before reading those
    // replies. A toplevel stays its own client when it has WM_STATE, when its tree is missing, or
    // when no child has WM_STATE.
    auto* c = x.connection;
    std::vector<xcb_get_property_cookie_t> states;
    std::vector<xcb_query_tree_cookie_t> trees;
    for (const xcb_window_t toplevel : toplevels) {
        states.push_back(x.property(toplevel, Atom::wmState, XCB_ATOM_ANY, 2));
        trees.push_back(xcb_query_tree(c, toplevel));
    }
    std::vector<xcb_window_t> clients = toplevels;
    std::vector<std::vector<xcb_window_t>> framed(toplevels.size());
    std::vector<std::vector<xcb_get_property_cookie_t>> innerStates(toplevels.size());
    for (std::size_t i = 0; i < toplevels.size(); ++i) {
        const auto state = reply(c, states[i], xcb_get_property_reply);
        const auto tree = reply(c, trees[i], xcb_query_tree_reply);
        // A type of XCB_NONE means the property is absent.
        if ((state && state->type != XCB_NONE) || !tree) {
            continue;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        framed[i].assign(children, children + xcb_query_tree_children_length(tree.get()));
        for (const xcb_window_t child : framed[i]) {
            innerStates[i].push_back(x.property(child, Atom::wmState, XCB_ATOM_ANY, 2));
        }
    }
    for (std::size_t i = 0; i < toplevels.size(); ++i) {
        bool found = false;
        for (std::size_t j = 0; j < framed[i].size(); ++j) {
            const auto state = reply(c, innerStates[i][j], xcb_get_property_reply);
            // Every reply is read, but only the first child in the tree's order with WM_STATE is
            // taken.
            if (!found && state && state->type != XCB_NONE) {
                clients[i] = framed[i][j];
                found = true;
            }
        }
    }
    return clients;
}

// The process of a window both ways: the X server's own record of the client that made it
// (XRes), and what the client claims (_NET_WM_PID). They differ for a client in a PID
// namespace of its own: the server knows it by its number outside, the client by its number
// inside.
struct Owner {
    // XRes's record, in the PID namespace the X server sees.
    std::optional<std::int32_t> serverPID;
    // _NET_WM_PID as the client set it.
    std::optional<std::int32_t> claimedPID;

    // An unset value never equals pid.
    bool is(std::int32_t pid) const { return serverPID == pid || claimedPID == pid; }
};

struct OwnerQuery {
    std::optional<xcb_res_query_client_ids_cookie_t> clientIDs;
    xcb_get_property_cookie_t netPID;

    static OwnerQuery send(const X11Connection& x, xcb_window_t window) {
        OwnerQuery query;
        if (x.hasRes) {
            // Asks XRes only for the local client PID of the client that made the window.
            xcb_res_client_id_spec_t ownerPIDQuery{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            query.clientIDs = xcb_res_query_client_ids(x.connection, 1, &ownerPIDQuery);
        }
        query.netPID = x.property(window, Atom::wmPID, XCB_ATOM_CARDINAL, 1);
        return query;
    }

    Owner receive(const X11Connection& x) const {
        Owner owner;
        if (clientIDs) {
            const auto ids = reply(x.connection, *clientIDs, xcb_res_query_client_ids_reply);
            if (ids) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
                     xcb_res_client_id_value_next(&it)) {
                    const auto& [client, valueSize] = *it.data;
                    // Takes a value only when its mask says it is a local PID and it carries at
                    // least one number.
                    if ((client.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                        xcb_res_client_id_value_value_length(it.data) >= 1) {
                        owner.serverPID =
                            static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
                    }
                }
            }
        }
        const auto claimed = reply(x.connection, netPID, xcb_get_property_reply);
        if (const auto value = firstValue32(claimed.get())) {
            owner.claimedPID = static_cast<std::int32_t>(*value);
        }
        return owner;
    }
};

// Everything but the owner that a window list entry needs.
struct DetailsQuery {
    // The replies are read by receiveEntry. origin gives the window's position in root
    // coordinates, type holds up to 32 atoms, and state up to 64.
    xcb_window_t window = XCB_NONE;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t desktop;
    xcb_get_property_cookie_t frameExtents;

    static DetailsQuery send(const X11Connection& x, xcb_window_t window) {
        auto* c = x.connection;
        return DetailsQuery{
            window,
            xcb_get_window_attributes(c, window),
            xcb_get_geometry(c, window),
            xcb_translate_coordinates(c, window, x.root, 0, 0),
            x.property(window, Atom::windowType, XCB_ATOM_ATOM, 32),
            x.property(window, Atom::netWMState, XCB_ATOM_ATOM, 64),
            x.property(window, Atom::wmDesktop, XCB_ATOM_CARDINAL, 1),
            x.property(window, Atom::gtkFrameExtents, XCB_ATOM_CARDINAL, 4),
        };
    }
};

// The layer of a window from its override-redirect flag, its first known window type (none
// known: an ordinary window) and its keep-above state.
int layerOf(const X11Connection& x,
            bool overrideRedirect,
            std::span<const std::uint32_t> types,
            std::span<const std::uint32_t> states) {
    // An override-redirect window is treated as an overlay, whatever its type.
    if (overrideRedirect) {
        return kOverlayLayer;
    }
    int layer = kOrdinaryLayer;
    const auto is = [&x](std::uint32_t value, Atom name) { return value == x.atom(name); };
    // The first type this code knows decides the layer, and unknown types are skipped. For
    // example, [unknown, DOCK, NORMAL] gives the dock layer.
    for (const std::uint32_t type : types) {
        if (is(type, Atom::typeNormal) || is(type, Atom::typeDialog)) {
            layer = kOrdinaryLayer;
        } else if (is(type, Atom::typeDesktop)) {
            layer = kDesktopLayer;
        } else if (is(type, Atom::typeDock)) {
            layer = kDockLayer;
        } else if (is(type, Atom::typeToolbar) || is(type, Atom::typeUtility)) {
            layer = kFloatingLayer;
        } else if (is(type, Atom::typeMenu) || is(type, Atom::typeDropdownMenu) ||
                   is(type, Atom::typePopupMenu) || is(type, Atom::typeTooltip) ||
                   is(type, Atom::typeNotification) || is(type, Atom::typeCombo) ||
                   is(type, Atom::typeDND) || is(type, Atom::typeSplash)) {
            layer = kOverlayLayer;
        } else {
            continue;
        }
        break;
    }
    // An ordinary window with _NET_WM_STATE_ABOVE counts as floating, so it cannot be a host.
    if (layer == kOrdinaryLayer &&
        std::ranges::find(states, x.atom(Atom::stateAbove)) != states.end()) {
        return kFloatingLayer;
    }
    return layer;
}

// The window's entry; nothing when the window does not exist (any more).
std::optional<HostWindowEntry> receiveEntry(const X11Connection& x,
                                            const DetailsQuery& query,
                                            const Owner& owner,
                                            std::optional<std::uint32_t> currentDesktop,
                                            const PrimaryScreen& screen) {
    // All replies are collected first, so none is left unread when the window is missing.
    auto* c = x.connection;
    const auto attributes = reply(c, query.attributes, xcb_get_window_attributes_reply);
    const auto geometry = reply(c, query.geometry, xcb_get_geometry_reply);
    const auto origin = reply(c, query.origin, xcb_translate_coordinates_reply);
    const auto type = reply(c, query.type, xcb_get_property_reply);
    const auto state = reply(c, query.state, xcb_get_property_reply);
    const auto desktop = reply(c, query.desktop, xcb_get_property_reply);
    const auto frameExtents = reply(c, query.frameExtents, xcb_get_property_reply);
    // A window without attributes, geometry or origin no longer exists.
    if (!attributes || !geometry || !origin) {
        return std::nullopt;
    }
    const auto states = values32(state.get());
    const bool hidden = std::ranges::find(states, x.atom(Atom::stateHidden)) != states.end();
    const std::optional<std::uint32_t> windowDesktop = firstValue32(desktop.get());
    // The window counts as on the current desktop unless both desktops are known and differ. A
    // window on all desktops always counts.
    const bool onCurrentDesktop = !windowDesktop || !currentDesktop ||
                                  *windowDesktop == kAllDesktops ||
                                  *windowDesktop == *currentDesktop;

    // The client area in root coordinates, less the margins a client draws its own shadows in.
    Rect bounds{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    // _GTK_FRAME_EXTENTS is left, right, top, bottom. For example, 1000×800 at (100, 50) with 20,
    // 20, 10, 30 gives 960×760 at (120, 60).
    if (const auto extents = values32(frameExtents.get()); extents.size() == 4) {
        const auto [left, right, top, bottom] =
            std::array{static_cast<double>(extents[0]), static_cast<double>(extents[1]),
                       static_cast<double>(extents[2]), static_cast<double>(extents[3])};
        bounds = Rect{bounds.x + left, bounds.y + top, bounds.width - left - right,
                      bounds.height - top - bottom};
    }

    // onScreen needs the window viewable, not hidden and on the current desktop. The bounds move
    // from root to window-server coordinates.
    return HostWindowEntry{
        .ownerPID = owner.serverPID,
        .layer = layerOf(x, attributes->override_redirect != 0, values32(type.get()), states),
        .onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden && onCurrentDesktop,
        .number = query.window,
        .bounds = screen.windowServerFromRoot(bounds),
        .claimedPID = owner.claimedPID,
    };
}

// The 1 asks for active monitors only.
xcb_randr_get_monitors_cookie_t sendMonitors(const X11Connection& x) {
    return xcb_randr_get_monitors(x.connection, x.root, 1);
}

// The RandR primary monitor, else the first; the whole root when RandR lists none.
PrimaryScreen receivePrimaryScreen(const X11Connection& x,
                                   std::optional<xcb_randr_get_monitors_cookie_t> cookie) {
    if (cookie) {
        const auto monitors = reply(x.connection, *cookie, xcb_randr_get_monitors_reply);
        if (monitors) {
            std::optional<Rect> first;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const Rect bounds{static_cast<double>(it.data->x), static_cast<double>(it.data->y),
                                  static_cast<double>(it.data->width),
                                  static_cast<double>(it.data->height)};
                if (it.data->primary != 0) {
                    return PrimaryScreen{bounds};
                }
                // Keeps the first monitor listed, for when none is primary.
                first = first.value_or(bounds);
            }
            if (first) {
                return PrimaryScreen{*first};
            }
        }
    }
    // Without RandR, with no reply or with no monitors, the whole root stands for the primary
    // output.
    return PrimaryScreen{x.rootBounds};
}

// The root's child that holds `window` (the window itself without a reparenting window
// manager); nothing when the window is gone.
std::optional<xcb_window_t> toplevelOf(const X11Connection& x,
                                       xcb_window_t window,
                                       const std::vector<xcb_window_t>& rootChildren) {
    // Climbs at most 8 parents. A deeper window gives nothing.
    constexpr int kMaxDepth = 8;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (std::ranges::find(rootChildren, window) != rootChildren.end()) {
            return window;
        }
        const auto tree =
            reply(x.connection, xcb_query_tree(x.connection, window), xcb_query_tree_reply);
        if (!tree || tree->parent == XCB_NONE) {
            return std::nullopt;
        }
        // A child of the root missing from the given list still counts as its own toplevel.
        if (tree->parent == x.root) {
            return window;
        }
        window = tree->parent;
    }
    return std::nullopt;
}

// Whether `panel` comes right after `host` in the stacking order. Without a window manager's
// list the windows stand for the root's children that hold them.
bool directlyAbove(const X11Connection& x,
                   const Stacking& stacking,
                   xcb_window_t panel,
                   xcb_window_t host) {
    // For example, [a, host, panel] gives true, while [host, b, panel] or a host at the top gives
    // false.
    const auto& order = stacking.bottomToTop;
    std::optional<xcb_window_t> panelEntry = panel;
    std::optional<xcb_window_t> hostEntry = host;
    // The root's children may be frames, so both windows are mapped to the toplevels that hold
    // them.
    if (!stacking.managed) {
        panelEntry = toplevelOf(x, panel, order);
        hostEntry = toplevelOf(x, host, order);
    }
    if (!panelEntry || !hostEntry) {
        return false;
    }
    const auto hostAt = std::ranges::find(order, *hostEntry);
    return hostAt != order.end() && std::next(hostAt) != order.end() &&
           *std::next(hostAt) == *panelEntry;
}

}  // namespace

// Without a display name, xcb_connect uses the DISPLAY environment variable and reports which
// screen it chose.
std::unique_ptr<X11WindowServer> X11WindowServer::connect(
    const std::optional<std::string>& display) {
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, X11Connection::Disconnect> owned(
        xcb_connect(display ? display->c_str() : nullptr, &screenNumber));
    // A connection that failed is reported through xcb_connection_has_error, which is checked
    // here.
    if (!owned || xcb_connection_has_error(owned.get()) != 0) {
        return nullptr;
    }
    // The pointer is copied before owned is moved into the connection.
    auto x = std::make_unique<X11Connection>();
    x->connection = owned.get();
    x->owned = std::move(owned);
    auto* c = x->connection;

    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // A screen number past the listed screens fails the connect.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return nullptr;
    }
    x->root = screens.data->root;
    x->rootBounds = Rect{0, 0, static_cast<double>(screens.data->width_in_pixels),
                         static_cast<double>(screens.data->height_in_pixels)};

    // Prefetching lets the extension queries travel with the atom requests instead of costing
    // round trips of their own.
    xcb_prefetch_extension_data(c, &xcb_res_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    xcb_prefetch_extension_data(c, &xcb_shape_id);
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> atomCookies{};
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
        atomCookies[i] = xcb_intern_atom(c, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
    }
    // The compositor selection is named per screen, _NET_WM_CM_S followed by the screen number.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screenNumber);
    const auto selectionCookie = xcb_intern_atom(c, 0, selection.size(), selection.c_str());

    const auto* res = xcb_get_extension_data(c, &xcb_res_id);
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    const auto* shape = xcb_get_extension_data(c, &xcb_shape_id);
    // Client ids need XRes 1.2 and monitors RandR 1.5.
    std::optional<xcb_res_query_version_cookie_t> resVersion;
    std::optional<xcb_randr_query_version_cookie_t> randrVersion;
    if (res != nullptr && res->present != 0) {
        resVersion = xcb_res_query_version(c, 1, 2);
    }
    if (randr != nullptr && randr->present != 0) {
        randrVersion = xcb_randr_query_version(c, 1, 5);
    }
    x->hasShape = shape != nullptr && shape->present != 0;
    // The event base is kept whenever RandR is present, but watch and matters use it only when
    // hasRandR is set.
    if (randr != nullptr && randr->present != 0) {
        x->randrFirstEvent = randr->first_event;
    }

    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
        const auto atom = reply(c, atomCookies[i], xcb_intern_atom_reply);
        // Any atom that fails to intern fails the whole connect.
        if (!atom) {
            return nullptr;
        }
        x->atoms[i] = atom->atom;
    }
    const auto selectionAtom = reply(c, selectionCookie, xcb_intern_atom_reply);
    x->compositorSelection = selectionAtom ? selectionAtom->atom : XCB_NONE;
    if (resVersion) {
        const auto version = reply(c, *resVersion, xcb_res_query_version_reply);
        // Needs server version 1.2 or later.
        x->hasRes = version && (version->server_major > 1 ||
                                (version->server_major == 1 && version->server_minor >= 2));
    }
    if (randrVersion) {
        const auto version = reply(c, *randrVersion, xcb_randr_query_version_reply);
        x->hasRandR = version && (version->major_version > 1 ||
                                  (version->major_version == 1 && version->minor_version >= 5));
    }
    return std::unique_ptr<X11WindowServer>(new X11WindowServer(std::move(x)));
}

X11WindowServer::X11WindowServer(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

X11WindowServer::~X11WindowServer() = default;

bool X11WindowServer::connected() const {
    return xcb_connection_has_error(connection_->connection) == 0;
}

// Reads the stacking and turns it front to back, mapping frames to client windows when there is no
// window manager's list. It then asks every window's owner in one batch and keeps the windows of
// pid. Finally it asks their details, the monitors and the current desktop in one more batch.
std::optional<std::vector<HostWindowEntry>> X11WindowServer::processWindows(std::int32_t pid) {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    const std::optional<Stacking> stacking = readStacking(x);
    if (!stacking) {
        return std::nullopt;
    }
    std::vector<xcb_window_t> frontToBack(stacking->bottomToTop.rbegin(),
                                          stacking->bottomToTop.rend());
    if (!stacking->managed) {
        frontToBack = clientsOf(x, frontToBack);
    }

    std::vector<OwnerQuery> owners;
    for (const xcb_window_t window : frontToBack) {
        owners.push_back(OwnerQuery::send(x, window));
    }
    std::vector<std::pair<xcb_window_t, Owner>> owned;
    for (std::size_t i = 0; i < frontToBack.size(); ++i) {
        // A window belongs to pid when either its XRes PID or its claimed PID matches.
        if (const Owner owner = owners[i].receive(x); owner.is(pid)) {
            owned.emplace_back(frontToBack[i], owner);
        }
    }

    std::optional<xcb_randr_get_monitors_cookie_t> monitors;
    if (x.hasRandR) {
        monitors = sendMonitors(x);
    }
    const auto desktopCookie = x.property(x.root, Atom::currentDesktop, XCB_ATOM_CARDINAL, 1);
    std::vector<DetailsQuery> details;
    for (const auto& [window, owner] : owned) {
        details.push_back(DetailsQuery::send(x, window));
    }
    // Replies can be read in any order once every request has gone out.
    const PrimaryScreen screen = receivePrimaryScreen(x, monitors);
    const auto desktop = reply(x.connection, desktopCookie, xcb_get_property_reply);
    const std::optional<std::uint32_t> currentDesktop = firstValue32(desktop.get());

    std::vector<HostWindowEntry> entries;
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (auto entry = receiveEntry(x, details[i], owned[i].second, currentDesktop, screen)) {
            entries.push_back(*entry);
        }
    }
    // An error during the pass gives nothing, not a partial list.
    if (!connected()) {
        return std::nullopt;
    }
    return entries;
}

// One round trip covers the monitors, the desktop, the owner and the details.
std::optional<std::vector<HostWindowEntry>> X11WindowServer::window(std::uint32_t number) {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    std::optional<xcb_randr_get_monitors_cookie_t> monitors;
    if (x.hasRandR) {
        monitors = sendMonitors(x);
    }
    const auto desktopCookie = x.property(x.root, Atom::currentDesktop, XCB_ATOM_CARDINAL, 1);
    const OwnerQuery owner = OwnerQuery::send(x, number);
    const DetailsQuery details = DetailsQuery::send(x, number);

    const PrimaryScreen screen = receivePrimaryScreen(x, monitors);
    const auto desktop = reply(x.connection, desktopCookie, xcb_get_property_reply);
    const auto entry =
        receiveEntry(x, details, owner.receive(x), firstValue32(desktop.get()), screen);
    if (!connected()) {
        return std::nullopt;
    }
    // A window that is gone gives an empty list, not nothing.
    if (!entry) {
        return std::vector<HostWindowEntry>{};
    }
    return std::vector<HostWindowEntry>{*entry};
}

std::optional<PrimaryScreen> X11WindowServer::primaryScreen() {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    std::optional<xcb_randr_get_monitors_cookie_t> monitors;
    if (x.hasRandR) {
        monitors = sendMonitors(x);
    }
    const PrimaryScreen screen = receivePrimaryScreen(x, monitors);
    // A screen of zero size counts as no screen.
    if (!connected() || screen.rootBounds.width <= 0 || screen.rootBounds.height <= 0) {
        return std::nullopt;
    }
    return screen;
}

HostLookup X11WindowServer::lookUpHost(std::optional<std::uint32_t> knownWindow,
                                       std::int32_t pid,
                                       std::optional<std::uint32_t> panel) {
    // Without a known window, the base asks for the screen first and then the process's windows,
    // in turn.
    if (!knownWindow) {
        return WindowServer::lookUpHost(knownWindow, pid, panel);
    }
    // A still host costs one round trip: every request of the pass goes out before the first
    // reply is read.
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    std::optional<xcb_randr_get_monitors_cookie_t> monitors;
    if (x.hasRandR) {
        monitors = sendMonitors(x);
    }
    const auto desktopCookie = x.property(x.root, Atom::currentDesktop, XCB_ATOM_CARDINAL, 1);
    const OwnerQuery owner = OwnerQuery::send(x, *knownWindow);
    const DetailsQuery details = DetailsQuery::send(x, *knownWindow);
    // The stacking is asked for only when a panel is given, to answer panelDirectlyAbove.
    std::optional<StackingQuery> stackingQuery;
    if (panel) {
        stackingQuery = StackingQuery::send(x);
    }

    const PrimaryScreen screen = receivePrimaryScreen(x, monitors);
    const auto desktop = reply(x.connection, desktopCookie, xcb_get_property_reply);
    const auto entry =
        receiveEntry(x, details, owner.receive(x), firstValue32(desktop.get()), screen);
    std::optional<Stacking> stacking;
    if (stackingQuery) {
        stacking = stackingQuery->receive(x);
    }
    // On error or a zero-size screen, an empty lookup: no screen, no windows, not above.
    if (!connected() || screen.rootBounds.width <= 0 || screen.rootBounds.height <= 0) {
        return {};
    }
    HostLookup lookup{.screen = screen, .windows = std::vector<HostWindowEntry>{}};
    if (entry) {
        lookup.windows->push_back(*entry);
    }
    // False when there is no panel or the stacking could not be read.
    lookup.panelDirectlyAbove =
        panel && stacking && directlyAbove(x, *stacking, *panel, *knownWindow);
    return lookup;
}

bool X11WindowServer::isDirectlyAbove(std::uint32_t panel, std::uint32_t host) {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    const std::optional<Stacking> stacking = readStacking(x);
    return stacking && directlyAbove(x, *stacking, panel, host);
}

// Reads the stacking and does nothing when the panel already sits directly above the host. It also
// does nothing when the stacking equals the one recorded at the last request. Otherwise it records
// the stacking and sends one restack request.
bool X11WindowServer::orderAbove(std::uint32_t panel, std::uint32_t host) {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    const std::optional<Stacking> stacking = readStacking(x);
    if (!stacking || directlyAbove(x, *stacking, panel, host)) {
        return false;
    }
    // A window manager may carry a restack out its own way (openbox raises the panel to the
    // top of its layer and keeps a transient above its parent, whatever the sibling): a
    // request that changed nothing is not repeated on every pass.
    if (stacking->bottomToTop == x.stackingAtLastRequest) {
        // The same order as after the last request means that request was carried out differently
        // or refused.
        return false;
    }
    // Recorded before sending, so an unchanged order blocks a repeat.
    x.stackingAtLastRequest = stacking->bottomToTop;
    if (stacking->managed) {
        // The EWMH restack message carries three values: the source indication, the sibling (the
        // host) and the stack mode Above. It goes to the root with the substructure masks so the
        // window manager receives it.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = panel;
        message.type = x.atom(Atom::restackWindow);
        message.data.data32[0] = kSourceUserAction;
        message.data.data32[1] = host;
        message.data.data32[2] = XCB_STACK_MODE_ABOVE;
        xcb_send_event(x.connection, 0, x.root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Siblings only: the root's children that hold the two windows.
        const auto panelToplevel = toplevelOf(x, panel, stacking->bottomToTop);
        const auto hostToplevel = toplevelOf(x, host, stacking->bottomToTop);
        if (!panelToplevel || !hostToplevel) {
            return false;
        }
        // The values follow the mask bits in ascending order, so the sibling comes before the
        // stack mode.
        const std::array<std::uint32_t, 2> values{*hostToplevel, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(x.connection, *panelToplevel,
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values.data());
    }
    // Flushes so the request leaves now. No reply is awaited, so true only means a request was
    // sent.
    xcb_flush(x.connection);
    return true;
}

// The connection's socket, which a caller can poll to learn when reports arrive.
int X11WindowServer::eventDescriptor() const {
    return xcb_get_file_descriptor(connection_->connection);
}

void X11WindowServer::watch(std::optional<std::uint32_t> host, std::optional<std::uint32_t> panel) {
    X11Connection& x = *connection_;
    auto* c = x.connection;
    x.noteQueuedEvents();
    // Stored so that matters ignores the panel's own structure reports.
    x.panel = panel.value_or(XCB_NONE);
    // Without a window manager's stacking list, restacks and new windows show only as the
    // root's children change; with one, the list says it all and the rest would only wake us.
    std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (x.verifiedCheck == XCB_NONE) {
        rootMask |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    }
    if (x.rootMask != rootMask) {
        // RandR reports are selected once, on the first root selection.
        if (!x.rootMask && x.hasRandR) {
            xcb_randr_select_input(c, x.root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
        // Sets this client's event mask on the root, replacing the one it set before.
        xcb_change_window_attributes(c, x.root, XCB_CW_EVENT_MASK, &rootMask);
        x.rootMask = rootMask;
    }
    // Same host with fresh holders: only the root mask may have changed, so the call just flushes.
    if (host == x.watchedHost && !x.holdersStale) {
        xcb_flush(c);
        return;
    }
    constexpr std::uint32_t kNone = XCB_EVENT_MASK_NO_EVENT;
    // Stops watching the previous holders before the chain is walked again.
    for (const xcb_window_t holder : x.holders) {
        xcb_change_window_attributes(c, holder, XCB_CW_EVENT_MASK, &kNone);
    }
    x.holders.clear();
    x.watchedHost = host;
    x.holdersStale = false;
    // Each window is watched before its parent is asked for, so a reparenting in between is
    // reported, not missed.
    std::optional<xcb_window_t> next = host;
    constexpr int kMaxDepth = 8;
    // Walks at most 8 levels, from the host up to the root's child.
    for (int depth = 0; next && depth < kMaxDepth; ++depth) {
        const xcb_window_t window = *next;
        next.reset();
        // Only the host itself is watched for property changes. Its frames are watched for
        // structure changes only.
        const std::uint32_t mask =
            window == host ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE
                           : XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        x.holders.push_back(window);
        const auto tree = reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        // A missing tree, no parent, or the root ends the chain.
        if (tree && tree->parent != XCB_NONE && tree->parent != x.root) {
            next = tree->parent;
        }
    }
    xcb_flush(c);
    // The tree replies may have brought reports in with them, and these are folded into the
    // changed flag here.
    x.noteQueuedEvents();
}

bool X11WindowServer::takeChanges() {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    // Unlike the other calls, this one also reads the socket for reports not yet queued.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x.connection)) {
        x.note(event);
    }
    // Returns whether a report mattered and clears the flag in the same step.
    return std::exchange(x.changed, false);
}

bool X11WindowServer::compositorRunning() {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    // An atom that could not be interned means no compositor can be detected.
    if (x.compositorSelection == XCB_NONE) {
        return false;
    }
    const auto owner =
        reply(x.connection, xcb_get_selection_owner(x.connection, x.compositorSelection),
              xcb_get_selection_owner_reply);
    // The compositing manager runs when the selection has an owner.
    return owner && owner->owner != XCB_NONE;
}

void X11WindowServer::setShape(std::uint32_t window, const std::optional<CornerShape>& shape) {
    X11Connection& x = *connection_;
    x.noteQueuedEvents();
    // Without SHAPE, nothing is changed.
    if (!x.hasShape) {
        return;
    }
    if (!shape) {
        // A mask of None removes the bounding shape, which brings back the window's plain
        // rectangle.
        xcb_shape_mask(x.connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0,
                       XCB_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        for (const ShapeSpan& span : shapeSpans(*shape)) {
            // Narrows each span to the 16-bit fields of an X rectangle.
            rectangles.push_back(xcb_rectangle_t{
                static_cast<std::int16_t>(span.x), static_cast<std::int16_t>(span.y),
                static_cast<std::uint16_t>(span.width), static_cast<std::uint16_t>(span.height)});
        }
        // YX_BANDED suits the spans: they come top to bottom, do not overlap, and each row band
        // holds one rectangle.
        xcb_shape_rectangles(x.connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_YX_BANDED, window, 0, 0,
                             static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    }
    xcb_flush(x.connection);
}

}  // namespace voicedock::dock
