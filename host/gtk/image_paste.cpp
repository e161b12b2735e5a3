/*
 * Watches a web view's paste keys and, when the clipboard offers an image but no text or file
 * list, reads that image, encodes it as PNG and then base64, and dispatches a paste event carrying
 * it to the page. Three steps chain asynchronously: the key handler asks for the clipboard's
 * targets, on_targets asks for the image, and on_image runs the script. The view's reference is
 * taken once in the key handler and handed from step to step by adopt and release. The key itself
 * is never consumed, so WebKit's own paste still runs.
 */
#include "host/gtk/image_paste.h"

#include <gtk/gtk.h>

#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "host/gtk/signal.h"

namespace kestrova::host::gtk {
namespace {

// The default mask leaves out Caps Lock and Num Lock, so Ctrl+V still matches with them on;
// lowering the keyval turns a Caps Lock "V" into "v".
bool is_paste_key(const GdkEventKey* event) {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    return (key == GDK_KEY_v && modifiers == GDK_CONTROL_MASK) ||
           (key == GDK_KEY_Insert && modifiers == GDK_SHIFT_MASK) || key == GDK_KEY_Paste;
}

// The page's paste handlers see the image as the one file of the clipboard data.
std::string paste_event_script(const gchar* base64) {
    // Base64 text holds no quote or backslash, so it fits inside the single-quoted literal as it
    // is. The event bubbles, and it goes to body when nothing has focus.
    return std::string("(() => { const bytes = Uint8Array.from(atob('") + base64 +
           "'), (c) => c.charCodeAt(0)); const data = new DataTransfer(); "
           "data.items.add(new File([bytes], '', {type: 'image/png'})); "
           "(document.activeElement || document.body).dispatchEvent(new ClipboardEvent('paste', "
           "{clipboardData: data, bubbles: true, cancelable: true})); })()";
}

void on_image(GtkClipboard*, GdkPixbuf* image, gpointer data) {
    // This adopts the reference that on_targets released, so it is dropped on every return, the
    // early one included.
    auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(data));
    gchar* buffer = nullptr;
    gsize size = 0;
    // With no image, or a failed PNG encoding, nothing is delivered.
    if (!image || !gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr)) {
        return;
    }
    const GCharPtr png(buffer);
    const GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size));
    const std::string script = paste_event_script(base64.get());
    webkit_web_view_evaluate_javascript(view.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
    auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(data));
    // With text or a file list on it, WebKit's own paste carries what the clipboard holds.
    if (!targets || !gtk_targets_include_image(targets, count, FALSE) || gtk_targets_include_text(targets, count) ||
        gtk_targets_include_uri(targets, count)) {
        return;
    }
    // The reference goes on to on_image, which adopts it.
    gtk_clipboard_request_image(clipboard, &on_image, view.release());
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    if (is_paste_key(event)) {
        // The extra reference keeps the view alive until the clipboard answers; on_targets adopts
        // it.
        gtk_clipboard_request_targets(gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD), &on_targets,
                                      g_object_ref(widget));
    }
    // The key goes on to the page and to WebKit's own paste.
    return FALSE;
}

}  // namespace

void deliver_pasted_images(WebKitWebView* view) { connect_signal(view, "key-press-event", &on_key_press, nullptr); }

}  // namespace kestrova::host::gtk
