#pragma once

// The workspace commands: checking an address, connecting the computer to a workspace from
// the connect page, and moving a set-up computer to another one after the user confirms. All
// three run as tasks on the runtime; the dispatcher has checked the calling view first.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/credential_store.h"
#include "host/dialogs.h"
#include "host/ipc.h"
#include "src/commands/later.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/desktop/windows.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view CHANGE_WORKSPACE_TITLE = "Change workspace";
inline constexpr std::string_view CHANGE_WORKSPACE_CONFIRM = "Change";
inline constexpr std::string_view CHANGE_WORKSPACE_CANCEL = "Cancel";

// "Sign out first, then connect this computer to another Kestrova."
std::string sign_out_first_message();

// The confirmation for moving from `current` (none when no workspace is set) to `next`.
host::Question change_workspace_question(const std::optional<std::string>& current, const std::string& next);

// The origin of a typed address, once the workspace there answers its health check. Nothing
// is stored or shown.
Result<nlohmann::json> validate_workspace(Shell& shell, const host::CallingView& caller, std::string_view url);

// Connects to the workspace at `url` and brings its page to the front. A different workspace
// signs the computer out of the previous one without asking.
Result<void> complete_onboarding(host::CredentialStore& credentials, const MainWindowHost& host, Shell& shell,
                                 const host::CallingView& caller, AppState& state, std::string_view url);

// Moves to the workspace at `url` once the user confirms; refused while a session is stored.
// Returns the settings, unchanged when the user said no. While the question is open no thread
// waits: the move runs as a task of its own once the user has answered.
Later<Result<nlohmann::ordered_json>> change_workspace(host::CredentialStore& credentials, host::Dialogs& dialogs,
                                                       const MainWindowHost& host, Shell& shell,
                                                       const host::CallingView& caller, AppState& state,
                                                       std::string_view url);

}  // namespace kestrova
