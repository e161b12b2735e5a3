#pragma once

// The host operations pages may call that act on no window: application queries, path
// queries and revealing a file in its folder. Like the window operations, one table both
// grants them (the permission sets) and handles them (the bridge).

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace kestrova::host {

class Host;

// The one answer to a reveal the host will not carry out, whatever the reason.
inline constexpr std::string_view REVEAL_REFUSED = "this file cannot be shown";

struct PageOp {
    std::string_view command;  // "host:path|join"
    // The permission that grants it; empty: part of the host's default set.
    std::string_view permission;
    // Main thread. The result is the page's JSON answer; the error its rejection text. `view`
    // is the calling page's view.
    std::function<Result<nlohmann::json>(Host& host, std::string_view view, const nlohmann::json& args)> run;
};

std::span<const PageOp> page_ops();
const PageOp* find_page_op(std::string_view command);

}  // namespace kestrova::host
