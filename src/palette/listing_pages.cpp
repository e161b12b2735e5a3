/*
 * Pages through a workspace collection. RecordPage::read streams the items of one page to a
 * callback and records the page's totalPages and body size. read_listing_pages asks for one page
 * after another, hands each RecordPage to the caller's read_page, and shrinks the shared time and
 * byte budget by what each page used.
 */
#include "src/palette/listing_pages.h"

#include "src/palette/boards.h"

#include <algorithm>
#include <chrono>

namespace kestrova {

Result<void> RecordPage::read(const std::function<void(const nlohmann::json& record)>& take) const {
    const std::vector<json::Selection> selections = {
        {{"items"}, json::Selection::Mode::Elements, m_members},
        {{"totalPages"}, json::Selection::Mode::Whole, {}},
    };
    auto size = list_collection_selected(
        m_access, m_collection, m_query, m_limits, selections,
        [this, &take](std::size_t selection, json::Found what, json::Value value) {
            // Selection 1 is totalPages; anything but an unsigned number, such as -1 or 2.5,
            // leaves it unknown.
            if (selection == 1) {
                m_total_pages = value.is_number_unsigned() ? std::optional(value.get<std::uint64_t>()) : std::nullopt;
            } else if (what == json::Found::Element) {
                take(value);
            }
        });
    if (!size) {
        return size.failure();
    }
    m_body_size = *size;
    return {};
}

ListingOutcome read_listing_pages(const WorkspaceAccess& access, std::string_view collection,
                                  const http::QueryPairs& query, const std::vector<std::string>& members,
                                  const std::function<Result<std::size_t>(const RecordPage& page)>& read_page) {
    using std::chrono::milliseconds;
    const auto started = std::chrono::steady_clock::now();
    const milliseconds budget = access.http->timeout();
    std::size_t bytes_left = http::MAX_RESPONSE_BODY;
    // total starts at 1 so page 1 is always asked for. Only page 1's totalPages can raise it, and
    // without one the listing stops after that page.
    std::uint64_t total = 1;
    for (std::uint64_t page = 1; page <= total; ++page) {
        const auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
        if (page > LISTING_MAX_PAGES || spent >= budget || bytes_left == 0) {
            return ListingOutcome{std::nullopt, false};
        }
        http::QueryPairs asked = query;
        if (page > 1) {
            asked.emplace_back("page", std::to_string(page));
        }
        // Each page gets what remains: with a 30 s time-out and 12 s already spent, page 2 may
        // take 18 s.
        const RecordPage reading(access, collection, asked, http::SendLimits{budget - spent, bytes_left}, members);
        auto added = read_page(reading);
        if (!added) {
            return page == 1 ? ListingOutcome{added.error(), false} : ListingOutcome{std::nullopt, false};
        }
        bytes_left -= std::min(bytes_left, reading.body_size());
        if (page == 1 && reading.total_pages()) {
            total = *reading.total_pages();
        }
        // An empty page, or one the server repeats, says nothing more is coming.
        if (*added == 0) {
            // Stopping here leaves complete true even if announced pages were never asked for.
            break;
        }
    }
    return ListingOutcome{};
}

}  // namespace kestrova
