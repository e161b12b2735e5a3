/*
 * Builds and queries the table that decides whether a view showing a page may call an app command
 * or a host operation. from_files parses every capability file first: the manifest supplies the
 * app's command list, and each other file becomes a PermissionSet. Only after all files parse are
 * the sets passed to add, so the command list is known before any app permission name is resolved,
 * whatever the file order. add turns each set's permission names into allowed and denied name sets
 * through resolve_permission. allows then scans the resolved sets that match the view and the page
 * origin.
 */
#include "host/acl.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/origin.h"
#include "host/page_ops.h"
#include "host/window_ops.h"

namespace kestrova::host {

namespace {

// The four event operations, granted together by both "host:event:default" and "host:default".
constexpr std::string_view EVENT_OPS[] = {host_op::LISTEN, host_op::UNLISTEN, host_op::EMIT, host_op::EMIT_TO};

// Permission names spell operation and command names with hyphens; for example "a_b" becomes
// "a-b", so "allow-a-b" names it.
std::string hyphenated(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

}  // namespace

std::string acl_refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

std::string not_found_refusal(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string invalid_args_refusal(std::string_view key, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

Result<Acl> Acl::compiled() { return from_files(compiled_capability_files()); }

Result<Acl> Acl::from_files(const std::vector<CapabilityFile>& files) {
    Acl acl;
    std::vector<PermissionSet> sets;
    try {
        for (const auto& file : files) {
            auto doc = nlohmann::json::parse(file.text);
            // Matched by exact file name; if several files carry that name, the last one read sets
            // the command list.
            if (file.name == "app-manifest.json") {
                acl.m_commands = doc.at("commands").get<std::vector<std::string>>();
                continue;
            }
            PermissionSet set;
            set.identifier = doc.at("identifier").get<std::string>();
            set.views = doc.at("views").get<std::vector<std::string>>();
            auto origin = doc.at("origin").get<std::string>();
            // Any origin string other than "local" is kept as a remote URL; add checks whether it
            // is usable.
            set.local = origin == "local";
            if (!set.local) {
                set.remote_origin = origin;
            }
            set.permissions = doc.at("permissions").get<std::vector<std::string>>();
            sets.push_back(std::move(set));
        }
    } catch (const nlohmann::json::exception& e) {
        // Bad JSON, a missing key or a wrong value type aborts the whole load, and no Acl is
        // returned.
        return make_error(std::string("could not read the permission sets: ") + e.what());
    }
    // The first set that fails to resolve makes the whole load fail.
    for (const auto& set : sets) {
        if (auto added = acl.add(set); !added) {
            return added.failure();
        }
    }
    return acl;
}

// Names are tried in a fixed order: the three default names, page-operation permissions, window
// allow/deny names, then app commands. The first match returns, so a name matching an earlier kind
// never reaches a later one.
Result<void> Acl::resolve_permission(std::string_view name, Resolved& into) const {
    auto add_events = [&] {
        for (auto op : EVENT_OPS) {
            into.allowed.emplace(op);
        }
    };
    auto add_window_defaults = [&] {
        for (const auto& op : window_ops()) {
            if (op.grant == WindowOp::Grant::Default) {
                into.allowed.insert(std::string(WINDOW_OP_PREFIX) + std::string(op.name));
            }
        }
    };
    // The operations on no window: those of the default set, or those granted by `name`.
    auto add_page_ops = [&](std::string_view permission) {
        // Called with "" from "host:default", this grants the page operations whose permission is
        // empty.
        bool any = false;
        for (const auto& op : page_ops()) {
            if (op.permission == permission) {
                into.allowed.emplace(op.command);
                any = true;
            }
        }
        return any;
    };
    if (name == "host:event:default") {
        add_events();
        return {};
    }
    if (name == "host:window:default") {
        add_window_defaults();
        return {};
    }
    if (name == "host:default") {
        add_events();
        add_window_defaults();
        add_page_ops("");
        return {};
    }
    // The emptiness check stops an empty permission name from granting the default page
    // operations.
    if (!name.empty() && add_page_ops(name)) {
        return {};
    }
    // Only window operations with Grant::Own have allow and deny names; Default ones come only
    // through the window default sets.
    for (const auto& window_op : window_ops()) {
        if (window_op.grant != WindowOp::Grant::Own) {
            continue;
        }
        auto suffix = hyphenated(window_op.name);
        std::string op = std::string(WINDOW_OP_PREFIX) + std::string(window_op.name);
        // The set stores the underscored operation name after the prefix, not the hyphenated one.
        if (name == "host:window:allow-" + suffix) {
            into.allowed.insert(op);
            return {};
        }
        if (name == "host:window:deny-" + suffix) {
            into.denied.insert(op);
            return {};
        }
    }
    // App command permissions carry no prefix, for example "deny-a-b" for command "a_b".
    for (const auto& command : m_commands) {
        auto suffix = hyphenated(command);
        if (name == "allow-" + suffix) {
            into.allowed.insert(command);
            return {};
        }
        if (name == "deny-" + suffix) {
            into.denied.insert(command);
            return {};
        }
    }
    // This error makes add reject the whole set.
    return make_error("unknown permission " + std::string(name));
}

// Everything resolves into a local Resolved that is appended only at the end, so a failed set
// leaves m_sets unchanged.
Result<void> Acl::add(const PermissionSet& set) {
    Resolved resolved;
    resolved.views = set.views;
    resolved.local = set.local;
    if (!set.local) {
        // A remote set is compared by its tuple origin, so every page of that origin matches,
        // whatever its path.
        auto origin = tuple_origin(set.remote_origin);
        if (!origin) {
            return make_error("permission set " + set.identifier + " has no usable origin: " + set.remote_origin);
        }
        resolved.origin = *origin;
    }
    for (const auto& permission : set.permissions) {
        if (auto ok = resolve_permission(permission, resolved); !ok) {
            return make_error("permission set " + set.identifier + ": " + ok.error());
        }
    }
    m_sets.push_back(std::move(resolved));
    return {};
}

// A deny in any matching set wins at once; otherwise one allowing set is enough; no matching set
// gives false.
bool Acl::allows(std::string_view view_label, std::string_view page_url, std::string_view command) const {
    const bool local = is_local_page(page_url);
    // A remote page whose URL yields no tuple origin matches no remote set, only possibly local
    // ones.
    const auto origin = local ? std::nullopt : tuple_origin(page_url);
    bool allowed = false;
    for (const auto& set : m_sets) {
        // View labels are compared exactly.
        if (std::find(set.views.begin(), set.views.end(), view_label) == set.views.end()) {
            continue;
        }
        const bool matches = set.local ? local : (origin && *origin == set.origin);
        if (!matches) {
            continue;
        }
        if (set.denied.contains(command)) {
            return false;
        }
        allowed = allowed || set.allowed.contains(command);
    }
    return allowed;
}

}  // namespace kestrova::host
