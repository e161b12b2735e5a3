#include "src/commands/workspace.h"

#include <functional>
#include <memory>
#include <utility>

#include "kestrova/build_info.h"
#include "src/commands/settings.h"
#include "src/core/token_store.h"
#include "src/core/workspace_url.h"
#include "src/desktop/watchdog.h"
#include "src/desktop/windows.h"

namespace kestrova {

namespace {

// The one change both connecting commands make to the settings.
void switch_workspace(ShellConfig& config, const std::string& origin) {
    config.workspace_url = origin;
    config.last_board.reset();
    config.last_list.reset();
}

nlohmann::ordered_json current_config(AppState& state) { return shell_config_to_ordered_value(state.config.get()); }

// Calls its handler once: with the button, or with nothing when the dialog goes away without
// any answer (its handler dropped unanswered), so that a waiting command still ends.
class AnswerOnce {
public:
    using Handler = std::function<void(std::optional<host::DialogButton>)>;
    explicit AnswerOnce(Handler handler) : m_handler(std::move(handler)) {}
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    ~AnswerOnce() { (*this)(std::nullopt); }

    void operator()(std::optional<host::DialogButton> answer) {
        if (auto handler = std::exchange(m_handler, nullptr)) {
            handler(answer);
        }
    }

private:
    Handler m_handler;
};

// Shows the question and returns at once; `after` runs as a task of its own once the user has
// answered (nothing when the dialog was closed or went away unanswered). No thread waits for
// the user meanwhile.
template <typename T>
Later<T> ask_then(host::Dialogs& dialogs, host::Question question,
                  std::function<T(std::optional<host::DialogButton>)> after) {
    return Later<T>::waiting(
        [&dialogs, question = std::move(question), after = std::move(after)](typename Later<T>::Resume resume) mutable {
            auto once = std::make_shared<AnswerOnce>(
                [after = std::move(after), resume = std::move(resume)](std::optional<host::DialogButton> answer) {
                    resume([after, answer] { return after(answer); });
                });
            dialogs.ask(std::move(question), [once](std::optional<host::DialogButton> answer) { (*once)(answer); });
        });
}

// The move itself, once the user has confirmed it.
Result<nlohmann::ordered_json> move_to_workspace(host::CredentialStore& credentials, const MainWindowHost& host,
                                                 Shell& shell, AppState& state, const std::string& origin) {
    if (auto healthy = check_workspace_health(shell, origin); !healthy) {
        return healthy.failure();
    }
    // As in complete_onboarding, the old page goes before the token.
    close_site_view(host.views, shell);
    if (auto cleared = clear_session_token(credentials); !cleared) {
        return cleared.failure();
    }
    state.config.update([&origin](ShellConfig& config) { switch_workspace(config, origin); });
    // A window opened between the first close and the switch (the tray, a capture without a
    // session, a page's open_main) made the old workspace's site view again.
    close_site_view(host.views, shell);
    auto saved = persist_shell_config(shell, state);
    if (!saved) {
        return saved.failure();
    }
    emit_session_changed(host.pages, false);
    route_shell(host.pages, shell, ShellView::workspace());
    if (auto shown = show_workspace(host, shell); !shown) {
        return shown.failure();
    }
    return shell_config_to_ordered_value(*saved);
}

}  // namespace

std::string sign_out_first_message() {
    return "Sign out first, then connect this computer to another " KESTROVA_PRODUCT_NAME_TEXT ".";
}

host::Question change_workspace_question(const std::optional<std::string>& current, const std::string& next) {
    host::Question question;
    question.title = std::string(CHANGE_WORKSPACE_TITLE);
    question.confirm = std::string(CHANGE_WORKSPACE_CONFIRM);
    question.cancel = std::string(CHANGE_WORKSPACE_CANCEL);
    if (current) {
        question.message = "Switch this app to " + next + "?\n\nYou will be signed out of " + *current +
                           " and its stored session is cleared.";
    } else {
        question.message = "Connect this app to " + next + "?";
    }
    return question;
}

Result<nlohmann::json> validate_workspace(Shell& shell, const host::CallingView&, std::string_view url) {
    auto origin = normalize_workspace_url(url);
    if (!origin) {
        return origin.failure();
    }
    if (auto healthy = check_workspace_health(shell, *origin); !healthy) {
        return healthy.failure();
    }
    return nlohmann::json(*origin);
}

Result<void> complete_onboarding(host::CredentialStore& credentials, const MainWindowHost& host, Shell& shell,
                                 const host::CallingView&, AppState& state, std::string_view url) {
    auto origin = normalize_workspace_url(url);
    if (!origin) {
        return origin.failure();
    }
    if (auto healthy = check_workspace_health(shell, *origin); !healthy) {
        return healthy;
    }
    const bool changed =
        state.config.read([&origin](const ShellConfig& config) { return config.workspace_url != *origin; });
    if (changed) {
        // The old workspace's page goes before its token: while it is open it may hand the
        // token over again. The switch waits for the clear: with the old token still stored,
        // memory must still name the old workspace, so that a second try clears it again.
        close_site_view(host.views, shell);
        if (auto cleared = clear_session_token(credentials); !cleared) {
            return cleared;
        }
        state.config.update([&origin](ShellConfig& config) { switch_workspace(config, *origin); });
        // A window opened meanwhile may have made a site view for the old workspace again.
        close_site_view(host.views, shell);
        emit_session_changed(host.pages, false);
    }
    if (auto saved = persist_shell_config(shell, state); !saved) {
        return saved.failure();
    }
    route_shell(host.pages, shell, ShellView::workspace());
    reload_site_if_not_loaded(host.views, shell);
    if (auto shown = show_site_view(host, shell); !shown) {
        return shown;
    }
    focus_main_window(host.windows);
    return {};
}

Later<Result<nlohmann::ordered_json>> change_workspace(host::CredentialStore& credentials, host::Dialogs& dialogs,
                                                       const MainWindowHost& host, Shell& shell,
                                                       const host::CallingView&, AppState& state,
                                                       std::string_view url) {
    auto origin = normalize_workspace_url(url);
    if (!origin) {
        return origin.failure();
    }
    const std::optional<std::string> current = state.workspace_url();
    if (current == *origin) {
        return current_config(state);
    }
    auto token = read_session_token(credentials, current.value_or(""));
    if (!token) {
        return token.failure();
    }
    if (token->has_value()) {
        return make_error(sign_out_first_message());
    }
    // The Shell, the AppState in it and the host's services live for the whole run; the record
    // of the main window's part of the host is the call's, so the move keeps a copy.
    return ask_then<Result<nlohmann::ordered_json>>(
        dialogs, change_workspace_question(current, *origin),
        [&credentials, host, &shell, &state,
         origin = *origin](std::optional<host::DialogButton> answer) -> Result<nlohmann::ordered_json> {
            if (answer != host::DialogButton::Confirm) {
                return current_config(state);
            }
            return move_to_workspace(credentials, host, shell, state, origin);
        });
}

}  // namespace kestrova
