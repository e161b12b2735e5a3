#pragma once

// The palette's search box: the workspace's search endpoint for cards, boards and notes,
// without deleted or archived hits, each placed by the boards listing (a card's board and
// folder path, a board's path and icon).

#include "host/host.h"
#include "src/palette/workspace_client.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

// Hits asked for per group.
inline constexpr std::size_t SEARCH_PAGE_SIZE = 6;

// Board id to its entry of the boards listing; a later entry with the same id wins.
using BoardMap = std::unordered_map<std::string, nlohmann::json>;

// {board, id, title} of a hit, or nothing for a deleted or archived hit, one without a string
// `id`, or one without the group's title key.
std::optional<nlohmann::json> search_hit_item(const nlohmann::json& record, std::string_view title_key);

BoardMap board_map_by_id(const nlohmann::json& listing);

// Removes the hits whose `board` is not a string naming a board of the map, keeping the order.
void keep_items_on_known_boards(std::vector<nlohmann::json>& hits, const BoardMap& boards);

// {boards, cards, notes}. The query is trimmed and must then be 1 to 300 bytes ("query must
// be 1-300 characters"). A failing boards listing only leaves the hits unplaced.
Result<nlohmann::json> palette_search(host::Host& app, std::string_view query);

}  // namespace kestrova
