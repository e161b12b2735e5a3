#include "src/palette/search.h"

#include "src/palette/boards.h"
#include "src/palette/limits.h"

#include <algorithm>

namespace kestrova {
namespace {

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::string text_or_empty(const nlohmann::json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The hits of one group: results.{group}.items, each through search_hit_item.
std::vector<nlohmann::json> group_hits(const nlohmann::json& reply, std::string_view group, std::string_view title_key) {
    std::vector<nlohmann::json> hits;
    const nlohmann::json* results = member(reply, "results");
    const nlohmann::json* found = results ? member(*results, group) : nullptr;
    const nlohmann::json* items = found ? member(*found, "items") : nullptr;
    if (!items || !items->is_array()) {
        return hits;
    }
    for (const auto& record : *items) {
        if (auto hit = search_hit_item(record, title_key)) {
            hits.push_back(std::move(*hit));
        }
    }
    return hits;
}

const nlohmann::json* board_entry(const BoardMap& boards, const nlohmann::json& id) {
    if (!id.is_string()) {
        return nullptr;
    }
    const auto found = boards.find(id.get<std::string>());
    return found == boards.end() ? nullptr : &found->second;
}

// A card's or note's place: the board's folder path and name.
std::string crumb_for(const BoardMap& boards, const nlohmann::json& board_id) {
    const nlohmann::json* board = board_entry(boards, board_id);
    if (!board) {
        return {};
    }
    const std::string name = text_or_empty(member(*board, "name"));
    const std::string path = text_or_empty(member(*board, "parent"));
    if (name.empty()) {
        return {};
    }
    return path.empty() ? name : path + " / " + name;
}

nlohmann::json hit_array(std::vector<nlohmann::json> hits) {
    nlohmann::json array = nlohmann::json::array();
    for (auto& hit : hits) {
        array.push_back(std::move(hit));
    }
    return array;
}

}  // namespace

std::optional<nlohmann::json> search_hit_item(const nlohmann::json& record, std::string_view title_key) {
    if (!record.is_object()) {
        return std::nullopt;
    }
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
    if (!id || !id->is_string() || !title) {
        return std::nullopt;
    }
    const nlohmann::json* board = member(record, "board");
    return nlohmann::json{{"board", board && board->is_string() ? *board : nlohmann::json(nullptr)},
                          {"id", *id},
                          {"title", title->is_string() ? *title : nlohmann::json("Untitled")}};
}

BoardMap board_map_by_id(const nlohmann::json& listing) {
    BoardMap boards;
    if (!listing.is_array()) {
        return boards;
    }
    for (const auto& entry : listing) {
        const nlohmann::json* id = member(entry, "id");
        if (id && id->is_string()) {
            boards.insert_or_assign(id->get<std::string>(), entry);
        }
    }
    return boards;
}

void keep_items_on_known_boards(std::vector<nlohmann::json>& hits, const BoardMap& boards) {
    std::erase_if(hits, [&boards](const nlohmann::json& hit) {
        const nlohmann::json* board = member(hit, "board");
        return !board || !board_entry(boards, *board);
    });
}

Result<nlohmann::json> palette_search(host::Host& app, std::string_view query) {
    const auto trimmed = trimmed_title(query);
    if (!trimmed) {
        return make_error("query must be 1-300 characters");
    }
    const WorkspaceAccess access = workspace_access(app);
    auto session = workspace_session(access);
    if (!session) {
        return make_error(session.error());
    }
    http::Request request = workspace_request(*session, "GET", "/v1/search", AuthForm::Bearer);
    request.query = {{"q", std::string(*trimmed)},
                     {"types", "cards,boards,notes"},
                     {"per_page", std::to_string(SEARCH_PAGE_SIZE)}};
    auto reply = send_for_json(access, request, {"search request failed", "search failed", "search response invalid"});
    if (!reply) {
        return make_error(reply.error());
    }
    std::vector<nlohmann::json> cards = group_hits(*reply, "cards", "title");
    std::vector<nlohmann::json> boards = group_hits(*reply, "boards", "name");
    std::vector<nlohmann::json> notes = group_hits(*reply, "notes", "title");

    // Without the listing the hits go back as they came: unplaced, none removed.
    auto listing = list_boards_with_paths(access);
    if (listing) {
        const BoardMap known = board_map_by_id(*listing);
        if (!known.empty()) {
            keep_items_on_known_boards(cards, known);
            keep_items_on_known_boards(notes, known);
        }
        for (auto* group : {&cards, &notes}) {
            for (auto& hit : *group) {
                hit["crumb"] = crumb_for(known, hit["board"]);
            }
        }
        for (auto& hit : boards) {
            const nlohmann::json* board = board_entry(known, hit["id"]);
            hit["crumb"] = board ? text_or_empty(member(*board, "parent")) : std::string();
            hit["icon"] = board ? text_or_empty(member(*board, "icon")) : std::string();
        }
    }
    return nlohmann::json{{"boards", hit_array(std::move(boards))},
                          {"cards", hit_array(std::move(cards))},
                          {"notes", hit_array(std::move(notes))}};
}

}  // namespace kestrova
