/*
 * Checks that the command permission rules agree at every layer. The two view guards accept labels
 * only by exact byte comparison. The site's grant matches the bridge rows of the command table,
 * and the table matches the compiled permission manifest's command list in the same order. The
 * TypeScript IPC interfaces name only commands and events the shell has, and the compiled ACL lets
 * local views call every row but lets the site call only the bridge rows. Helpers turn the table,
 * grants and TypeScript source into name vectors, and missing_from reports the differences in each
 * direction so a failure names the offending entries.
 */
#include "src/commands/permissions.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "host/acl.h"
#include "src/commands/dispatcher.h"
#include "src/desktop/site_policy.h"

namespace kestrova {
namespace {

using namespace std::string_view_literals;

// One row of the table: a view label and whether each of the two guards should accept it.
struct GuardCase {
    std::string_view label;
    bool local;
    bool bridge;
};

class ViewGuards : public testing::TestWithParam<GuardCase> {};

// Both guards judge the same caller, and whichever refuses must give the shared refusal text, so
// the error string is part of what is checked.
TEST_P(ViewGuards, accept_exactly_their_labels) {
    const auto& c = GetParam();
    // The window label must not matter: only the view's own label is compared.
    const host::CallingView caller{std::string(c.label), "palette"};
    auto local = check_local_caller(caller);
    auto bridge = check_bridge_caller(caller);
    EXPECT_EQ(local.has_value(), c.local);
    EXPECT_EQ(bridge.has_value(), c.bridge);
    if (!local) {
        EXPECT_EQ(local.error(), "not allowed from this view");
    }
    if (!bridge) {
        EXPECT_EQ(bridge.error(), "not allowed from this view");
    }
}

// The "palette\0"sv literal keeps the NUL as an eighth byte because of the sv suffix, so the guard
// sees a label that merely starts with "palette".
INSTANTIATE_TEST_SUITE_P(
    Labels, ViewGuards,
    testing::Values(
        // accepted
        GuardCase{"shell", true, true}, GuardCase{"palette", true, true}, GuardCase{"site", false, true},
        // compared byte for byte
        GuardCase{"Shell", false, false}, GuardCase{"SITE", false, false}, GuardCase{"shell ", false, false},
        GuardCase{"palette\0"sv, false, false}, GuardCase{"", false, false},
        // a window's label is not a view's
        GuardCase{"main", false, false}),
    [](const auto& info) {
        // Test names may hold only letters, digits and '_', so every other byte becomes '_' and
        // the case index is appended to keep names unique; "shell " at index 5 becomes "shell_5"
        // and the empty label at index 7 becomes "empty_7".
        std::string name;
        // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
        for (char c : std::string(info.param.label)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name.empty() ? std::string("empty_") + std::to_string(info.index) : name + std::to_string(info.index);
    });

// Names of the command table's rows in table order; with bridge_only set, only rows guarded by
// CommandGuard::Bridge are kept.
std::vector<std::string> table_names(bool bridge_only) {
    std::vector<std::string> names;
    for (const auto& spec : command_table()) {
        if (!bridge_only || spec.guard == CommandGuard::Bridge) {
            names.emplace_back(spec.name);
        }
    }
    return names;
}

// The names of `from` that `other` lacks, in `from`'s order.
std::vector<std::string> missing_from(const std::vector<std::string>& from, const std::vector<std::string>& other) {
    // Each name in `from` is searched for in all of `other`, so a name repeated in `from` is
    // reported once per repeat; an empty result means nothing is missing.
    std::vector<std::string> missing;
    for (const auto& name : from) {
        if (std::find(other.begin(), other.end(), name) == other.end()) {
            missing.push_back(name);
        }
    }
    return missing;
}

// Paths are relative to KESTROVA_SOURCE_DIR; a file that cannot be opened yields an empty string,
// which the callers' non-empty assertions then catch.
std::string read_source(const std::string& path) {
    std::ifstream in(std::string(KESTROVA_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The member names of `export interface <name> { ... }` in a TypeScript source, bare or quoted.
std::vector<std::string> interface_members(const std::string& source, const std::string& name) {
    std::vector<std::string> members;
    // Only the exact text with single spaces and the brace on the same line is found; otherwise no
    // members are returned.
    const auto start = source.find("export interface " + name + " {");
    if (start == std::string::npos) {
        return members;
    }
    // The body ends at the first '}' in column zero; if there is none, find gives npos and substr
    // simply runs to the end of the source.
    const auto end = source.find("\n}", start);
    // A member is a line of optional indentation, an optional quote, a name of letters, '_', ':',
    // '/' or '-', an optional quote, then ':'; "\n  open_signup: () =>" yields "open_signup".
    static const std::regex member(R"(\n\s*'?([A-Za-z_:/-]+)'?:)");
    const std::string body = source.substr(start, end - start);
    for (std::sregex_iterator it(body.begin(), body.end(), member), last; it != last; ++it) {
        members.push_back((*it)[1].str());
    }
    return members;
}

// The host's permission sets and the bodies' guards must tell the same story.
TEST(Fences, site_grant_allows_exactly_the_bridge_rows) {
    // The first and last entries are fixed non-command permissions; only the ones in between that
    // start with "allow-" stand for commands.
    const auto grant = site_grant(bridge_commands()).permissions;
    ASSERT_GE(grant.size(), 2u);
    EXPECT_EQ(grant.front(), "host:event:default");
    EXPECT_EQ(grant.back(), "host:opener:allow-reveal-item-in-dir");
    std::vector<std::string> granted;
    for (const auto& permission : grant) {
        // "allow-open-signup" loses its six-character prefix and its dashes, giving "open_signup";
        // prefixed entries such as "host:event:default" are skipped.
        if (permission.starts_with("allow-")) {
            std::string name = permission.substr(6);
            std::replace(name.begin(), name.end(), '-', '_');
            granted.push_back(name);
        }
    }
    const auto bridge_rows = table_names(true);
    // Checked in both directions, so a bridge row without a grant and a grant without a bridge row
    // each fail with their own message.
    EXPECT_EQ(missing_from(bridge_rows, granted), std::vector<std::string>{}) << "bridge rows the site is not granted";
    EXPECT_EQ(missing_from(granted, bridge_rows), std::vector<std::string>{}) << "granted to the site, no bridge row";
}

TEST(Fences, command_table_names_the_commands_of_the_permission_manifest) {
    auto acl = host::Acl::compiled();
    ASSERT_TRUE(acl) << acl.error();
    const auto table = table_names(false);
    EXPECT_EQ(missing_from(table, acl->commands()), std::vector<std::string>{}) << "rows missing from the manifest";
    EXPECT_EQ(missing_from(acl->commands(), table), std::vector<std::string>{}) << "manifest commands with no row";
    // Beyond holding the same names, the table and the manifest must list them in the same order.
    EXPECT_EQ(table, acl->commands());
}

// The local pages' typed command and event lists name only what the shell has.
TEST(Fences, page_command_and_event_lists_name_only_the_shells) {
    const std::string ipc = read_source("ui/src/lib/ipc.ts");
    const auto commands = interface_members(ipc, "Commands");
    const auto events = interface_members(ipc, "Events");
    ASSERT_FALSE(commands.empty());
    ASSERT_FALSE(events.empty());
    // Only one direction is checked: the table may have commands the page does not type.
    EXPECT_EQ(missing_from(commands, table_names(false)), std::vector<std::string>{})
        << "commands in ui/src/lib/ipc.ts with no row in the table";
    // Again one direction only: the shell may send events that ipc.ts does not list.
    const std::vector<std::string> shell_events = {
        std::string(ROUTE_EVENT),           std::string(CONFIG_EVENT),   std::string(SESSION_EVENT),
        std::string(THEME_EVENT),           std::string(DOWNLOAD_EVENT), std::string(PALETTE_FOCUS_EVENT),
        std::string(PALETTE_PREFILL_EVENT), std::string(DROP_EVENT),     std::string(NAVIGATE_EVENT)};
    EXPECT_EQ(missing_from(events, shell_events), std::vector<std::string>{})
        << "events in ui/src/lib/ipc.ts the shell does not send";
}

TEST(Fences, local_views_may_call_every_command_and_the_site_only_the_bridge_ones) {
    auto acl = host::Acl::compiled();
    ASSERT_TRUE(acl) << acl.error();
    const std::string workspace = "https://tasks.example.com";
    // Registers a permission set for the "site" view, limited to the workspace origin and holding
    // exactly the site grant.
    ASSERT_TRUE(acl->add(
        host::PermissionSet{"site-test", {"site"}, false, workspace, site_grant(bridge_commands()).permissions}));
    // A page on the local origin, as the shell and palette views load.
    const std::string local_page = std::string(host::LOCAL_ORIGIN) + "/index.html";
    for (const auto& spec : command_table()) {
        const bool bridge = spec.guard == CommandGuard::Bridge;
        EXPECT_TRUE(acl->allows("shell", local_page, spec.name)) << spec.name;
        EXPECT_TRUE(acl->allows("palette", local_page, spec.name)) << spec.name;
        // The site view on a page under the workspace origin is allowed exactly the bridge rows
        // and refused the rest.
        EXPECT_EQ(acl->allows("site", workspace + "/boards/1", spec.name), bridge) << spec.name;
        // A local view that navigated away from the local origin has nothing.
        EXPECT_FALSE(acl->allows("shell", workspace + "/", spec.name)) << spec.name;
    }
}

}  // namespace
}  // namespace kestrova
