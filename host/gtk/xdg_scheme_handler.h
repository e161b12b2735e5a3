#pragma once

// The URL-scheme service on the XDG desktop: a desktop entry of the current user,
// $XDG_DATA_HOME/applications/<application id>.desktop, that starts the running program with
// the link as its one argument, made the default handler of each scheme in
// $XDG_CONFIG_HOME/mimeapps.list. Both are rewritten at every registration; the rest of the
// user's mimeapps.list is kept.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/url_schemes.h"

namespace kestrova::host::gtk {

// The entry that starts `program` for links of `schemes`, the link its one argument. It is not
// listed in menus.
std::string scheme_handler_entry(std::string_view program, std::string_view name,
                                 const std::vector<std::string>& schemes);

// `mimeapps` (the text of a mimeapps.list, maybe empty) with `entry_id` the default handler of
// each scheme. Fails when the text cannot be read as a key file.
Result<std::string> with_default_scheme_handler(std::string_view mimeapps, const std::vector<std::string>& schemes,
                                                std::string_view entry_id);

class XdgSchemeHandler final : public UrlSchemes {
public:
    // Where a folder is, worked out anew on each registration.
    using FolderLookup = std::function<Result<std::filesystem::path>()>;

    // The user's data and configuration folders and the running program.
    explicit XdgSchemeHandler(std::string_view application_id);
    XdgSchemeHandler(FolderLookup applications_folder, FolderLookup config_folder, std::string program,
                     std::string entry_id);

    Result<void> register_schemes() override;

private:
    FolderLookup m_applications_folder;
    FolderLookup m_config_folder;
    std::string m_program;
    std::string m_entry_id;
};

}  // namespace kestrova::host::gtk
