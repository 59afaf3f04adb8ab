#pragma once

#include <glib-object.h>

#include <utility>

namespace voicedock::gst {

// Owns one reference of a GObject (GstObjects included).
template <typename T>
class GObjectRef {
  public:
    GObjectRef() = default;
    // Takes over a reference the caller owns; a floating one is sunk.
    static GObjectRef adopt(T* object) {
        GObjectRef ref;
        if (object && g_object_is_floating(object)) {
            g_object_ref_sink(object);  // the floating reference becomes ours
        }
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static GObjectRef share(T* object) {
        GObjectRef ref;
        if (object) {
            ref.object_ = static_cast<T*>(g_object_ref(object));
        }
        return ref;
    }

    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (auto* object = std::exchange(object_, nullptr)) {
            g_object_unref(object);
        }
    }

  private:
    T* object_ = nullptr;
};

}  // namespace voicedock::gst
