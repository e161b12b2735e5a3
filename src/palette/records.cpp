/*
 * Reads the palette's four argument records from JSON through one generic routine, read_record,
 * driven by a table of fields for each record. Each field carries its name, whether it is
 * required, and a function that parses one JSON value into the record's member. The order of the
 * table is also the element order for the array form. An inbox draft's links reuse read_inbox_link
 * for every element.
 */
#include "src/palette/records.h"

#include "support/json/read.h"

#include <array>
#include <string_view>

namespace kestrova {
namespace {

template <typename Record>
struct Field {
    std::string_view name;
    bool required;
    Result<void> (*read)(const nlohmann::json& value, Record& into);
};

// Parses a string into the member the template argument points at; on failure the member keeps its
// old value.
template <typename Record, std::string Record::*Member>
Result<void> read_text(const nlohmann::json& value, Record& into) {
    auto text = json::read_string(value);
    if (!text) {
        return text.failure();
    }
    into.*Member = std::move(*text);
    return {};
}

// Stops at the first bad link and sets links only when every element was read.
Result<void> read_links(const nlohmann::json& value, InboxDraft& into) {
    if (!value.is_array()) {
        return make_error(json::invalid_type(value, json::expected::Sequence));
    }
    std::vector<InboxLink> links;
    links.reserve(value.size());
    for (const auto& element : value) {
        auto link = read_inbox_link(element);
        if (!link) {
            return link.failure();
        }
        links.push_back(std::move(*link));
    }
    into.links = std::move(links);
    return {};
}

// One reading routine for the four records. `record` is the name the texts use.
template <typename Record, std::size_t N>
Result<Record> read_record(const nlohmann::json& value, std::string_view record,
                           const std::array<Field<Record>, N>& fields) {
    const std::string expected = "struct " + std::string(record);
    Record out;
    if (value.is_object()) {
        std::array<bool, N> seen{};
        // nlohmann::json keeps members sorted by the bytes of their keys, the order in which
        // they are examined.
        for (auto member = value.begin(); member != value.end(); ++member) {
            // Every field name is compared, and an unknown key matches none. Because keys are
            // visited in sorted order, a draft whose board and title are both numbers fails on
            // board first.
            for (std::size_t i = 0; i < N; ++i) {
                if (member.key() != fields[i].name) {
                    continue;
                }
                if (auto read = fields[i].read(member.value(), out); !read) {
                    return read.failure();
                }
                seen[i] = true;
            }
        }
        // Required fields are checked only after every member was read, so a type error is
        // reported before a missing field.
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required && !seen[i]) {
                return make_error("missing field `" + std::string(fields[i].name) + "`");
            }
        }
        return out;
    }
    if (value.is_array()) {
        // next counts the elements used. A field is skipped only when the array has run out, so an
        // optional field in the middle cannot be left out: ["t","b","l"] as a CardDraft puts "b"
        // in description and "l" in board, then fails with invalid length 3 for list.
        std::size_t next = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (next == value.size()) {
                if (fields[i].required) {
                    return make_error(json::invalid_length(i, expected + " with " + std::to_string(N) + " elements"));
                }
                continue;
            }
            if (auto read = fields[i].read(value[next], out); !read) {
                return read.failure();
            }
            ++next;
        }
        // Extra trailing elements fail, rather than being ignored as unknown object members are.
        if (next < value.size()) {
            return make_error(json::invalid_length(value.size(), json::expected::FewerElements));
        }
        return out;
    }
    return make_error(json::invalid_type(value, expected));
}

// The array form is [title, description, board, list]; only description may be absent from an
// object.
constexpr std::array<Field<CardDraft>, 4> CARD_DRAFT_FIELDS = {{
    {"title", true, &read_text<CardDraft, &CardDraft::title>},
    {"description", false, &read_text<CardDraft, &CardDraft::description>},
    {"board", true, &read_text<CardDraft, &CardDraft::board>},
    {"list", true, &read_text<CardDraft, &CardDraft::list>},
}};

constexpr std::array<Field<InboxDraft>, 3> INBOX_DRAFT_FIELDS = {{
    {"title", true, &read_text<InboxDraft, &InboxDraft::title>},
    {"description", false, &read_text<InboxDraft, &InboxDraft::description>},
    {"links", false, &read_links},
}};

constexpr std::array<Field<InboxLink>, 2> INBOX_LINK_FIELDS = {{
    {"url", true, &read_text<InboxLink, &InboxLink::url>},
    {"title", false, &read_text<InboxLink, &InboxLink::title>},
}};

constexpr std::array<Field<SearchResultRef>, 3> SEARCH_RESULT_REF_FIELDS = {{
    {"kind", true, &read_text<SearchResultRef, &SearchResultRef::kind>},
    {"id", true, &read_text<SearchResultRef, &SearchResultRef::id>},
    {"board", true, &read_text<SearchResultRef, &SearchResultRef::board>},
}};

}  // namespace

Result<CardDraft> read_card_draft(const nlohmann::json& value) {
    return read_record(value, "CardDraft", CARD_DRAFT_FIELDS);
}

Result<InboxDraft> read_inbox_draft(const nlohmann::json& value) {
    return read_record(value, "InboxDraft", INBOX_DRAFT_FIELDS);
}

Result<InboxLink> read_inbox_link(const nlohmann::json& value) {
    return read_record(value, "InboxLink", INBOX_LINK_FIELDS);
}

Result<SearchResultRef> read_search_result_ref(const nlohmann::json& value) {
    return read_record(value, "SearchResultRef", SEARCH_RESULT_REF_FIELDS);
}

}  // namespace kestrova
