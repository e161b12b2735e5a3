#pragma once

// kestrova:// links and later starts of the program. A link comes on three roads (a later
// start, this start's own command line, a link met in the workspace page), and each ends in
// dispatch_deep_link, which handles it on a task of its own: quick capture prefilled, the
// workspace's coding-tool integrations, or a message to the user.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dialogs.h"
#include "host/url_schemes.h"
#include "kestrova/build_info.h"
#include "src/core/shell.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view LINK_DIALOG_TITLE = PRODUCT_NAME;
inline constexpr std::string_view INVALID_LINK_TEXT = "Invalid " KESTROVA_PRODUCT_NAME_TEXT " link: ";
inline constexpr std::string_view OPEN_LINK_NOTICE =
    "Coding tools open through " KESTROVA_PRODUCT_NAME_TEXT " Helper now. Open the task in " KESTROVA_PRODUCT_NAME_TEXT
    " and pick the coding tool there.";
inline constexpr std::string_view CODING_TOOLS_ROUTE = "/?integrations=helpers";
// A later start with an argument that begins so (exactly, case and all) does not bring the
// main window forward.
inline constexpr std::string_view DEEP_LINK_PREFIX = "kestrova://";

// A page can send links in a loop; no more link dialogs than this are open at once.
inline constexpr std::size_t MAX_OPEN_LINK_DIALOGS = 4;
// Texts from outside are shown up to this many characters.
inline constexpr std::size_t MAX_DIALOG_TEXT_CHARS = 500;

// What handling a link touches: the palette and the main window it opens, and the dialog
// that shows a link's outcome.
struct LinkHost {
    PaletteHost palette;
    host::Dialogs& dialogs;
};

// Main thread, once, at start-up: makes the program the desktop's handler of its scheme
// (a failure is printed, start-up goes on), listens for the links of later starts and
// dispatches those of this start.
Result<void> register_url_scheme(host::UrlSchemes& schemes);
void listen_for_links(host::UrlSchemes& schemes, const LinkHost& links, Shell& shell);
Result<std::optional<std::vector<std::string>>> start_links(host::UrlSchemes& schemes);

// Main thread: a later start of the program, with its command line (program path first).
void on_second_instance(host::UrlSchemes& schemes, const MainWindowHost& host, Shell& shell,
                        const std::vector<std::string>& arguments, const std::string& working_folder);

// The listener of the URL-scheme service's new links: a JSON array of URLs. A payload that is
// not such an array, or with any element that is not a URL, is dropped whole.
void on_deep_link_urls(const LinkHost& links, Shell& shell, std::string_view payload_json);

// Any thread; returns at once. Handles the link on a detached task.
void dispatch_deep_link(const LinkHost& links, Shell& shell, std::string link);

// The task's body: handles the link and shows its outcome text, if any.
void deep_link_task(const LinkHost& links, Shell& shell, const std::string& link);

// Acts on the link; the text for the user, if there is one.
std::optional<std::string> handle_deep_link(const PaletteHost& palette, Shell& shell, const std::string& link);

// What a dialog shows of `text`: valid UTF-8, cut after MAX_DIALOG_TEXT_CHARS characters with
// an ellipsis.
std::string dialog_text(std::string_view text);

// An information message with an OK button, shown without waiting for the user. `closed`
// (may be empty) is called on the main thread when it goes away.
void show_message_dialog(host::Dialogs& dialogs, std::string_view title, std::string_view text,
                         std::function<void()> closed = {});

}  // namespace kestrova
