#pragma once

#include "dock/WindowServer.h"

#include <memory>
#include <optional>
#include <string>

namespace voicedock::dock {

struct X11Connection;

// The window server on X11 over its own xcb connection. Host windows are client windows
// (found by WM_STATE, or the root's children when no window manager runs); their bounds are
// the client area (the host's viewport), without the window manager's frame and without the
// shadow margins of clients that draw their own (_GTK_FRAME_EXTENTS).
class X11WindowServer final : public WindowServer {
  public:
    // Connects to `display` (the DISPLAY environment variable when nothing); nothing when no
    // X server answers. Never blocks on a missing display.
    static std::unique_ptr<X11WindowServer> connect(
        const std::optional<std::string>& display = std::nullopt);

    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;
    ~X11WindowServer() override;

    std::optional<std::vector<HostWindowEntry>> processWindows(std::int32_t pid) override;
    std::optional<std::vector<HostWindowEntry>> window(std::uint32_t number) override;
    std::optional<PrimaryScreen> primaryScreen() override;
    HostLookup lookUpHost(std::optional<std::uint32_t> knownWindow,
                          std::int32_t pid,
                          std::optional<std::uint32_t> panel) override;
    bool isDirectlyAbove(std::uint32_t panel, std::uint32_t host) override;
    bool orderAbove(std::uint32_t panel, std::uint32_t host) override;
    void watch(std::optional<std::uint32_t> host, std::optional<std::uint32_t> panel) override;
    bool takeChanges() override;
    bool compositorRunning() override;
    void setShape(std::uint32_t window, const std::optional<CornerShape>& shape) override;

    // Whether the connection still works (false after the X server went away).
    bool connected() const;
    // Readable when the server has sent something: wait on it, then ask `takeChanges`. Reports
    // that came in with replies are already read: `takeChanges` must be asked after every
    // pass too, or they wait for the next readable byte.
    int eventDescriptor() const;

  private:
    explicit X11WindowServer(std::unique_ptr<X11Connection> connection);

    std::unique_ptr<X11Connection> connection_;
};

}  // namespace voicedock::dock
