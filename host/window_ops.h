#pragma once

// The window operations pages may call on their own window ("host:window|<name>"), in one
// table that both grants them (the permission sets) and handles them (the shared host
// layer), so that an operation a page may be granted always has an answer.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/theme.h"
#include "host/window.h"
#include "support/result.h"

namespace kestrova::host {

inline constexpr std::string_view WINDOW_OP_PREFIX = "host:window|";

struct WindowOp {
    // How a page gets it: with the host's default set (read-only queries and the maximise
    // toggle), or one by one
    // through "host:window:allow-<name>" (hyphens for underscores; "deny-" takes it away).
    enum class Grant { Default, Own };

    std::string_view name;
    Grant grant;
    // Main thread. The result is the page's JSON answer; the error its rejection text.
    std::function<Result<nlohmann::json>(NativeWindow& window, Theme theme, const nlohmann::json& args)> run;
};

std::span<const WindowOp> window_ops();
// The operation a page command names ("host:window|show"), or nullptr.
const WindowOp* find_window_op(std::string_view command);

}  // namespace kestrova::host
