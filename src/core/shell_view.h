#pragma once

// What the shell page shows: the workspace route (the connect page, with the workspace error
// it displays, if any) or the settings route. Sent to the page with "shell://route".

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrova {

struct ShellView {
    enum class Route { Workspace, Settings };

    Route route = Route::Workspace;
    // Only for the workspace route; absent when there is no error to show.
    std::optional<std::string> reason;

    static ShellView workspace(std::optional<std::string> reason = std::nullopt) {
        return ShellView{Route::Workspace, std::move(reason)};
    }
    static ShellView settings() { return ShellView{Route::Settings, std::nullopt}; }

    bool operator==(const ShellView&) const = default;
};

// {"route":"workspace","reason":<text or null>} or {"route":"settings"}; "route" first.
nlohmann::ordered_json shell_view_json(const ShellView& view);
// The same as JSON text.
std::string shell_view_text(const ShellView& view);

}  // namespace kestrova
