#pragma once

#include <functional>

namespace voicedock {

// The X server going away (the user logging out, Xwayland or Xvfb ending) while the helper
// runs on Qt's X11 platform. Qt then ends the process with exit(1) from its X event source on
// the main thread, just after warning that the connection broke: the service would get no end
// notice, lines queued for the host would be lost, and static destructors would run beside
// live GStreamer, PulseAudio and stdin threads. Instead, at that warning, Qt's X event source
// is removed from the main loop (so that nothing of Qt's reads the dead connection again)
// and `leave` runs there and then; it must end the process itself and never return.
//
// Needs Qt's X11 platform running on the GLib event dispatcher (main() keeps QT_NO_GLIB out).
class DisplayLoss {
  public:
    // Main thread only, once. Whether the loss can be taken over: false when Qt's X event
    // source cannot be found, and Qt then ends the process its own way.
    static bool watch(std::function<void()> leave);
};

}  // namespace voicedock
