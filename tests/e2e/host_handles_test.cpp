// Ownership of the GLib handles the GTK host keeps. No display needed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/signal.h"

namespace kestrova::host::gtk {
namespace {

// Watches an object and says whether it is gone.
struct Watch {
    // GLib sets pointer to null when the object is finalized, so gone() turns true exactly when
    // the last reference is dropped; the object must still be alive when the Watch is made.
    explicit Watch(gpointer object) : pointer(object) { g_object_add_weak_pointer(G_OBJECT(object), &pointer); }
    // The weak pointer is removed only while the object lives; otherwise GLib would later write
    // into the field of a Watch that no longer exists.
    ~Watch() {
        if (pointer) {
            g_object_remove_weak_pointer(G_OBJECT(pointer), &pointer);
        }
    }
    bool gone() const { return pointer == nullptr; }
    gpointer pointer;
};

// Reads the count straight from the instance, so it may only be called while the object is alive.
guint refs(gpointer object) { return G_OBJECT(object)->ref_count; }

TEST(GObjectPtr, adopt_takes_over_the_reference_and_frees_at_scope_exit) {
    // A plain GObject starts with one full, non-floating reference, which adopt takes over.
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    {
        auto owned = GObjectPtr<GObject>::adopt(object);
        // A count of 1 shows that adopt added no reference of its own.
        EXPECT_EQ(refs(object), 1u);
    }
    // The owner dropped the only reference at scope exit, so the object was finalized and the weak
    // pointer cleared.
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, adopt_sinks_a_floating_reference) {
    // An initially unowned object starts with a floating reference.
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(object));
    Watch watch(object);
    {
        auto owned = GObjectPtr<GObject>::adopt(object);
        // The floating reference was sunk into the owner's, so the count stays 1 rather than
        // becoming 2.
        EXPECT_FALSE(g_object_is_floating(object));
        EXPECT_EQ(refs(object), 1u);
    }
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, retain_adds_a_reference_of_its_own) {
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    {
        // 1 reference from g_object_new plus 1 taken by retain gives 2.
        auto shared = GObjectPtr<GObject>::retain(object);
        EXPECT_EQ(refs(object), 2u);
    }
    // Only the owner's reference went; the creation reference is still the test's to drop.
    EXPECT_EQ(refs(object), 1u);
    g_object_unref(object);
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, move_keeps_one_owner_and_release_hands_it_back) {
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    auto first = GObjectPtr<GObject>::adopt(object);
    // Moving transfers the reference rather than adding one: the count stays 1 and first is left
    // empty.
    auto second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), object);
    EXPECT_EQ(refs(object), 1u);
    // Move assignment into the emptied first must take the object back without freeing anything.
    first = std::move(second);
    EXPECT_EQ(first.get(), object);
    // release hands back the raw pointer with its reference, so the object outlives the owner
    // until the unref below.
    GObject* released = first.release();
    EXPECT_FALSE(first);
    EXPECT_FALSE(watch.gone());
    g_object_unref(released);
    EXPECT_TRUE(watch.gone());
}

TEST(GObjectPtr, reset_and_null) {
    GObjectPtr<GObject> empty;
    EXPECT_FALSE(empty);
    // Resetting an empty owner must do nothing.
    empty.reset();
    auto* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch watch(object);
    auto owned = GObjectPtr<GObject>::adopt(object);
    owned.reset();
    EXPECT_TRUE(watch.gone());
    // Retaining null yields an empty owner instead of a reference call on null.
    EXPECT_FALSE(GObjectPtr<GObject>::retain(nullptr));
}

TEST(GErrorPtr, filled_through_the_out_parameter) {
    GErrorPtr error;
    EXPECT_FALSE(error);
    // out() exposes the GError** slot; g_set_error_literal needs that slot to hold null, which a
    // fresh GErrorPtr does.
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "broken");
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.message(), "broken");
}

