#include "src/commands/permissions.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "host/acl.h"
#include "src/commands/dispatcher.h"

namespace kestrova {
namespace {

using namespace std::string_view_literals;

struct GuardCase {
    std::string_view label;
    bool local;
    bool bridge;
};

class ViewGuards : public testing::TestWithParam<GuardCase> {};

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
        std::string name;
        for (char c : std::string(info.param.label)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name.empty() ? std::string("empty_") + std::to_string(info.index) : name + std::to_string(info.index);
    });

// The host's permission sets and the bodies' guards must tell the same story.
TEST(Fences, bridge_guard_is_used_by_exactly_the_bridge_commands) {
    std::set<std::string_view> bridge_rows;
    for (const auto& spec : command_table()) {
        if (spec.guard == CommandGuard::Bridge) {
            bridge_rows.insert(spec.name);
        }
    }
    EXPECT_EQ(bridge_rows, std::set<std::string_view>(BRIDGE_COMMANDS.begin(), BRIDGE_COMMANDS.end()));
}

TEST(Fences, command_table_names_the_commands_of_the_permission_manifest) {
    auto acl = host::Acl::compiled();
    ASSERT_TRUE(acl) << acl.error();
    std::vector<std::string> table;
    for (const auto& spec : command_table()) {
        table.emplace_back(spec.name);
    }
    EXPECT_EQ(table, acl->commands());
}

TEST(Fences, local_views_may_call_every_command_and_the_site_only_the_bridge_ones) {
    auto acl = host::Acl::compiled();
    ASSERT_TRUE(acl) << acl.error();
    const std::string workspace = "https://tasks.example.com";
    std::vector<std::string> bridge_permissions;
    for (auto name : BRIDGE_COMMANDS) {
        std::string permission = "allow-" + std::string(name);
        std::replace(permission.begin(), permission.end(), '_', '-');
        bridge_permissions.push_back(permission);
    }
    ASSERT_TRUE(acl->add(host::PermissionSet{"site-test", {"site"}, false, workspace, bridge_permissions}));
    const std::string local_page = std::string(host::LOCAL_ORIGIN) + "/index.html";
    for (const auto& spec : command_table()) {
        const bool bridge = spec.guard == CommandGuard::Bridge;
        EXPECT_TRUE(acl->allows("shell", local_page, spec.name)) << spec.name;
        EXPECT_TRUE(acl->allows("palette", local_page, spec.name)) << spec.name;
        EXPECT_EQ(acl->allows("site", workspace + "/boards/1", spec.name), bridge) << spec.name;
        // A local view that navigated away from the local origin has nothing.
        EXPECT_FALSE(acl->allows("shell", workspace + "/", spec.name)) << spec.name;
    }
}

}  // namespace
}  // namespace kestrova
