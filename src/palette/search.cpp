/*
 * Runs a palette search. palette_search checks the query and opens the workspace session, and
 * read_search_results streams the reply's boards, cards and notes into SearchHit lists as the
 * reply is parsed. When the board listing can be read, place_search_hits drops cards and notes on
 * unknown boards and fills in crumbs and icons. write_search_results then writes the three groups
 * as JSON text by hand. GROUPS fixes both the selection indices and the output order.
 */
#include "src/palette/search.h"

#include "src/palette/limits.h"

#include <algorithm>
#include <array>

namespace kestrova {
namespace {

// Null for a value that is not an object or has no such key, so callers can test a single pointer.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// The kept hits of each group, each in the order of the reply.
struct SearchResults {
    std::vector<SearchHit> boards;
    std::vector<SearchHit> cards;
    std::vector<SearchHit> notes;
};

// hits points at the SearchResults member a group fills, which lets one loop serve all three
// groups.
struct Group {
    const char* name;
    const char* title_key;
    std::vector<SearchHit> SearchResults::*hits;
};
// In the order the result lists them.
constexpr std::array<Group, 3> GROUPS = {{{"boards", "name", &SearchResults::boards},
                                          {"cards", "title", &SearchResults::cards},
                                          {"notes", "title", &SearchResults::notes}}};

http::Request search_request(const WorkspaceSession& session, std::string_view query) {
    http::Request request = workspace_request(session, "GET", "/v1/search", AuthForm::Bearer);
    // Only one page of SEARCH_PAGE_SIZE results per type is asked for.
    request.query = {
        {"q", std::string(query)}, {"types", "cards,boards,notes"}, {"per_page", std::to_string(SEARCH_PAGE_SIZE)}};
    return request;
}

// Each group's hits are read as the reply is parsed, keeping only what a hit needs. A group
// given twice keeps its later items, as a parsed tree would.
Result<SearchResults> read_search_results(const WorkspaceAccess& access, const http::Request& request) {
    SearchResults results;
    std::vector<json::Selection> selections;
    // Selection i is GROUPS[i], which the callback relies on to find the group.
    for (const auto& group : GROUPS) {
        selections.push_back({{"results", group.name, "items"},
                              json::Selection::Mode::Elements,
                              {"archived", "board", "deleted_at", "id", group.title_key}});
    }
    auto read = send_for_selected(access, request, http::SendLimits{access.http->timeout()},
                                  {"search request failed", "search failed", "search response invalid"}, selections,
                                  [&results](std::size_t selection, json::Found what, json::Value value) {
                                      const Group& group = GROUPS[selection];
                                      std::vector<SearchHit>& hits = results.*group.hits;
                                      // Any finding other than an element empties the group, which
                                      // is how a repeated group replaces the earlier one.
                                      if (what != json::Found::Element) {
                                          hits.clear();
                                          return;
                                      }
                                      // Records that search_hit_item refuses are dropped without
                                      // an error.
                                      if (auto hit = search_hit_item(value, group.title_key)) {
                                          hits.push_back(std::move(*hit));
                                      }
                                  });
    if (!read) {
        return read.failure();
    }
    return results;
}

const BoardListing::Board* board_of(const BoardMap& boards, const std::optional<std::string>& id) {
    return id ? boards.find(*id) : nullptr;
}

// A card's or note's place: the board's folder path and name.
std::string crumb_for(const BoardMap& boards, const BoardListing::Board* board) {
    if (!board) {
        return {};
    }
    const std::string_view name = boards.text(board->name);
    const std::string_view path = boards.text(board->parent);
    // Parent "Work" and name "Acme" give "Work / Acme", an empty parent gives "Acme", and an empty
    // name gives "" whatever the parent.
    if (name.empty()) {
        return {};
    }
    return path.empty() ? std::string(name) : std::string(path) + " / " + std::string(name);
}

// Cards and notes get their board's place; boards their own folder path and icon.
void place_search_hits(SearchResults& results, const BoardListing& listing) {
    const BoardMap boards = board_map_by_id(listing);
    // A listing that ended early may lack the board of a hit that is fine.
    if (!boards.empty() && listing.complete()) {
        // With an empty map this would remove every card and note, hence the emptiness test.
        keep_items_on_known_boards(results.cards, boards);
        keep_items_on_known_boards(results.notes, boards);
    }
    // Every card and note gets a crumb here, "" when its board is unknown, so the written hit then
    // carries a crumb member.
    for (auto* group : {&results.cards, &results.notes}) {
        for (auto& hit : *group) {
            hit.crumb = crumb_for(boards, board_of(boards, hit.board));
        }
    }
    // Boards are found by their own id. An unknown board gets an empty crumb and icon, which are
    // still written.
    for (auto& hit : results.boards) {
        const BoardListing::Board* board = boards.find(hit.id);
        hit.crumb = board ? std::string(boards.text(board->parent)) : std::string();
        hit.icon = board ? std::string(boards.text(board->icon)) : std::string();
    }
}

json::Text write_search_results(const SearchResults& results) {
    json::Text out;
    for (std::size_t group = 0; group < GROUPS.size(); ++group) {
        // Groups are written in GROUPS order and are always present: no hits at all gives
        // {"boards":[],"cards":[],"notes":[]}.
        out.text += group == 0 ? "{\"" : ",\"";
        out.text += GROUPS[group].name;
        out.text += "\":[";
        const std::vector<SearchHit>& hits = results.*GROUPS[group].hits;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (i > 0) {
                out.text += ',';
            }
            append_search_hit(out.text, hits[i]);
        }
        out.text += ']';
    }
    out.text += '}';
    return out;
}

}  // namespace

