/*
 * Lists the workspace's boards for the palette, plus the lists of one board. Folders are read
 * first into a FolderMap, page by page, so that each board record read afterwards can be turned
 * into BoardFields with its folder path. The boards go into a BoardListing. It keeps their texts
 * in large shared blocks and indexes ids in an open-addressed table to drop duplicates. It can
 * roll back a failed page with truncate, and it writes itself out as JSON text into one reserved
 * buffer. The lists of a board are streamed through a selection on the reply's `items`.
 */
#include "src/palette/boards.h"

#include "src/palette/listing_pages.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace kestrova {
namespace {

// The *_MEMBERS lists, which go to the listing readers alongside these queries, name the same
// members as `fields`, sorted by name.
const http::QueryPairs FOLDERS_QUERY = {{"perPage", "300"}, {"fields", "id,name,parent"}};
const http::QueryPairs BOARDS_QUERY = {
    {"perPage", "500"}, {"sort", "name"}, {"fields", "id,name,icon,parent"}, {"filter", "kind != \"inbox\""}};
const std::vector<std::string> FOLDER_MEMBERS = {"id", "name", "parent"};
const std::vector<std::string> BOARD_MEMBERS = {"icon", "id", "name", "parent"};
const std::vector<std::string> LIST_MEMBERS = {"category", "color", "id", "name"};

// The fallback covers both a missing key and a value of any type other than string. For example, a
// null `parent` gives "".
std::string string_or(const nlohmann::json& record, std::string_view key, std::string_view fallback) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) {
        return std::string(fallback);
    }
    return found->get<std::string>();
}

void add_folder(FolderMap& folders, const nlohmann::json& record) {
    if (!record.is_object()) {
        return;
    }
    const auto id = record.find("id");
    if (id == record.end() || !id->is_string()) {
        return;
    }
    // Non-objects and records without a string id are skipped. Plain assignment lets a later
    // record replace an earlier one with the same id.
    folders[id->get<std::string>()] = Folder{string_or(record, "name", ""), string_or(record, "parent", "")};
}

// Every page of the folders; without them the boards still come back, only without paths.
FolderMap list_folders(const WorkspaceAccess& access) {
    // The listing's outcome is dropped. A failed page only leaves the folders read so far, so some
    // boards get a shorter or empty path.
    FolderMap folders;
    (void)read_listing_pages(
        access, "folders", FOLDERS_QUERY, FOLDER_MEMBERS, [&folders](const RecordPage& page) -> Result<std::size_t> {
            // Within a page a later record wins; an id that an earlier page
            // brought is not taken again.
            FolderMap fresh;
            auto read = page.read([&fresh](const nlohmann::json& record) { add_folder(fresh, record); });
            if (!read) {
                return read.failure();
            }
            std::size_t added = 0;
            // emplace keeps a folder an earlier page already brought. The count returned is of ids
            // new to the whole map, not of records on the page.
            for (auto& [id, folder] : fresh) {
                added += folders.emplace(id, std::move(folder)).second ? 1 : 0;
            }
            return added;
        });
    return folders;
}

}  // namespace

FolderMap folder_map(const nlohmann::json& records) {
    FolderMap folders;
    if (records.is_array()) {
        for (const auto& record : records) {
            add_folder(folders, record);
        }
    }
    return folders;
}

std::string folder_path(const std::string& parent, const FolderMap& folders) {
    // At most FOLDER_PATH_MAX_DEPTH lookups, found or not, so a loop among folders ends.
    std::vector<const std::string*> names;
    const std::string* current = &parent;
    // Example: parent "f2", with f2 = {Acme, parent f1} and f1 = {Clients, parent ""}. The loop
    // finds f2 and collects Acme, then finds f1 and collects Clients, then misses "" and stops,
    // giving "Clients / Acme". A folder that is its own parent yields its name eight times.
    for (std::size_t lookups = 0; lookups < FOLDER_PATH_MAX_DEPTH && !folders.empty(); ++lookups) {
        const auto folder = folders.find(*current);
        if (folder == folders.end()) {
            break;
        }
        if (!folder->second.name.empty()) {
            names.push_back(&folder->second.name);
        }
        current = &folder->second.parent;
    }
    // Names are collected innermost first, so they are joined from the back. A folder with an
    // empty name adds neither a segment nor a separator, though the walk continues through it.
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty()) {
            path += " / ";
        }
        path += **name;
    }
    return path;
}

std::optional<BoardFields> board_fields(const nlohmann::json& record, const FolderMap& folders) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto id = record.find("id");
    if (id == record.end() || !id->is_string()) {
        return std::nullopt;
    }
    // A board without a string name is shown as "Untitled". Its path is built by folder_path from
    // the record's `parent` id.
    return BoardFields{string_or(record, "icon", ""), id->get<std::string>(), string_or(record, "name", "Untitled"),
                       folder_path(string_or(record, "parent", ""), folders)};
}

