#include "app/VoicePanel.h"

#include "app/Diagnostics.h"
#include "ui/CallPanel.h"
#include "ui/CallViewModel.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QSurfaceFormat>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace voicedock {

namespace {

// Qt's own connection: requests on it stay in order with the ones Qt makes for the window.
xcb_connection_t* x11Connection() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

}  // namespace

VoicePanel::VoicePanel(std::shared_ptr<VoiceCall> call,
                       async::Scheduler& scheduler,
                       ui::VoiceHostStyle& style,
                       std::function<void()> close,
                       dock::WindowServer& windows)
    : style_(style), windows_(windows), view_(std::make_unique<QQuickView>()) {
    compositing_ = x11Connection() && windows_.compositorRunning();
    view_->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Shown and hidden with the host window, without taking the focus from it when it shows.
    view_->setProperty("_q_showWithoutActivating", true);
    view_->setColor(Qt::transparent);
    if (compositing_) {
        // Transparency needs an ARGB visual; without a compositor it would only show black.
        QSurfaceFormat format = view_->format();
        format.setAlphaBufferSize(8);
        view_->setFormat(format);
    }
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    // A position of its own from the start: Qt then asks the window manager to keep it where
    // it is placed (USPosition) rather than place it anew when it is shown.
    view_->setGeometry(0, 0, kInitialWidth, kInitialHeight);
    model_ =
        std::make_unique<ui::CallViewModel>(std::move(call), scheduler, std::move(close), nullptr);
    ui::loadCallPanel(*view_, *model_, style_);
    view_->create();
    qCInfo(lcDock) << "panel window" << view_->winId()
                   << (compositing_ ? "rounded by transparency" : "rounded by shape");
}

VoicePanel::~VoicePanel() {
    view_.reset();
    model_.reset();
}

std::uint32_t VoicePanel::number() const {
    return static_cast<std::uint32_t>(view_->winId());
}

dock::Rect VoicePanel::frame() const {
    const double ratio = view_->devicePixelRatio();
    xcb_connection_t* connection = x11Connection();
    if (ratio != 1 && connection) {
        // Scaled, Qt's geometry is rounded to its scaled pixels: the server has the frame
        // to the device pixel, in one round trip.
        const auto window = static_cast<xcb_window_t>(number());
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const auto geometryCookie = xcb_get_geometry(connection, window);
        const auto originCookie = xcb_translate_coordinates(connection, window, screen->root, 0, 0);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, geometryCookie, nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(connection, originCookie, nullptr), &std::free);
        if (geometry && origin) {
            return {static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                    static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        }
    }
    // Frames are in device pixels, the window's geometry in Qt's scaled ones.
    const QRect geometry = view_->geometry();
    return {geometry.x() * ratio, geometry.y() * ratio, geometry.width() * ratio,
            geometry.height() * ratio};
}

void VoicePanel::setFrame(const dock::Rect& frame) {
    const dock::Rect before = this->frame();
    placed_ = frame;
    if (xcb_connection_t* connection = x11Connection()) {
        allowEverySize();
        // Configured in device pixels on Qt's own connection, after Qt's requests for the
        // window; Qt takes the new geometry from the server's notification.
        const std::array<std::uint32_t, 4> values{
            static_cast<std::uint32_t>(static_cast<std::int32_t>(frame.x)),
            static_cast<std::uint32_t>(static_cast<std::int32_t>(frame.y)),
            static_cast<std::uint32_t>(std::max(1.0, frame.width)),
            static_cast<std::uint32_t>(std::max(1.0, frame.height)),
        };
        xcb_configure_window(connection, static_cast<xcb_window_t>(number()),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values.data());
        xcb_flush(connection);
    } else {
        const double ratio = view_->devicePixelRatio();
        view_->setGeometry(static_cast<int>(std::lround(frame.x / ratio)),
                           static_cast<int>(std::lround(frame.y / ratio)),
                           static_cast<int>(std::lround(frame.width / ratio)),
                           static_cast<int>(std::lround(frame.height / ratio)));
    }
    if (frame.width != before.width || frame.height != before.height) {
        applyShape();
    }
}

bool VoicePanel::isVisible() const {
    return view_->isVisible();
}

bool VoicePanel::isMinimized() const {
    // Qt learns it from the window manager's WM_STATE.
    return view_->isVisible() && (view_->windowStates() & Qt::WindowMinimized) != 0;
}

