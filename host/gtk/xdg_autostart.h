#pragma once

// Launch at login through an XDG autostart entry of the current user:
// $XDG_CONFIG_HOME/autostart/Kestrova.desktop (else ~/.config/autostart/…), which starts the
// running program by its absolute path with the login-start argument. Enabled means the entry
// exists and is not hidden.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/launch_at_login.h"
#include "kestrova/build_info.h"

namespace kestrova::host::gtk {

inline constexpr std::string_view AUTOSTART_ENTRY_NAME = KESTROVA_PRODUCT_NAME_TEXT ".desktop";

// The Exec value that runs `program` with no arguments: the path in double quotes with the
// quoting and escaping rules of desktop entry files applied, in the order a
// reader undoes them.
std::string desktop_exec_value(std::string_view program);

// The whole entry for `program`: its Exec line starts it with LOGIN_START_ARGUMENT.
std::string autostart_entry(std::string_view program, std::string_view name);

class XdgAutostart final : public LaunchAtLogin {
public:
    // Where the autostart folder is, worked out anew on each call.
    using FolderLookup = std::function<Result<std::filesystem::path>()>;

    // The user's autostart folder and the running program.
    XdgAutostart();
    XdgAutostart(FolderLookup folder, std::string program);

    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

private:
    Result<std::filesystem::path> entry_path() const;

    FolderLookup m_folder;
    std::string m_program;
};

// The running program's absolute path ("" when the system does not say).
std::string running_program_path();

}  // namespace kestrova::host::gtk
