#pragma once

// Attaching local files to a card on the workspace: each file uploaded on its own (its
// failure reported by name, the others going on), the first image that takes becoming the
// card's cover, uploaded stash files deleted, and the card's file list extended at the end.

#include "host/credential_store.h"
#include "src/core/shell.h"
#include "src/palette/workspace_client.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The entries of a card's `files` that are strings, in order.
std::vector<std::string> card_file_ids(const nlohmann::json& files);

// The name a path's file is sent and reported under: its last component with bytes that are
// not UTF-8 replaced, or "file" when it has none.
std::string upload_name(std::string_view path);

// {attached, cover, failed}. "invalid card" for a card id that is no record id. Blocks for
// the file reads and the requests; `stash` is the stash folder, when there is one.
Result<nlohmann::json> attach_files_to_card(const WorkspaceAccess& access, std::string_view card_id,
                                            const std::vector<std::string>& paths,
                                            const std::optional<std::filesystem::path>& stash);

Result<nlohmann::json> palette_attach_files(host::CredentialStore& credentials, Shell& shell, std::string_view card_id,
                                            const std::vector<std::string>& paths);

}  // namespace kestrova
