#pragma once

// Owning handles for GObjects; other GLib values are owned through owned.h. Taking over a
// reference (adopt) and adding one (retain) are kept visibly apart, so that ownership shows
// at each call.

#include <glib-object.h>

#include <utility>

namespace kestrova::host::gtk {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns. A floating reference is sunk first.
    static GObjectPtr adopt(T* object) {
        GObjectPtr p;
        p.m_object = object;
        if (object && g_object_is_floating(object)) {
            g_object_ref_sink(object);
        }
        return p;
    }
    // Adds a reference of our own.
    static GObjectPtr retain(T* object) {
        GObjectPtr p;
        p.m_object = object ? static_cast<T*>(g_object_ref(object)) : nullptr;
        return p;
    }

    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (m_object) {
            g_object_unref(std::exchange(m_object, nullptr));
        }
    }
    T* get() const { return m_object; }
    // Hands the reference to the caller.
    T* release() { return std::exchange(m_object, nullptr); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

}  // namespace kestrova::host::gtk
