#include "app/VoicePanel.h"

#include "app/Diagnostics.h"
#include "ui/CallPanel.h"
#include "ui/CallViewModel.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QSurfaceFormat>

#include <xcb/xcb.h>

#include <cmath>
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
    view_->resize(kInitialWidth, kInitialHeight);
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
    // Frames are in device pixels, the window's geometry in Qt's scaled ones.
    const double ratio = view_->devicePixelRatio();
    const QRect geometry = view_->geometry();
    return {geometry.x() * ratio, geometry.y() * ratio, geometry.width() * ratio,
            geometry.height() * ratio};
}

void VoicePanel::setFrame(const dock::Rect& frame) {
    const double ratio = view_->devicePixelRatio();
    const QRect geometry(static_cast<int>(std::lround(frame.x / ratio)),
                         static_cast<int>(std::lround(frame.y / ratio)),
                         static_cast<int>(std::lround(frame.width / ratio)),
                         static_cast<int>(std::lround(frame.height / ratio)));
    const bool resized = geometry.size() != view_->geometry().size();
    view_->setGeometry(geometry);
    if (resized) {
        applyShape();
    }
}

bool VoicePanel::isVisible() const {
    return view_->isVisible();
}

void VoicePanel::show(std::uint32_t hostWindow) {
    // A window manager drops the state of a withdrawn window: set again before every map.
    markSkipTaskbarAndPager();
    view_->show();
    setTransientFor(hostWindow);
    applyShape();
}

void VoicePanel::orderOut() {
    view_->hide();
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
    const dock::Rect size = frame();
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