TEST(GErrorPtr, take_hands_the_error_on_and_leaves_the_slot_empty) {
    GErrorPtr slot;
    g_set_error_literal(slot.out(), G_FILE_ERROR, G_FILE_ERROR_NOENT, "missing");
    // take moves the error out, so the slot no longer owns it.
    GUniquePtr<GError> taken = slot.take();
    EXPECT_FALSE(slot);
    // On an empty slot message() gives an empty string, not null.
    EXPECT_STREQ(slot.message(), "");
    ASSERT_TRUE(taken);
    EXPECT_TRUE(g_error_matches(taken.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
    EXPECT_STREQ(taken->message, "missing");
}

// Serves as the destroy notify below, with the flag's address as its data, so each test can see
// the moment a value is freed.
void set_flag(gpointer flag) { *static_cast<bool*>(flag) = true; }

// Each owner frees its value with the table's function: whatever the value held is let go
// exactly when the owner goes.
TEST(GUniquePtr, frees_each_kind_of_value_at_scope_exit) {
    bool bytes_freed = false;
    {
        // The text is a literal, so the free function only marks the flag; it runs when the last
        // reference to the bytes goes.
        GUniquePtr<GBytes> bytes(g_bytes_new_with_free_func("x", 1, &set_flag, &bytes_freed));
        EXPECT_FALSE(bytes_freed);
    }
    EXPECT_TRUE(bytes_freed);

    // A variant keeps the bytes it was made from.
    bool variant_freed = false;
    {
        GUniquePtr<GBytes> bytes(g_bytes_new_with_free_func("ab", 2, &set_flag, &variant_freed));
        // ref_sink turns the floating variant into one full reference for the owner; the variant
        // takes its own reference to the bytes.
        GUniquePtr<GVariant> variant(
            g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE)));
        // Dropping the bytes owner first proves the variant's reference keeps them, so the flag
        // stays false until the variant goes.
        bytes.reset();
        EXPECT_FALSE(variant_freed);
    }
    EXPECT_TRUE(variant_freed);

    bool value_freed = false;
    {
        // Keys get no destroy function because they are literals; values get set_flag.
        GUniquePtr<GHashTable> table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, &set_flag));
        g_hash_table_insert(table.get(), const_cast<char*>("key"), &value_freed);
        EXPECT_FALSE(value_freed);
    }
    EXPECT_TRUE(value_freed);

    // A context destroys the sources still attached to it.
    bool source_freed = false;
    {
        // The context must be freed last, since it destroys the sources still attached to it.
        GUniquePtr<GMainContext> context(g_main_context_new());
        GSource* source = g_idle_source_new();
        // The callback never runs because the context is never iterated; set_flag is the destroy
        // notify for its data and fires when the source is destroyed.
        g_source_set_callback(source, G_SOURCE_FUNC(+[](gpointer) { return G_SOURCE_REMOVE; }), &source_freed,
                              &set_flag);
        g_source_attach(source, context.get());
        // Dropping the test's own reference leaves the attached context as the source's only
        // holder.
        g_source_unref(source);
        EXPECT_FALSE(source_freed);
    }
    EXPECT_TRUE(source_freed);
}

TEST(GUniquePtr, object_list_lets_go_of_the_list_and_every_item) {
    auto* first = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    auto* second = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    Watch first_watch(first);
    Watch second_watch(second);
    {
        // The list takes over each object's creation reference; starting from nullptr makes a new
        // list.
        GUniquePtr<GObjectList> list(g_list_append(g_list_append(nullptr, first), second));
        EXPECT_EQ(g_list_length(list.get()), 2u);
        EXPECT_FALSE(first_watch.gone());
    }
    // The list owner unrefs every item as well as freeing the nodes, so both objects are
    // finalized.
    EXPECT_TRUE(first_watch.gone());
    EXPECT_TRUE(second_watch.gone());
}

TEST(BytesFromString, keeps_every_byte_of_the_text) {
    // The embedded NUL case gives its length explicitly, since the char constructor would stop at
    // the NUL; 4096 bytes is well beyond any small-string buffer.
    const std::string cases[] = {
        "",
        "short",
        std::string("nul\0inside", 10),
        std::string(4096, 'x'),
    };
    for (const auto& text : cases) {
        const GUniquePtr<GBytes> bytes = bytes_from_string(text);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // For empty text g_bytes_get_data can return null, so "" stands in before a string of the
        // reported size is built.
        EXPECT_EQ(std::string(data != nullptr ? data : "", size), text);
    }
}

TEST(BytesFromString, takes_the_text_over_without_copying_and_keeps_it_while_referenced) {
    std::string text(4096, 'y');
    // The address is taken before the move; with 4096 characters the heap buffer travels with the
    // string.
    const char* buffer = text.data();
    GUniquePtr<GBytes> bytes = bytes_from_string(std::move(text));
    // The same address shows that the bytes point at the string's own buffer, not a copy.
    EXPECT_EQ(g_bytes_get_data(bytes.get(), nullptr), buffer);
    // A second reference must keep the string's buffer alive after the owner lets go.
    GBytes* other = g_bytes_ref(bytes.get());
    bytes.reset();
    EXPECT_EQ(g_bytes_get_size(other), 4096u);
    // Index 4095 is the last byte, read after the owner is gone.
    EXPECT_EQ(static_cast<const char*>(g_bytes_get_data(other, nullptr))[4095], 'y');
    g_bytes_unref(other);
}

// A handler is connected only when it takes what its signal passes, in order, and gives back
// what the signal wants.
void on_activate(GSimpleAction*, GVariant*, gpointer) {}
// Each of these handlers differs from its signal in exactly one way: a missing argument, a wrong
// argument type, or a wrong return type.
void on_activate_without_parameter(GSimpleAction*, gpointer) {}
void on_activate_with_number(GSimpleAction*, gint, gpointer) {}
gboolean on_activate_answering(GSimpleAction*, GVariant*, gpointer) { return TRUE; }
void on_reply(GMountOperation*, GMountOperationResult, gpointer) {}
void on_reply_with_pointer(GMountOperation*, gpointer, gpointer) {}
gboolean on_incoming(GSocketService*, GSocketConnection*, GObject*, gpointer) { return FALSE; }
void on_incoming_answering_nothing(GSocketService*, GSocketConnection*, GObject*, gpointer) {}
void on_notify(GObject*, GParamSpec*, gpointer) {}

