#pragma once

// The host's permission check: which view, showing a page of which origin, may call which
// command or host operation. Sets come from capabilities/*.json, built into the program, and
// from grants made at run time for a remote origin.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kestrova::host {

// Host operations that pages reach through the bridge, by the names pages call them.
namespace host_op {
inline constexpr std::string_view PREFIX = "host:";
inline constexpr std::string_view LISTEN = "host:event|listen";
inline constexpr std::string_view UNLISTEN = "host:event|unlisten";
inline constexpr std::string_view EMIT = "host:event|emit";
inline constexpr std::string_view EMIT_TO = "host:event|emit_to";
}  // namespace host_op

// "Command {} not allowed by ACL"
std::string acl_refusal(std::string_view command);
// "Command {} not found"
std::string not_found_refusal(std::string_view command);
// "invalid args `{key}` for command `{command}`: {why}"
std::string invalid_args_refusal(std::string_view key, std::string_view command, std::string_view why);

// One permission set as written in a capability file or granted at run time.
struct PermissionSet {
    std::string identifier;
    std::vector<std::string> views;
    bool local = true;          // pages of the local origin; otherwise `remote_origin`
    std::string remote_origin;  // any URL; every page of its origin matches
    std::vector<std::string> permissions;
};

struct CapabilityFile {
    std::string_view name;
    std::string_view text;
};

// Not synchronised: the owner guards it.
class Acl {
public:
    // The capability files built into the program.
    static Result<Acl> compiled();
    // "app-manifest.json" names the commands; every other file is one permission set.
    static Result<Acl> from_files(const std::vector<CapabilityFile>& files);

    // Error (and nothing added) when a permission name is unknown or the origin is opaque.
    Result<void> add(const PermissionSet& set);

    // Whether `view_label` showing `page_url` may call `command`. Allowed only when some
    // matching set allows it and none denies it.
    bool allows(std::string_view view_label, std::string_view page_url, std::string_view command) const;

    // The app's commands, in manifest order.
    const std::vector<std::string>& commands() const { return m_commands; }

private:
    struct Resolved {
        std::vector<std::string> views;
        bool local = true;
        std::string origin;
        std::set<std::string, std::less<>> allowed;
        std::set<std::string, std::less<>> denied;
    };
    Result<void> resolve_permission(std::string_view name, Resolved& into) const;

    std::vector<std::string> m_commands;
    std::vector<Resolved> m_sets;
};

// The capability files built into the program (generated at build time).
const std::vector<CapabilityFile>& compiled_capability_files();

}  // namespace kestrova::host
