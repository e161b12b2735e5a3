#include "src/commands/result_links.h"

#include "src/core/state.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"
#include "src/palette/workspace_client.h"

namespace kestrova {

Result<std::string> search_result_path(const SearchResultRef& result) {
    // Both ids are checked whatever the kind, so a route never carries an unchecked id and
    // a bad reference reads the same for every kind.
    if (!is_record_id(result.id) || !is_record_id(result.board)) {
        return make_error("invalid result reference");
    }
    // Record ids hold only unreserved characters, so plain concatenation needs no escaping.
    if (result.kind == "board") {
        return "/board/" + result.id;
    }
    if (result.kind == "card") {
        return "/board/" + result.board + "?cards=" + result.id;
    }
    if (result.kind == "note") {
        return "/board/" + result.board + "?note=" + result.id;
    }
    if (result.kind == "inbox_card") {
        return "/tasks?inbox=" + result.id;
    }
    return make_error("unknown result kind");
}

Result<void> open_search_result(const MainWindowHost& host, Shell& shell, const SearchResultRef& result) {
    auto route = search_result_path(result);
    if (!route) {
        return route.failure();
    }
    hide_palette_window(host.windows, shell);
    return navigate_workspace(host, shell, *route, result.kind == "note" ? ForceFull::Yes : ForceFull::No);
}

Result<nlohmann::json> palette_result_url(Shell& shell, const SearchResultRef& result) {
    auto route = search_result_path(result);
    if (!route) {
        return route.failure();
    }
    auto workspace_url = app_state(shell).workspace_url();
    if (!workspace_url) {
        return make_error("no workspace configured");
    }
    return nlohmann::json(*workspace_url + *route);
}

}  // namespace kestrova
