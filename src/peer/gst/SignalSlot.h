#pragma once

#include "peer/gst/SharedTarget.h"

#include <glib-object.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace voicedock::gst {

// A handler that the stack's threads may call while the main thread replaces or clears it.
// After `set` returns, the previous handler is no longer running and never runs again.
template <typename... Args>
class SignalSlot {
  public:
    using Handler = std::function<void(Args...)>;

    void set(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    void call(Args... args) {
        std::lock_guard lock(mutex_);
        if (handler_) {
            handler_(std::forward<Args>(args)...);
        }
    }

  private:
    std::mutex mutex_;
    Handler handler_;
};

// Connects a GObject signal to a callback whose data is `target`. The connection owns a
// reference to the target, so that an emission running on another thread never sees it go; the
// target must therefore not own the instance (that would be a cycle), and must be safe to drop
// on any thread.
template <typename Target>
gulong connectSignal(gpointer instance,
                     const char* signal,
                     GCallback callback,
                     std::shared_ptr<Target> target) {
    return g_signal_connect_data(
        instance, signal, callback, SharedTarget<Target>::share(std::move(target)),
        [](gpointer owned, GClosure*) { SharedTarget<Target>::release(owned); }, GConnectFlags{});
}

// The target of a callback connected with `connectSignal`.
template <typename Target>
Target& signalTarget(gpointer data) {
    return SharedTarget<Target>::of(data);
}

}  // namespace voicedock::gst
