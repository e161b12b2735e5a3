// The floor of the whole-process benchmark: the least a GTK 3 + WebKitGTK program does to show
// one page in one window, at the size of the shell's main window. With --palette it also holds
// a second window, made hidden at start with its view loading FIELD-PAGE (a page with a text
// field), which a global shortcut shows, focusing the field, or hides again: the floor for the
// time from shortcut to a shown palette with the cursor in its field, and, left hidden, for the
// memory of a program that keeps such a window ready.
//   whole_process_floor URL [--palette ACCELERATOR FIELD-PAGE]   (ACCELERATOR as "<Alt>space")

#include <gtk/gtk.h>
#include <keybinder.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int MAIN_WIDTH = 1360;
constexpr int MAIN_HEIGHT = 860;
constexpr int PALETTE_WIDTH = 660;
constexpr int PALETTE_HEIGHT = 460;

GtkWidget* window_with_view(const char* url, int width, int height) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Kestrova");
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    return window;
}

// Presenting a hidden window only maps it and leaves the focus to a window manager; the
// second call, on a visible window, asks for the focus itself, so that it also gets it with
// no window manager (as under Xvfb).
void toggle_palette(const char*, void* palette) {
    if (gtk_widget_get_visible(GTK_WIDGET(palette))) {
        gtk_widget_hide(GTK_WIDGET(palette));
        return;
    }
    const guint32 time = keybinder_get_current_event_time();
    gtk_window_present_with_time(GTK_WINDOW(palette), time);
    gtk_window_present_with_time(GTK_WINDOW(palette), time);
    static constexpr char FOCUS_FIELD[] = "document.querySelector('input').focus()";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(palette))), FOCUS_FIELD, -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool with_palette = argc == 5 && std::strcmp(argv[2], "--palette") == 0;
    if (argc != 2 && !with_palette) {
        std::fputs("usage: whole_process_floor URL [--palette ACCELERATOR FIELD-PAGE]\n", stderr);
        return 2;
    }
    GtkWidget* main_window = window_with_view(argv[1], MAIN_WIDTH, MAIN_HEIGHT);
    g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (with_palette) {
        // Made at start and kept hidden, its page loaded, as the shell does with its palette.
        GtkWidget* palette = window_with_view(argv[4], PALETTE_WIDTH, PALETTE_HEIGHT);
        gtk_window_set_keep_above(GTK_WINDOW(palette), TRUE);
        gtk_widget_show(gtk_bin_get_child(GTK_BIN(palette)));
        gtk_widget_realize(palette);
        keybinder_init();
        if (!keybinder_bind(argv[3], toggle_palette, palette)) {
            std::fprintf(stderr, "whole_process_floor: could not bind %s\n", argv[3]);
            return 1;
        }
    }
    gtk_widget_show_all(main_window);
    gtk_main();
    return 0;
}
