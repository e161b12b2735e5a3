#pragma once

// The tray service: icons in the desktop's notification area, each with a menu. An icon is
// known by its id; the program finds it again by that id to replace its menu.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/image/png.h"
#include "support/result.h"

namespace kestrova::host {

struct TrayMenuItem {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    bool enabled = true;
    // Shown beside the text where the desktop's menu supports it ("Alt+Space").
    std::optional<std::string> accelerator;

    bool operator==(const TrayMenuItem&) const = default;

    static TrayMenuItem item(std::string id, std::string text, std::optional<std::string> accelerator = {}) {
        return {Kind::Item, std::move(id), std::move(text), true, std::move(accelerator)};
    }
    static TrayMenuItem separator() { return {Kind::Separator, {}, {}, true, {}}; }
};

using TrayMenu = std::vector<TrayMenuItem>;

// Main thread. Hears the id of the chosen item.
using TrayMenuHandler = std::function<void(const std::string& item_id)>;

class TrayService {
public:
    virtual ~TrayService() = default;

    // Main thread. The icon lives until the program ends. A desktop that shows no tray at the
    // moment is not an error: the icon appears once one does. Fails when the id is taken.
    virtual Result<void> create_tray(std::string_view id, const image::RgbaImage& icon, const TrayMenu& menu,
                                     TrayMenuHandler handler) = 0;
    // Main thread.
    virtual bool has_tray(std::string_view id) const = 0;
    // Main thread. "tray not found" for an unknown id.
    virtual Result<void> set_tray_menu(std::string_view id, const TrayMenu& menu) = 0;
};

}  // namespace kestrova::host
