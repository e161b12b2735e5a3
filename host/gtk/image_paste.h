#pragma once

// Images pasted into a local page. WebKitGTK hands a page's paste event only the clipboard's
// text and file lists, never an image: when the clipboard holds an image and no text, the
// image is handed to the page in a paste event of its own, as one unnamed PNG file.

#include <webkit2/webkit2.h>

namespace kestrova::host::gtk {

// Main thread. Watches the paste keys in `view` for as long as it lives.
void deliver_pasted_images(WebKitWebView* view);

}  // namespace kestrova::host::gtk
