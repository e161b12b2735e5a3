#pragma once

// The palette's search box: the workspace's search endpoint for cards, boards and notes,
// without deleted or archived hits, each placed by the boards listing (a card's board and
// folder path, a board's path and icon).

#include "host/host.h"
#include "src/core/shell.h"
#include "src/palette/boards.h"
#include "src/palette/workspace_client.h"
#include "support/json/json.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Hits asked for per group.
inline constexpr std::size_t SEARCH_PAGE_SIZE = 6;

// One kept hit; `crumb` and `icon` are set once it is placed.
struct SearchHit {
    std::optional<std::string> board;
    std::string id;
    std::string title;
    std::optional<std::string> crumb;
    std::optional<std::string> icon;
};

// Nothing for a deleted or archived hit, one without a string `id`, or one without the group's
// title key.
std::optional<SearchHit> search_hit(const nlohmann::json& record, std::string_view title_key);

// {board, crumb?, icon?, id, title}
void append_search_hit(std::string& out, const SearchHit& hit);

// Removes the hits whose `board` is not a board of the listing, keeping the order.
void keep_items_on_known_boards(std::vector<SearchHit>& hits, const BoardListing& boards);

// {boards, cards, notes}. The query is trimmed and must then be 1 to 300 bytes ("query must
// be 1-300 characters"). A failing boards listing only leaves the hits unplaced; one that ended
// early places what it can and removes nothing.
Result<json::Text> palette_search(host::Host& app, Shell& shell, std::string_view query);

}  // namespace kestrova
