#pragma once

// The tray service on the desktop's status-notifier items (libayatana-appindicator): each
// icon exports its menu over D-Bus, and whatever panel hosts the items draws it. With no
// host on the bus the icon still exists and shows nothing.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/tray.h"

namespace kestrova::host::gtk {

// GDK's key value and modifier mask for an accelerator text of the form "Ctrl+Shift+K",
// "Alt+Space", "Cmd+F12" (modifier words Cmd, Ctrl, Alt and Shift, then one key name, in any
// letter case); nothing when the text does not name keys this way.
struct AcceleratorKey {
    unsigned key = 0;
    unsigned modifiers = 0;
    bool operator==(const AcceleratorKey&) const = default;
};
std::optional<AcceleratorKey> accelerator_key(std::string_view text);

class AppIndicatorTray final : public TrayService {
public:
    // `icon_folders`: where icons are written for the panel to read (the indicator takes an
    // icon by file, not by pixels), in the order they are tried; then `private_folder`, a
    // folder of this user's own among the temporary files that later starts use again (or a
    // fresh one beside it when the one there is not ours).
    AppIndicatorTray(std::vector<std::string> icon_folders, std::filesystem::path private_folder);
    ~AppIndicatorTray() override;
    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    Result<void> create_tray(std::string_view id, const image::RgbaImage& icon, const TrayMenu& menu,
                             TrayMenuHandler handler) override;
    bool has_tray(std::string_view id) const override;
    Result<void> set_tray_menu(std::string_view id, const TrayMenu& menu) override;

private:
    struct Icon;
    std::vector<std::string> m_icon_folders;
    std::filesystem::path m_wanted_private_folder;
    std::string m_private_folder;
    std::map<std::string, std::unique_ptr<Icon>, std::less<>> m_icons;
};

}  // namespace kestrova::host::gtk
