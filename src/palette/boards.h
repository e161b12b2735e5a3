#pragma once

// The boards the palette offers as destinations, each with the path of folders it sits in
// ("Clients / Acme"), and the lists of one board.

#include "host/host.h"
#include "src/palette/workspace_client.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrova {

// Folder lookups made for one board's path, the board's own folder first.
inline constexpr std::size_t FOLDER_PATH_MAX_DEPTH = 8;
// A listing of folders or boards follows the reply's `totalPages` up to this many pages.
inline constexpr std::size_t LISTING_MAX_PAGES = 20;

struct Folder {
    std::string name;    // "" when the record has none
    std::string parent;  // folder id, "" when none
};

// Folder id to folder, from records with a string `id`; a later record with the same id wins.
using FolderMap = std::unordered_map<std::string, Folder>;

FolderMap folder_map(const nlohmann::json& records);

// {icon, id, name, parent} where `parent` is the folder path of names, outermost first,
// joined by " / ". Nothing for a record without a string `id`.
std::optional<nlohmann::json> board_item(const nlohmann::json& record, const FolderMap& folders);

// The boards (inbox boards left out) sorted by name, each as board_item. A failing folders
// request only leaves the paths empty; a failing boards request is the listing's error.
Result<nlohmann::json> list_boards_with_paths(const WorkspaceAccess& access);

Result<nlohmann::json> palette_boards(host::Host& app);

// The board's lists by their index, as the workspace sends them. "invalid board id" for a
// board id that is not a record id, before anything is sent.
Result<nlohmann::json> palette_lists(host::Host& app, std::string_view board_id);

}  // namespace kestrova
