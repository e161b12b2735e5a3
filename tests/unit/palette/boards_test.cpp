// Board records to palette items: the folder path walk and the fallbacks for odd records.

#include "src/palette/boards.h"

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
        if (!c.parent.is_null()) {
            board["parent"] = c.parent;
        } else {
            board["parent"] = nullptr;
        }
        EXPECT_EQ(path_of(board, clients_acme), c.path) << c.what;
    }
}

TEST(BoardItem, a_deep_chain_shows_its_eight_innermost_folders) {
    const json board{{"id", "b1"}, {"parent", "f10"}};
    EXPECT_EQ(path_of(board, folder_chain(10)), "F3 / F4 / F5 / F6 / F7 / F8 / F9 / F10");
    EXPECT_EQ(path_of(json{{"id", "b1"}, {"parent", "f8"}}, folder_chain(8)), "F1 / F2 / F3 / F4 / F5 / F6 / F7 / F8");
}

TEST(BoardItem, fields_and_their_fallbacks) {
    const FolderMap none;
    EXPECT_EQ(board_item(json::parse(R"({"id":"b1","name":"Launch","icon":"rocket","kind":"board"})"), none)->dump(),
              R"({"icon":"rocket","id":"b1","name":"Launch","parent":""})");
    EXPECT_EQ(board_item(json::parse(R"({"id":"b1","name":12,"icon":null})"), none)->dump(),
              R"({"icon":"","id":"b1","name":"Untitled","parent":""})");
    EXPECT_FALSE(board_item(json::parse(R"({"id":5,"name":"x"})"), none));
    EXPECT_FALSE(board_item(json::parse(R"({"name":"x"})"), none));
    EXPECT_FALSE(board_item(json("b1"), none));
}

}  // namespace
}  // namespace kestrova
