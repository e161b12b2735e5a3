#include "src/palette/boards.h"

#include <algorithm>
#include <vector>

namespace kestrova {
namespace {

const http::QueryPairs FOLDERS_QUERY = {{"perPage", "300"}, {"fields", "id,name,parent"}};
const http::QueryPairs BOARDS_QUERY = {
    {"perPage", "500"}, {"sort", "name"}, {"fields", "id,name,icon,parent"}, {"filter", "kind != \"inbox\""}};

std::string string_or(const nlohmann::json& record, std::string_view key, std::string_view fallback) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) {
        return std::string(fallback);
    }
    return found->get<std::string>();
}

struct RecordPages {
    nlohmann::json items = nlohmann::json::array();
    // The text of the request that failed; `items` then holds the pages read before it.
    std::optional<std::string> error;
};

// The first page is asked for exactly as `query` says, so a workspace that fits in one page
// sees one request. A user with more folders or boards than a page holds would otherwise
// lose paths and search hits silently, so while the reply says further pages exist they
// are read too, with "page" added to the same pairs.
RecordPages list_record_pages(const WorkspaceAccess& access, std::string_view collection,
                              const http::QueryPairs& query) {
    RecordPages pages;
    std::size_t total = 1;
    for (std::size_t page = 1; page <= total; ++page) {
        http::QueryPairs asked = query;
        if (page > 1) {
            asked.emplace_back("page", std::to_string(page));
        }
        auto reply = list_collection_records(access, collection, asked);
        if (!reply) {
            pages.error = reply.error();
            break;
        }
        const auto items = reply->is_object() ? reply->find("items") : reply->end();
        if (!reply->is_object() || items == reply->end() || !items->is_array()) {
            break;
        }
        pages.items.insert(pages.items.end(), items->begin(), items->end());
        if (page == 1) {
            const auto total_pages = reply->find("totalPages");
            if (total_pages != reply->end() && total_pages->is_number_unsigned()) {
                total = std::min<std::size_t>(total_pages->get<std::size_t>(), LISTING_MAX_PAGES);
            }
        }
    }
    return pages;
}

}  // namespace

FolderMap folder_map(const nlohmann::json& records) {
    FolderMap folders;
    if (!records.is_array()) {
        return folders;
    }
    for (const auto& record : records) {
        if (!record.is_object()) {
            continue;
        }
        const auto id = record.find("id");
        if (id == record.end() || !id->is_string()) {
            continue;
        }
        folders[id->get<std::string>()] = Folder{string_or(record, "name", ""), string_or(record, "parent", "")};
    }
    return folders;
}

std::optional<nlohmann::json> board_item(const nlohmann::json& record, const FolderMap& folders) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto id = record.find("id");
    if (id == record.end() || !id->is_string()) {
        return std::nullopt;
    }
    // At most FOLDER_PATH_MAX_DEPTH lookups, found or not, so a loop among folders ends.
    std::vector<std::string> names;
    std::string current = string_or(record, "parent", "");
    for (std::size_t lookups = 0; lookups < FOLDER_PATH_MAX_DEPTH && !folders.empty(); ++lookups) {
        const auto folder = folders.find(current);
        if (folder == folders.end()) {
            break;
        }
        if (!folder->second.name.empty()) {
            names.push_back(folder->second.name);
        }
        current = folder->second.parent;
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty()) {
            path += " / ";
        }
        path += *name;
    }
    return nlohmann::json{{"icon", string_or(record, "icon", "")},
                          {"id", *id},
                          {"name", string_or(record, "name", "Untitled")},
                          {"parent", std::move(path)}};
}

Result<nlohmann::json> list_boards_with_paths(const WorkspaceAccess& access) {
    // Without folders every board still comes back, only without its path.
    const FolderMap folders = folder_map(list_record_pages(access, "folders", FOLDERS_QUERY).items);
    RecordPages boards = list_record_pages(access, "boards", BOARDS_QUERY);
    if (boards.error) {
        return make_error(*boards.error);
    }
    nlohmann::json listing = nlohmann::json::array();
    for (const auto& record : boards.items) {
        if (auto item = board_item(record, folders)) {
            listing.push_back(std::move(*item));
        }
    }
    return listing;
}

Result<nlohmann::json> palette_boards(host::Host& app) { return list_boards_with_paths(workspace_access(app)); }

Result<nlohmann::json> palette_lists(host::Host& app, std::string_view board_id) {
    if (!is_record_id(board_id)) {
        return make_error("invalid board id");
    }
    auto reply = list_collection_records(workspace_access(app), "lists",
                                         {{"perPage", "100"},
                                          {"sort", "index"},
                                          {"fields", "id,name,category,color"},
                                          {"filter", "board=\"" + std::string(board_id) + "\""}});
    if (!reply) {
        return make_error(reply.error());
    }
    if (!reply->is_object() || !reply->contains("items")) {
        return nlohmann::json::array();
    }
    return reply->at("items");
}

}  // namespace kestrova
