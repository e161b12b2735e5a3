// Ownership of the GLib handles the GTK host keeps. No display needed.

#include <gtest/gtest.h>

#include "host/gtk/gobject_ptr.h"

namespace kestrova::host::gtk {
namespace {

// Watches an object and says whether it is gone.
struct Watch {
    explicit Watch(gpointer object) : pointer(object) { g_object_add_weak_pointer(G_OBJECT(object), &pointer); }
    ~Watch() {
        if (pointer) {
            g_object_remove_weak_pointer(G_OBJECT(pointer), &pointer);
        }
    }
    bool gone() const { return pointer == nullptr; }
    gpointer pointer;
};

guint refs(gpointer object) { return G_OBJECT(object)->ref_count; }

TEST(GObjectPtr, AdoptTakesOverTheReferenceAndFreesAtScopeExit) {
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    {
        auto owned = GObjectPtr<GObject>::adopt(object);
        EXPECT_EQ(refs(object), 1u);
    }
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, AdoptSinksAFloatingReference) {
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(object));
    Watch watch(object);
    {
        auto owned = GObjectPtr<GObject>::adopt(object);
        EXPECT_FALSE(g_object_is_floating(object));
        EXPECT_EQ(refs(object), 1u);
    }
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, RetainAddsAReferenceOfItsOwn) {
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    {
        auto shared = GObjectPtr<GObject>::retain(object);
        EXPECT_EQ(refs(object), 2u);
    }
    EXPECT_EQ(refs(object), 1u);
    g_object_unref(object);
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, MoveKeepsOneOwnerAndReleaseHandsItBack) {
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    auto first = GObjectPtr<GObject>::adopt(object);
    auto second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), object);
    EXPECT_EQ(refs(object), 1u);
    first = std::move(second);
    EXPECT_EQ(first.get(), object);
    GObject* released = first.release();
    EXPECT_FALSE(first);
    EXPECT_FALSE(watch.gone());
    g_object_unref(released);
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, ResetAndNull) {
    GObjectPtr<GObject> empty;
    EXPECT_FALSE(empty);
    empty.reset();
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    auto owned = GObjectPtr<GObject>::adopt(object);
    owned.reset();
    EXPECT_TRUE(watch.gone());
    EXPECT_FALSE(GObjectPtr<GObject>::retain(nullptr));
}

TEST(GErrorPtr, FilledThroughTheOutParameter) {
    GErrorPtr error;
    EXPECT_FALSE(error);
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "broken");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.message(), "broken");
}

}  // namespace
}  // namespace kestrova::host::gtk