std::optional<nlohmann::json> board_item(const nlohmann::json& record, const FolderMap& folders) {
    auto board = board_fields(record, folders);
    if (!board) {
        return std::nullopt;
    }
    return nlohmann::json{{"icon", std::move(board->icon)},
                          {"id", std::move(board->id)},
                          {"name", std::move(board->name)},
                          {"parent", std::move(board->parent)}};
}

// ---- the listing --------------------------------------------------------------------------

// Texts of a listing are kept in blocks of this size, or one of its own for a longer text.
constexpr std::size_t TEXT_BLOCK_BYTES = 1024 * 1024;

// A new block is started only when the current one lacks room. Its reserved capacity is never
// exceeded, so appending never moves earlier texts. Offsets count across all blocks: the first
// text of a block starting at 1048576 gets offset 1048576, not 0.
BoardListing::Text BoardListing::keep(std::string_view text) {
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < text.size()) {
        m_blocks.emplace_back().reserve(std::max(TEXT_BLOCK_BYTES, text.size()));
        m_block_starts.push_back(m_text_size);
    }
    m_blocks.back().append(text);
    const Text kept{m_text_size, static_cast<std::uint32_t>(text.size())};
    m_text_size += static_cast<std::uint32_t>(text.size());
    return kept;
}

std::string_view BoardListing::text(Text text) const {
    // upper_bound minus one picks the last block starting at or before the offset. Example: starts
    // [0, 1048576] with offset 1048580 picks block 1 and reads from byte 4 in it. At least one
    // block must exist.
    const auto block = std::upper_bound(m_block_starts.begin(), m_block_starts.end(), text.offset) - 1;
    const auto index = static_cast<std::size_t>(block - m_block_starts.begin());
    return std::string_view(m_blocks[index]).substr(text.offset - *block, text.length);
}

std::uint64_t BoardListing::hash_of(std::string_view id) const { return std::hash<std::string_view>{}(id); }

std::size_t BoardListing::slot_of(std::string_view id) const {
    const std::size_t mask = m_index.size() - 1;
    // The slot count is 16 or a doubling of it, so masking wraps the probe. Probing steps one slot
    // at a time until it meets the id or an empty slot. It ends because the table is never more
    // than half full.
    for (std::size_t slot = hash_of(id) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = m_index[slot];
        if (entry == 0 || text(m_boards[entry - 1].id) == id) {
            return slot;
        }
    }
}

void BoardListing::rebuild_index(std::size_t slots) {
    m_index.assign(slots, 0);
    for (std::size_t i = 0; i < m_boards.size(); ++i) {
        // Boards are stored as index plus one, so that 0 marks an empty slot. Reinserting every
        // board restores the probe chains after a resize or a truncate.
        m_index[slot_of(text(m_boards[i].id))] = static_cast<std::uint32_t>(i + 1);
    }
}

bool BoardListing::add(const BoardFields& board) {
    // The table grows before probing, so that at most half the slots are used after the insert.
    // Example: with 16 slots, adding the 9th board gives (8+1)*2 = 18 > 16, and the table becomes
    // 32 slots.
    if ((m_boards.size() + 1) * 2 > m_index.size()) {
        rebuild_index(std::max<std::size_t>(16, m_index.size() * 2));
    }
    const std::size_t slot = slot_of(board.id);
    if (m_index[slot] != 0) {
        return false;
    }
    // A new parent path is kept before the board's icon, so every text a board keeps for itself
    // starts at its icon offset. truncate depends on this.
    auto parent = m_parents.find(board.parent);
    if (parent == m_parents.end()) {
        parent = m_parents.emplace(board.parent, keep(board.parent)).first;
    }
    m_boards.push_back(Board{keep(board.icon), keep(board.id), keep(board.name), parent->second});
    m_index[slot] = static_cast<std::uint32_t>(m_boards.size());
    return true;
}

const BoardListing::Board* BoardListing::find(std::string_view id) const {
    if (m_index.empty()) {
        return nullptr;
    }
    const std::uint32_t entry = m_index[slot_of(id)];
    return entry == 0 ? nullptr : &m_boards[entry - 1];
}

void BoardListing::truncate(std::size_t count) {
    if (count >= m_boards.size()) {
        return;
    }
    // Texts are kept in the order boards are added, so the dropped boards' texts start at board
    // `count`'s icon. Example: with starts [0, 1048576] and end 1048000, the second block is
    // dropped and the first is cut to 1048000 bytes.
    const std::uint32_t end = m_boards[count].icon.offset;
    while (m_block_starts.size() > 1 && m_block_starts.back() > end) {
        m_block_starts.pop_back();
        m_blocks.pop_back();
    }
    m_blocks.back().resize(end - m_block_starts.back());
    m_text_size = end;
    // Parent entries whose text reaches past the cut are forgotten, so no shared Text points at
    // bytes no longer held. A later board with that path keeps the text again.
    std::erase_if(m_parents,
                  [end](const auto& entry) { return std::uint64_t{entry.second.offset} + entry.second.length > end; });
    m_boards.resize(count);
    // The slot count is unchanged. Rebuilding removes the entries of the dropped boards.
    rebuild_index(m_index.size());
}

