#pragma once

// The boards the palette offers as destinations, each with the path of folders it sits in
// ("Clients / Acme"), and the lists of one board.

#include "host/credential_store.h"
#include "src/core/shell.h"
#include "src/palette/workspace_client.h"
#include "support/json/json.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

// Folder lookups made for one board's path, the board's own folder first.
inline constexpr std::size_t FOLDER_PATH_MAX_DEPTH = 8;
// A listing of folders or boards follows the reply's `totalPages` up to this many pages, all
// of them together within one request's time-out and one reply's size.
inline constexpr std::size_t LISTING_MAX_PAGES = 20;

struct Folder {
    std::string name;    // "" when the record has none
    std::string parent;  // folder id, "" when none
};

// Folder id to folder, from records with a string `id`; a later record with the same id wins.
using FolderMap = std::unordered_map<std::string, Folder>;

FolderMap folder_map(const nlohmann::json& records);

// The names of the folders above a board, outermost first, joined by " / ", from the board's
// own folder up at most FOLDER_PATH_MAX_DEPTH lookups.
std::string folder_path(const std::string& parent, const FolderMap& folders);

// One board as the palette shows it.
struct BoardFields {
    std::string icon;
    std::string id;
    std::string name;
    std::string parent;  // the folder path
};

// Nothing for a record without a string `id`.
std::optional<BoardFields> board_fields(const nlohmann::json& record, const FolderMap& folders);

// {icon, id, name, parent}.
std::optional<nlohmann::json> board_item(const nlohmann::json& record, const FolderMap& folders);

// The boards of a listing, each id once, in the order first met. A listing may hold thousands
// of boards, so their texts share one buffer instead of a tree of small strings.
class BoardListing {
public:
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Board {
        Text icon;
        Text id;
        Text name;
        Text parent;
    };

    // False, leaving the listing as it was, when a board with the id is listed already.
    bool add(const BoardFields& board);
    const Board* find(std::string_view id) const;
    std::string_view text(Text text) const;
    std::size_t size() const { return m_boards.size(); }

    // Drops every board added after the first `count`.
    void truncate(std::size_t count);

    // False when pages the server announced were not read (one failed, or the listing's
    // budget ran out): a board missing from it may still exist.
    bool complete() const { return m_complete; }
    void set_complete(bool complete) { m_complete = complete; }

    // [{icon, id, name, parent}, ...]
    json::Text write() const;

private:
    Text keep(std::string_view text);
    std::uint64_t hash_of(std::string_view id) const;
    // The slot that holds the id's board, or the empty slot where it would go.
    std::size_t slot_of(std::string_view id) const;
    void rebuild_index(std::size_t slots);

    // The texts in blocks that are filled, never grown: a buffer that doubles as it fills
    // would be copied, and the space it leaves behind is seldom given back.
    std::vector<std::string> m_blocks;
    std::vector<std::uint32_t> m_block_starts;  // offset of each block's first byte
    std::uint32_t m_text_size = 0;
    // Boards in one folder share the text of its path.
    std::unordered_map<std::string, Text> m_parents;
    std::deque<Board> m_boards;
    // Open addressing: board index + 1 per slot, 0 for empty; at most half full.
    std::vector<std::uint32_t> m_index;
    bool m_complete = true;
};

// The boards (inbox boards left out) sorted by name. A failing folders request only leaves the
// paths empty; a failing first page of boards is the listing's error, a later one only ends
// the listing early.
Result<BoardListing> list_boards_with_paths(const WorkspaceAccess& access);

Result<json::Text> palette_boards(host::CredentialStore& credentials, Shell& shell);

// The board's lists by their index, each with the members the page shows (id, name, category,
// color) as the workspace sent them. "invalid board id" for a board id that is not a record
// id, before anything is sent.
Result<json::Text> palette_lists(host::CredentialStore& credentials, Shell& shell, std::string_view board_id);

}  // namespace kestrova
