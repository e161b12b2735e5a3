#pragma once

// The palette's structured command arguments and how each is read from the JSON the page
// sent: an object (members by name, unknown ones ignored) or an array (elements by field
// position). Values are taken as sent; the commands trim and check them.

#include "support/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kestrova {

// A new card for a chosen list.
struct CardDraft {
    std::string title;
    std::string description;  // "" when absent
    std::string board;
    std::string list;
};

// One link attached to an inbox item.
struct InboxLink {
    std::string url;
    std::string title;  // "" when absent
};

// An item captured into the inbox.
struct InboxDraft {
    std::string title;
    std::string description;       // "" when absent
    std::vector<InboxLink> links;  // empty when absent
};

// One search result to open or to link to; `board` is the board's own id for a board.
struct SearchResultRef {
    std::string kind;
    std::string id;
    std::string board;
};

// Each fails with the reader's text: "invalid type: …, expected struct CardDraft",
// "invalid type: …, expected a string", "missing field `title`",
// "invalid length 2, expected struct CardDraft with 4 elements",
// "invalid length 5, expected fewer elements in array", and the like.
Result<CardDraft> read_card_draft(const nlohmann::json& value);
Result<InboxDraft> read_inbox_draft(const nlohmann::json& value);
Result<InboxLink> read_inbox_link(const nlohmann::json& value);
Result<SearchResultRef> read_search_result_ref(const nlohmann::json& value);

}  // namespace kestrova
