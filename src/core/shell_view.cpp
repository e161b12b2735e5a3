#include "src/core/shell_view.h"

#include "support/json/json.h"

namespace kestrova {

nlohmann::ordered_json shell_view_json(const ShellView& view) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (view.route == ShellView::Route::Settings) {
        out["route"] = "settings";
        return out;
    }
    out["route"] = "workspace";
    out["reason"] = view.reason ? nlohmann::ordered_json(*view.reason) : nlohmann::ordered_json(nullptr);
    return out;
}

std::string shell_view_text(const ShellView& view) {
    // A reason that is not valid UTF-8 (it comes from elsewhere) still reaches the page.
    return json::write_lossy(shell_view_json(view));
}

}  // namespace kestrova
