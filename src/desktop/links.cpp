/*
 * Connects the URL-scheme service to the shell and turns each link into an action.
 * listen_for_links must run before any link is handled: it stores the shared OpenDialogs counter
 * in the shell, and link_dialogs aborts the process when none is there. Links from the service's
 * payload are checked with url::parse and rewritten to their href form, then dispatch_deep_link
 * handles each one on a spawned task, where handle_deep_link acts on the parsed target and
 * deep_link_task shows any resulting text, with at most MAX_OPEN_LINK_DIALOGS dialogs open at
 * once.
 */
#include "src/desktop/links.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "linkparser/deep_link.h"
#include "src/core/shell.h"
#include "support/diagnostics.h"
#include "support/json/json.h"
#include "support/text/utf8.h"
#include "support/url/url.h"

namespace kestrova {

namespace {

// Aborts the process rather than returning null when listen_for_links has not stored the counter.
std::shared_ptr<OpenDialogs> link_dialogs(Shell& shell) {
    auto dialogs = shell.link_dialogs.get();
    if (!dialogs) {
        print_diagnostic("links handled before link handling started");
        std::abort();
    }
    return dialogs;
}

// Opens or raises the main window, then navigates it to the coding-tools route; the first
// failure's error text becomes the message for the user, and nullopt means nothing to show.
std::optional<std::string> coding_tools(const MainWindowHost& host, Shell& shell) {
    if (auto opened = open_main_window(host, shell); !opened) {
        return opened.error();
    }
    if (auto navigated = navigate_workspace(host, shell, CODING_TOOLS_ROUTE, ForceFull::No); !navigated) {
        return navigated.error();
    }
    return std::nullopt;
}

}  // namespace

Result<void> register_url_scheme(host::UrlSchemes& schemes) { return schemes.register_schemes(); }

void listen_for_links(host::UrlSchemes& schemes, const LinkHost& links, Shell& shell) {
    // The counter is stored before listening starts, so the listener always finds it. The shell is
    // held by raw pointer and `links` is copied into the closure.
    shell.link_dialogs.set(std::make_shared<OpenDialogs>());
    Shell* state = &shell;
    schemes.listen([links, state](std::string_view payload) { on_deep_link_urls(links, *state, payload); });
}

Result<std::optional<std::vector<std::string>>> start_links(host::UrlSchemes& schemes) {
    return schemes.current_links();
}

void on_second_instance(host::UrlSchemes& schemes, const MainWindowHost& host, Shell& shell,
                        const std::vector<std::string>& arguments, const std::string&) {
    schemes.handle_command_line(arguments);
    for (const auto& argument : arguments) {
        if (argument.starts_with(DEEP_LINK_PREFIX)) {
            return;
        }
    }
    (void)open_main_window(host, shell);
}

// Every element is checked before any link is dispatched, so one bad element at the end drops the
// good ones before it as well.
void on_deep_link_urls(const LinkHost& links, Shell& shell, std::string_view payload_json) {
    auto payload = json::parse(payload_json);
    if (!payload || !payload->is_array()) {
        return;
    }
    std::vector<std::string> urls;
    for (const auto& element : *payload) {
        if (!element.is_string()) {
            return;
        }
        auto url = url::parse(element.get_ref<const std::string&>());
        if (!url) {
            return;
        }
        urls.push_back(url->href());
    }
    for (auto& link : urls) {
        dispatch_deep_link(links, shell, std::move(link));
    }
}

void dispatch_deep_link(const LinkHost& links, Shell& shell, std::string link) {
    Shell* state = &shell;
    // The link is moved into the task and `links` copied, so the task keeps its own copies after
    // this returns.
    task_runtime(shell).spawn([links, state, link = std::move(link)] { deep_link_task(links, *state, link); });
}

void deep_link_task(const LinkHost& links, Shell& shell, const std::string& link) {
    auto text = handle_deep_link(links.palette, shell, link);
    if (!text) {
        return;
    }
    auto open = link_dialogs(shell);
    // try_open refuses once the limit is reached; the dialog's closed callback calls closed() to
    // release its place, and capturing `open` keeps the counter alive until then.
    if (!open->try_open(MAX_OPEN_LINK_DIALOGS)) {
        print_diagnostic("a link's message was not shown: %zu link dialogs are open already", MAX_OPEN_LINK_DIALOGS);
        return;
    }
    show_message_dialog(links.dialogs, LINK_DIALOG_TITLE, *text, [open] { open->closed(); });
}

// A link that does not parse yields the invalid-link text; OpenLink yields only the notice,
// CaptureLink fills the palette and shows nothing, and every other target opens the coding tools.
std::optional<std::string> handle_deep_link(const PaletteHost& palette, Shell& shell, const std::string& link) {
    auto parsed = link::parse_deep_link(link);
    if (!parsed) {
        return std::string(INVALID_LINK_TEXT) + link::link_error_message(parsed.failure());
    }
    return std::visit(
        [&palette, &shell](const auto& target) -> std::optional<std::string> {
            using Target = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, link::OpenLink>) {
                return std::string(OPEN_LINK_NOTICE);
            } else if constexpr (std::is_same_v<Target, link::CaptureLink>) {
                open_palette_prefilled(palette, shell, target);
                return std::nullopt;
            } else {
                return coding_tools(palette.main_window, shell);
            }
        },
        parsed.value());
}

// Counts code points after UTF-8 repair. Example: 501 characters give the first 500 plus "…";
// exactly 500 leave the loop before the check fires, so the text is returned unchanged.
std::string dialog_text(std::string_view text) {
    const std::string valid = text::to_valid_utf8(text);
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < valid.size(); ++characters) {
        if (characters == MAX_DIALOG_TEXT_CHARS) {
            return valid.substr(0, pos) + "\u2026";
        }
        pos += text::decode_code_point(valid, pos).length;
    }
    return valid;
}

void show_message_dialog(host::Dialogs& dialogs, std::string_view title, std::string_view text,
                         std::function<void()> closed) {
    dialogs.show_message(host::Message{std::string(title), dialog_text(text)}, std::move(closed));
}

}  // namespace kestrova
