// Board records to palette items: the folder path walk and the fallbacks for odd records.

#include "src/palette/boards.h"

#include "support/json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

using nlohmann::json;

// f1 "F1" at the top, f2 inside f1, ... fN inside f(N-1).
json folder_chain(int depth) {
    json records = json::array();
    for (int i = 1; i <= depth; ++i) {
        json record{{"id", "f" + std::to_string(i)}, {"name", "F" + std::to_string(i)}};
        // Only f1 has no parent, so it is the root: folder_chain(3) gives f1, then f2 under f1,
        // then f3 under f2.
        if (i > 1) {
            record["parent"] = "f" + std::to_string(i - 1);
        }
        records.push_back(record);
    }
    return records;
}

std::string path_of(const json& board, const json& folders) {
    const auto item = board_item(board, folder_map(folders));
    return item ? item->at("parent").get<std::string>() : "<none>";
}

TEST(BoardItem, folder_paths) {
    // One folder list serves every case, and each case reaches its folder through the board's
    // parent: a blank name, a two-folder loop, a self-parent, a numeric id, a non-text name and a
    // repeated id.
    const json clients_acme = json::parse(R"([
        {"id":"clients","name":"Clients"},
        {"id":"acme","name":"Acme","parent":"clients"},
        {"id":"blank","name":"","parent":"clients"},
        {"id":"inner","name":"Inner","parent":"blank"},
        {"id":"a","name":"A","parent":"b"},
        {"id":"b","name":"B","parent":"a"},
        {"id":"self","name":"Self","parent":"self"},
        {"id":7,"name":"numeric id"},
        {"id":"odd","name":5,"parent":null},
        {"id":"dup","name":"First"},
        {"id":"dup","name":"Second"}
    ])");
    struct Case {
        const char* what;
        json parent;  // the board's `parent`
        std::string path;
    };
    // The loop and self-parent cases show that the walk stops after eight lookups rather than
    // detecting the cycle, and the path is written outermost first. An unusable parent or folder
    // gives an empty path, not a rejected board.
    const std::vector<Case> cases = {
        {"nested", "acme", "Clients / Acme"},
        {"top level", "clients", "Clients"},
        {"no parent", nullptr, ""},
        {"numeric parent", 4, ""},
        {"unknown folder", "gone", ""},
        {"empty name skipped, walk goes on", "inner", "Clients / Inner"},
        {"a loop fills eight lookups, outermost met last", "a", "B / A / B / A / B / A / B / A"},
        {"a folder that is its own parent", "self", "Self / Self / Self / Self / Self / Self / Self / Self"},
        {"a folder without a text name", "odd", ""},
        {"the later of two folders with one id", "dup", "Second"},
    };
    for (const auto& c : cases) {
        json board{{"id", "b1"}, {"name", "Board"}};
        // A null case still sets the member, so the board carries an explicit null parent rather
        // than lacking one.
        if (!c.parent.is_null()) {
            board["parent"] = c.parent;
        } else {
            board["parent"] = nullptr;
        }
        EXPECT_EQ(path_of(board, clients_acme), c.path) << c.what;
    }
}

TEST(BoardItem, a_deep_chain_shows_its_eight_innermost_folders) {
    // Ten nested folders: the walk from f10 stops after eight lookups, dropping F1 and F2. With
    // exactly eight folders nothing is dropped.
    const json board{{"id", "b1"}, {"parent", "f10"}};
    EXPECT_EQ(path_of(board, folder_chain(10)), "F3 / F4 / F5 / F6 / F7 / F8 / F9 / F10");
    EXPECT_EQ(path_of(json{{"id", "b1"}, {"parent", "f8"}}, folder_chain(8)), "F1 / F2 / F3 / F4 / F5 / F6 / F7 / F8");
}

TEST(BoardItem, fields_and_their_fallbacks) {
    const FolderMap none;
    // A non-text name becomes "Untitled" and a null icon an empty string. Members other than icon,
    // id, name and parent, such as kind, are dropped. A record with a numeric or absent id, or one
    // that is not an object, gives no item.
    EXPECT_EQ(board_item(json::parse(R"({"id":"b1","name":"Launch","icon":"rocket","kind":"board"})"), none)->dump(),
              R"({"icon":"rocket","id":"b1","name":"Launch","parent":""})");
    EXPECT_EQ(board_item(json::parse(R"({"id":"b1","name":12,"icon":null})"), none)->dump(),
              R"({"icon":"","id":"b1","name":"Untitled","parent":""})");
    EXPECT_FALSE(board_item(json::parse(R"({"id":5,"name":"x"})"), none));
    EXPECT_FALSE(board_item(json::parse(R"({"name":"x"})"), none));
    EXPECT_FALSE(board_item(json("b1"), none));
}

// ---- the listing ------------------------------------------------------------------------

TEST(BoardListing, each_id_once_in_the_order_first_met) {
    BoardListing listing;
    std::vector<std::string> added;
    // Both rounds add the same thousand ids. add returns false for every repeat, so added holds
    // only the first round and each name stays "First".
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1000; ++i) {
            const std::string id = "b" + std::to_string(i);
            if (listing.add(BoardFields{"", id, round == 0 ? "First" : "Again", ""})) {
                added.push_back(id);
            }
        }
    }
    ASSERT_EQ(listing.size(), 1000u);
    EXPECT_EQ(added.size(), 1000u);
    EXPECT_EQ(listing.text(listing.find("b999")->name), "First");
    EXPECT_EQ(listing.find("b1000"), nullptr);
    // b1000 was never added, and an empty id matches nothing.
    EXPECT_EQ(listing.find(""), nullptr);

    // A page that failed part-way is taken back whole, and its ids may come again.
    listing.truncate(10);
    // Truncating to 10 keeps b0 to b9 and forgets b10 onward, so b10 is accepted again with its
    // new name, while b9 keeps the old one.
    EXPECT_EQ(listing.size(), 10u);
    EXPECT_EQ(listing.find("b10"), nullptr);
    EXPECT_TRUE(listing.add(BoardFields{"", "b10", "Later", ""}));
    EXPECT_EQ(listing.text(listing.find("b10")->name), "Later");
    EXPECT_EQ(listing.text(listing.find("b9")->name), "First");
}

TEST(BoardListing, writes_board_items_as_text) {
    BoardListing listing;
    EXPECT_EQ(listing.write().text, "[]");
    listing.add(BoardFields{"rocket", "b1", "Launch \"Q3\"\n", "Clients / Acme"});
    listing.add(BoardFields{"", "b2", "Caf\xC3\xA9\x01", ""});
    const std::string text = listing.write().text;
    EXPECT_EQ(text, R"([{"icon":"rocket","id":"b1","name":"Launch \"Q3\"\n","parent":"Clients / Acme"},)"
                    "{\"icon\":\"\",\"id\":\"b2\",\"name\":\"Caf\xC3\xA9\\u0001\",\"parent\":\"\"}]");
    // The same text the JSON writer gives.
    EXPECT_EQ(text, kestrova::json::write(nlohmann::json::parse(text)).value());
}

}  // namespace
}  // namespace kestrova