json::Text BoardListing::write() const {
    // Measured first, so that a large listing is written without ever being copied.
    static constexpr std::string_view KEYS = R"({"icon":,"id":,"name":,"parent":})";
    // The size starts at 2 for the brackets. Each board adds the fixed key text, one comma, and
    // its four strings as json::written_string_size counts them.
    std::size_t size = 2;
    for (const auto& board : m_boards) {
        size += KEYS.size() + 1 + json::written_string_size(text(board.icon)) +
                json::written_string_size(text(board.id)) + json::written_string_size(text(board.name)) +
                json::written_string_size(text(board.parent));
    }
    json::Text out;
    out.text.reserve(size);
    out.text += '[';
    for (const auto& board : m_boards) {
        // A text holding only "[" means no object has been written yet, so the first object gets
        // no comma.
        if (out.text.size() > 1) {
            out.text += ',';
        }
        out.text += "{\"icon\":";
        json::append_string(out.text, text(board.icon));
        out.text += ",\"id\":";
        json::append_string(out.text, text(board.id));
        out.text += ",\"name\":";
        json::append_string(out.text, text(board.name));
        out.text += ",\"parent\":";
        json::append_string(out.text, text(board.parent));
        out.text += '}';
    }
    out.text += ']';
    return out;
}

Result<BoardListing> list_boards_with_paths(const WorkspaceAccess& access) {
    // Folders are read in full before any board, because each board's path is computed as it is
    // added.
    const FolderMap folders = list_folders(access);
    BoardListing listing;
    const ListingOutcome outcome = read_listing_pages(access, "boards", BOARDS_QUERY, BOARD_MEMBERS,
                                                      [&](const RecordPage& page) -> Result<std::size_t> {
                                                          // A page that fails part-way leaves nothing of itself behind.
                                                          const std::size_t before = listing.size();
                                                          std::size_t added = 0;
                                                          auto read = page.read([&](const nlohmann::json& record) {
                                                              if (auto board = board_fields(record, folders)) {
                                                                  added += listing.add(*board) ? 1 : 0;
                                                              }
                                                          });
                                                          if (!read) {
                                                              // Truncating to the size before this page drops the
                                                              // boards this page added before its read failed,
                                                              // along with their texts.
                                                              listing.truncate(before);
                                                              return read.failure();
                                                          }
                                                          return added;
                                                      });
    // Only a failed first page fails the call. Any later shortfall only clears `complete`, and the
    // boards read so far are returned.
    if (outcome.first_page_error) {
        return make_error(*outcome.first_page_error);
    }
    listing.set_complete(outcome.complete);
    return listing;
}

Result<json::Text> palette_boards(host::CredentialStore& credentials, Shell& shell) {
    auto listing = list_boards_with_paths(workspace_access(credentials, shell));
    if (!listing) {
        return listing.failure();
    }
    return listing->write();
}

Result<json::Text> palette_lists(host::CredentialStore& credentials, Shell& shell, std::string_view board_id) {
    // The id is checked before it is placed inside the filter's quotes, so nothing but a record id
    // reaches the filter text.
    if (!is_record_id(board_id)) {
        return make_error("invalid board id");
    }
    const WorkspaceAccess access = workspace_access(credentials, shell);
    // Only the members the page shows are kept of each list; `items` that is no array goes
    // back as it came.
    std::optional<std::string> items;
    std::string elements;
    const std::vector<json::Selection> selections = {{{"items"}, json::Selection::Mode::Elements, LIST_MEMBERS}};
    auto read = list_collection_selected(access, "lists",
                                         {{"perPage", "100"},
                                          {"sort", "index"},
                                          {"fields", "id,name,category,color"},
                                          {"filter", "board=\"" + std::string(board_id) + "\""}},
                                         http::SendLimits{access.http->timeout()}, selections,
                                         [&](std::size_t, json::Found what, json::Value value) {
                                             // An ArrayStart starts a fresh array and forgets any
                                             // earlier whole value. A Whole value clears the
                                             // gathered elements. Any other find is one list,
                                             // appended with a comma after the first.
                                             if (what == json::Found::ArrayStart) {
                                                 items.reset();
                                                 elements = "[";
                                                 return;
                                             }
                                             // Parsed text is valid UTF-8, so writing it back cannot fail.
                                             std::string written = json::write(value).value_or("null");
                                             if (what == json::Found::Whole) {
                                                 items = std::move(written);
                                                 elements.clear();
                                                 return;
                                             }
                                             if (elements.size() > 1) {
                                                 elements += ',';
                                             }
                                             elements += written;
                                         });
    if (!read) {
        return read.failure();
    }
    // There are three outcomes. A non-array `items` is returned as written, so {} gives "{}". A
    // reply without `items` never reaches the callback and gives "[]". Otherwise the gathered
    // elements are closed with "]".
    if (items) {
        return json::Text{std::move(*items)};
    }
    if (elements.empty()) {
        return json::Text{"[]"};
    }
    elements += ']';
    return json::Text{std::move(elements)};
}

}  // namespace kestrova