std::optional<SearchHit> search_hit_item(const nlohmann::json& record, std::string_view title_key) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    // A deleted_at of null or "" does not count as deleted; only a non-empty string does.
    const nlohmann::json* deleted_at = member(record, "deleted_at");
    if (deleted_at && deleted_at->is_string() && !deleted_at->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    const nlohmann::json* archived = member(record, "archived");
    if (archived && archived->is_boolean() && archived->get<bool>()) {
        return std::nullopt;
    }
    const nlohmann::json* id = member(record, "id");
    const nlohmann::json* title = member(record, title_key);
    // The title may be of any type but must exist; a non-string one, null included, becomes
    // "Untitled".
    if (!id || !id->is_string() || !title) {
        return std::nullopt;
    }
    const nlohmann::json* board = member(record, "board");
    SearchHit hit;
    if (board && board->is_string()) {
        hit.board = board->get<std::string>();
    }
    hit.id = id->get<std::string>();
    hit.title = title->is_string() ? title->get<std::string>() : std::string("Untitled");
    return hit;
}

void append_search_hit(std::string& out, const SearchHit& hit) {
    // Members are written in sorted key order. board is null when unknown, and crumb and icon are
    // left out when unset.
    out += "{\"board\":";
    if (hit.board) {
        json::append_string(out, *hit.board);
    } else {
        out += "null";
    }
    if (hit.crumb) {
        out += ",\"crumb\":";
        json::append_string(out, *hit.crumb);
    }
    if (hit.icon) {
        out += ",\"icon\":";
        json::append_string(out, *hit.icon);
    }
    out += ",\"id\":";
    json::append_string(out, hit.id);
    out += ",\"title\":";
    json::append_string(out, hit.title);
    out += '}';
}

BoardMap board_map_by_id(const BoardListing& listing) { return BoardMap(listing); }

void keep_items_on_known_boards(std::vector<SearchHit>& hits, const BoardMap& boards) {
    // A hit with no board is removed too, since board_of finds nothing for it.
    std::erase_if(hits, [&boards](const SearchHit& hit) { return !board_of(boards, hit.board); });
}

Result<json::Text> palette_search(host::CredentialStore& credentials, Shell& shell, std::string_view query) {
    // The same 1-300 byte rule applies as for titles, and the trimmed query is what gets sent.
    const auto trimmed = trimmed_title(query);
    if (!trimmed) {
        return make_error("query must be 1-300 characters");
    }
    const WorkspaceAccess access = workspace_access(credentials, shell);
    auto session = workspace_session(access);
    if (!session) {
        return session.failure();
    }
    auto results = read_search_results(access, search_request(*session, *trimmed));
    if (!results) {
        return results.failure();
    }
    // Without the listing the hits go back as they came: unplaced, none removed.
    if (auto listing = list_boards_with_paths(access)) {
        place_search_hits(*results, *listing);
    }
    return write_search_results(*results);
}

}  // namespace kestrova