void VoicePanel::show(std::uint32_t hostWindow) {
    if (!view_->isVisible()) {
        // A window manager drops the state of a withdrawn window: set again before every map.
        markSkipTaskbarAndPager();
    }
    // Normal, not minimised: a minimised panel is mapped again (ICCCM's way back from
    // iconic), and a withdrawn one is not mapped iconic, as Qt would for a window it still
    // thinks minimised.
    view_->showNormal();
    allowEverySize();
    setTransientFor(hostWindow);
    applyShape();
}

void VoicePanel::orderOut() {
    view_->hide();
}

void VoicePanel::observeState(std::function<void()> changed) {
    // Qt learns of it from the window manager's WM_STATE, later than the window server's
    // reports may come: the pass they trigger could still see the old state.
    QObject::connect(view_.get(), &QWindow::windowStateChanged,
                     [changed = std::move(changed)](Qt::WindowState) { changed(); });
}

void VoicePanel::setTitle(const std::string& title) {
    view_->setTitle(QString::fromStdString(title));
}

void VoicePanel::setAppearance(PanelAppearance appearance) {
    // The views take their palette from the call's appearance; the window tells the desktop
    // the same through the variant property that themed window managers read.
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    const xcb_atom_t variant = atom(connection, "_GTK_THEME_VARIANT");
    const auto window = static_cast<xcb_window_t>(number());
    if (appearance == PanelAppearance::system) {
        xcb_delete_property(connection, window, variant);
    } else {
        const std::string_view value = appearance == PanelAppearance::dark ? "dark" : "light";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, variant,
                            atom(connection, "UTF8_STRING"), 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    }
    xcb_flush(connection);
}

void VoicePanel::setCorners(const PanelCorners& corners) {
    corners_ = corners;
    if (compositing_) {
        style_.setCorners(corners.radius, corners.maskedCorners, corners.clip);
    } else {
        // The views draw square corners; the window's shape cuts them.
        style_.setCorners(0, 0, false);
        applyShape();
    }
}

void VoicePanel::applyShape() {
    if (compositing_ || !x11Connection()) {
        return;
    }
    const dock::Rect size = placed_.value_or(frame());
    std::optional<dock::CornerShape> shape;
    if (corners_.clip && corners_.maskedCorners != 0) {
        shape = dock::CornerShape{
            static_cast<int>(size.width),
            static_cast<int>(size.height),
            corners_.radius,
            {(corners_.maskedCorners & PanelCorners::kTopLeft) != 0,
             (corners_.maskedCorners & PanelCorners::kTopRight) != 0,
             (corners_.maskedCorners & PanelCorners::kBottomRight) != 0,
             (corners_.maskedCorners & PanelCorners::kBottomLeft) != 0},
        };
    }
    windows_.setShape(number(), shape);
}

void VoicePanel::markSkipTaskbarAndPager() {
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    const std::vector<xcb_atom_t> states{atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                         atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(number()),
                        atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

void VoicePanel::allowEverySize() {
    xcb_connection_t* connection = x11Connection();
    if (!connection || view_->devicePixelRatio() == 1) {
        return;
    }
    // Scaled, Qt asks the window manager for sizes in steps of the scale (whole scaled
    // pixels), which would take the panel off the dock's size by a device pixel: the step goes.
    constexpr std::uint32_t kResizeIncrement = 1 << 6;
    constexpr std::size_t kFlags = 0;
    constexpr std::size_t kHintCount = 18;
    const auto window = static_cast<xcb_window_t>(number());
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> hints(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                XCB_ATOM_WM_SIZE_HINTS, 0, kHintCount),
                               nullptr),
        &std::free);
    if (!hints || hints->format != 32) {
        return;
    }
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(hints.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(hints.get())) / 4;
    if (count == 0 || (data[kFlags] & kResizeIncrement) == 0) {
        return;
    }
    std::vector<std::uint32_t> values(data, data + count);
    values[kFlags] &= ~kResizeIncrement;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, static_cast<std::uint32_t>(values.size()),
                        values.data());
    xcb_flush(connection);
}

void VoicePanel::setTransientFor(std::uint32_t hostWindow) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return;
    }
    // After Qt's own show, which clears the property for ordinary windows.
    const xcb_window_t host = hostWindow;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(number()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &host);
    xcb_flush(connection);
}

}  // namespace voicedock