TEST(ConnectSignal, connects_only_a_handler_that_fits_its_signal) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("act", G_VARIANT_TYPE_STRING));
    auto operation = GObjectPtr<GMountOperation>::adopt(g_mount_operation_new());
    auto service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
    // Captureless lambdas convert to this function pointer; each one picks which of the three
    // instances it connects to.
    struct Case {
        const char* name;
        gulong (*connect)(gpointer action, gpointer operation, gpointer service);
        bool fits;
    };
    // "notify::enabled" checks that a detailed name is resolved to its base signal.
    const Case cases[] = {
        // Fitting.
        {"object and value",
         [](gpointer a, gpointer, gpointer) { return connect_signal(a, "activate", &on_activate, nullptr); }, true},
        {"enumeration", [](gpointer, gpointer o, gpointer) { return connect_signal(o, "reply", &on_reply, nullptr); },
         true},
        {"answering",
         [](gpointer, gpointer, gpointer s) { return connect_signal(s, "incoming", &on_incoming, nullptr); }, true},
        {"detailed",
         [](gpointer a, gpointer, gpointer) { return connect_signal(a, "notify::enabled", &on_notify, nullptr); },
         true},
        // Not fitting.
        {"a value missing",
         [](gpointer a, gpointer, gpointer) {
             return connect_signal(a, "activate", &on_activate_without_parameter, nullptr);
         },
         false},
        {"a number for a pointer",
         [](gpointer a, gpointer, gpointer) {
             return connect_signal(a, "activate", &on_activate_with_number, nullptr);
         },
         false},
        {"a pointer for an enumeration",
         [](gpointer, gpointer o, gpointer) { return connect_signal(o, "reply", &on_reply_with_pointer, nullptr); },
         false},
        {"an answer nobody wants",
         [](gpointer a, gpointer, gpointer) { return connect_signal(a, "activate", &on_activate_answering, nullptr); },
         false},
        {"no answer where one is wanted",
         [](gpointer, gpointer, gpointer s) {
             return connect_signal(s, "incoming", &on_incoming_answering_nothing, nullptr);
         },
         false},
        {"no such signal",
         [](gpointer a, gpointer, gpointer) { return connect_signal(a, "no-such-signal", &on_activate, nullptr); },
         false},
    };
    for (const auto& c : cases) {
        const gulong id = c.connect(action.get(), operation.get(), service.get());
        // An id of 0 means refused; the case name is printed so that a failing entry can be found.
        EXPECT_EQ(id != 0, c.fits) << c.name;
    }
}

// The destructor sets a flag so the test can see exactly when owned handler data is deleted.
struct Counter {
    int calls = 0;
    bool* deleted = nullptr;
    ~Counter() {
        if (deleted) {
            *deleted = true;
        }
    }
};

// The data argument is typed Counter* rather than gpointer, so connect_signal must accept typed
// user data.
void count_activation(GSimpleAction*, GVariant* parameter, Counter* counter) {
    EXPECT_STREQ(g_variant_get_string(parameter, nullptr), "go");
    ++counter->calls;
}
void count_without_parameter(GSimpleAction*, Counter* counter) { ++counter->calls; }

TEST(ConnectSignal, hands_the_handler_its_values_and_data) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("act", G_VARIANT_TYPE_STRING));
    Counter counter;
    ASSERT_NE(connect_signal(action.get(), "activate", &count_activation, &counter), 0u);
    // g_action_activate consumes the floating string variant.
    g_action_activate(G_ACTION(action.get()), g_variant_new_string("go"));
    EXPECT_EQ(counter.calls, 1);
}

TEST(ConnectSignal, owned_data_goes_with_the_connection_or_at_once_when_refused) {
    bool kept_deleted = false;
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("act", G_VARIANT_TYPE_STRING));
    auto kept = std::make_unique<Counter>();
    kept->deleted = &kept_deleted;
    // The unique_ptr is moved in, so the connection now owns the Counter.
    const gulong id = connect_signal(action.get(), "activate", &count_activation, std::move(kept));
    ASSERT_NE(id, 0u);
    g_action_activate(G_ACTION(action.get()), g_variant_new_string("go"));
    EXPECT_FALSE(kept_deleted);
    // Disconnecting must delete the owned data, which the flag confirms.
    g_signal_handler_disconnect(action.get(), id);
    EXPECT_TRUE(kept_deleted);

    bool refused_deleted = false;
    auto refused = std::make_unique<Counter>();
    refused->deleted = &refused_deleted;
    // The handler lacks the GVariant* argument, so the connection is refused, and the Counter must
    // be deleted at once rather than leaked.
    EXPECT_EQ(connect_signal(action.get(), "activate", &count_without_parameter, std::move(refused)), 0u);
    EXPECT_TRUE(refused_deleted);
}

}  // namespace
}  // namespace kestrova::host::gtk
