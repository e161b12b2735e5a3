#pragma once

// The palette's search box: the workspace's search endpoint for cards, boards and notes,
// without deleted or archived hits, each placed by the boards listing (a card's board and
// folder path, a board's path and icon).

#include "host/credential_store.h"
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
std::optional<SearchHit> search_hit_item(const nlohmann::json& record, std::string_view title_key);

// {board, crumb?, icon?, id, title}
void append_search_hit(std::string& out, const SearchHit& hit);

// Board id to the board's entry in the listing, for placing one search's hits. The listing
// keeps its own index by id (a board met twice is kept as first met), so the map only looks
// into it and must not outlive it.
class BoardMap {
public:
    explicit BoardMap(const BoardListing& listing) : m_listing(&listing) {}

    const BoardListing::Board* find(std::string_view id) const { return m_listing->find(id); }
    std::string_view text(BoardListing::Text text) const { return m_listing->text(text); }
    bool empty() const { return m_listing->size() == 0; }

private:
    const BoardListing* m_listing;
};

BoardMap board_map_by_id(const BoardListing& listing);

// Removes the hits whose `board` is not a board of the map, keeping the order.
void keep_items_on_known_boards(std::vector<SearchHit>& hits, const BoardMap& boards);

// {boards, cards, notes}. The query is trimmed and must then be 1 to 300 bytes ("query must
// be 1-300 characters"). A failing boards listing only leaves the hits unplaced; one that ended
// early places what it can and removes nothing.
Result<json::Text> palette_search(host::CredentialStore& credentials, Shell& shell, std::string_view query);

}  // namespace kestrova
