// Another program on the desktop, for the tests that paste into or drop onto the shell's
// windows. Prints "ready" once it holds what it offers, then keeps offering it until killed.
//   x_desktop_peer text TEXT          the clipboard holds TEXT
//   x_desktop_peer image WIDTH HEIGHT the clipboard holds an image of that size (one colour)
//   x_desktop_peer drag PATH X Y STATUS
//                                     a 64x64 window at X,Y from which a press and a move drag
//                                     PATH as a file (text/uri-list; a PATH with "://" is a link
//                                     dragged as it is); the file STATUS says how
//                                     the drag stands: "accepted" while the window under the
//                                     pointer would take a drop, "none" while not, "ended"
// It never takes the keyboard focus, so the window being pasted into or dropped onto keeps it.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int DRAG_SIZE = 64;

void ready() {
    gdk_display_flush(gdk_display_get_default());
    std::puts("ready");
    std::fflush(stdout);
}

// The drag under way and the file that tells how it stands.
struct Drag {
    std::string status_path;
    GdkDragContext* context = nullptr;
    std::string written;
};

void write_status(Drag& drag, const char* status) {
    if (drag.written == status) {
        return;
    }
    drag.written = status;
    g_file_set_contents(drag.status_path.c_str(), status, -1, nullptr);
}

gboolean poll_drag(gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    if (!drag.context) {
        return G_SOURCE_REMOVE;
    }
    write_status(drag, gdk_drag_context_get_selected_action(drag.context) != 0 ? "accepted" : "none");
    return G_SOURCE_CONTINUE;
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    drag.context = context;
    write_status(drag, "none");
    g_timeout_add(20, &poll_drag, &drag);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    drag.context = nullptr;
    write_status(drag, "ended");
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
    gchar* uris[] = {static_cast<gchar*>(data), nullptr};
    gtk_selection_data_set_uris(selection, uris);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    ready();
    return FALSE;
}

int offer_drag(const char* path, int x, int y, const char* status_path) {
    gchar* uri = std::strstr(path, "://") != nullptr ? g_strdup(path) : g_filename_to_uri(path, nullptr, nullptr);
    if (!uri) {
        std::fputs("not an absolute path\n", stderr);
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Drag source");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), DRAG_SIZE, DRAG_SIZE);
    gtk_window_move(GTK_WINDOW(window), x, y);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(&on_drag_data_get), uri);
    Drag drag;
    drag.status_path = status_path;
    g_signal_connect(box, "drag-begin", G_CALLBACK(&on_drag_begin), &drag);
    g_signal_connect(box, "drag-end", G_CALLBACK(&on_drag_end), &drag);
    g_signal_connect(window, "map-event", G_CALLBACK(&on_mapped), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

int offer_image(int width, int height) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(image, 0x3366ccff);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
    g_object_unref(image);
    ready();
    gtk_main();
    return 0;
}

int offer_text(const char* text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
    ready();
    gtk_main();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "text" && argc == 3) {
        return offer_text(argv[2]);
    }
    if (mode == "image" && argc == 4) {
        return offer_image(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (mode == "drag" && argc == 6) {
        return offer_drag(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    }
    std::fputs("usage: x_desktop_peer text TEXT | image WIDTH HEIGHT | drag PATH X Y STATUS\n", stderr);
    return 2;
}
