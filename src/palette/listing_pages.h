#pragma once

// Reading a collection listing page by page within one budget: all its pages together get one
// request's time-out and one reply's size, no more than LISTING_MAX_PAGES pages are asked for,
// and a page that brings no record not seen before ends it. A server that claims endless pages,
// answers slowly or repeats itself therefore costs no more than one large, slow reply.

#include "src/palette/workspace_client.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// One page while the listing is read.
class RecordPage {
public:
    RecordPage(const WorkspaceAccess& access, std::string_view collection, const http::QueryPairs& query,
               const http::SendLimits& limits, const std::vector<std::string>& members)
        : m_access(access), m_collection(collection), m_query(query), m_limits(limits), m_members(members) {}

    // Sends the page's request and hands each record of its `items` to `take` as soon as it is
    // parsed, reduced to the members the listing keeps. Fails with the collection request's
    // texts; records handed over before a failure were still valid records.
    Result<void> read(const std::function<void(const nlohmann::json& record)>& take) const;

    std::size_t body_size() const { return m_body_size; }
    std::optional<std::uint64_t> total_pages() const { return m_total_pages; }

private:
    const WorkspaceAccess& m_access;
    std::string_view m_collection;
    const http::QueryPairs& m_query;
    http::SendLimits m_limits;
    const std::vector<std::string>& m_members;
    mutable std::size_t m_body_size = 0;
    mutable std::optional<std::uint64_t> m_total_pages;
};

struct ListingOutcome {
    // The first page failed: the listing has nothing.
    std::optional<std::string> first_page_error;
    // False when pages the server announced were left unread (a later page failed, or the
    // budget or the page limit ran out); what was read is kept.
    bool complete = true;
};

// `read_page` reads one page (RecordPage::read) and gives how many records it brought that
// earlier pages had not, or the page's error. The first page is asked for exactly as `query`
// says; later ones add "page".
ListingOutcome read_listing_pages(const WorkspaceAccess& access, std::string_view collection,
                                  const http::QueryPairs& query, const std::vector<std::string>& members,
                                  const std::function<Result<std::size_t>(const RecordPage& page)>& read_page);

}  // namespace kestrova
