#pragma once

#include <glib.h>

#include <memory>

namespace voicedock::gst {

// A reference to `T` carried through a GLib callback's user data: the callback (a probe, a
// bus handler, a signal) keeps its target alive for as long as it may run, and the destroy
// notify gives the reference back.
template <typename T>
struct SharedTarget {
    static gpointer share(std::shared_ptr<T> target) {
        return std::make_unique<std::shared_ptr<T>>(std::move(target)).release();
    }
    static void release(gpointer data) {
        const std::unique_ptr<std::shared_ptr<T>> owned(static_cast<std::shared_ptr<T>*>(data));
    }
    static T& of(gpointer data) { return **static_cast<std::shared_ptr<T>*>(data); }
};

}  // namespace voicedock::gst
