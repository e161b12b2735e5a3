/*
 * Checks the access list that decides, from a view's label, the URL of its current page and a
 * command name, whether a call may go through. Two tests use compiled_with_site_grant, which takes
 * the compiled list and adds one permission set giving the "site" view a few permissions on a
 * single workspace origin. The others use the compiled list alone, build a list with from_files,
 * or call the refusal-text helpers. Together they pin down exact matching of view labels, command
 * names and origins, that a deny in any matching set outweighs an allow, that a set with an
 * unknown name or an opaque origin is refused whole, and the texts sent back with a refusal.
 */
#include <gtest/gtest.h>

#include "host/acl.h"

namespace kestrova::host {
namespace {

// The origin every local view must be on; the look-alike hosts in the cases below show it is
// matched exactly, not by prefix.
constexpr const char* LOCAL_PAGE = "kestrova-app://localhost/index.html";
// An origin with a non-default port. The cases show that scheme, port and the full host must all
// match for the grant to apply, while the host's letter case does not matter ("WS.example" is
// allowed).
constexpr const char* WORKSPACE = "https://ws.example:8443";

// The cases show how these names map to commands: allow-report-theme permits report_theme,
// allow-set-auth-token permits set_auth_token, and host:event:default permits host:event|emit.
const std::vector<std::string> SITE_PERMISSIONS = {
    "host:event:default",
    "allow-desktop-info",
    "allow-set-auth-token",
    "allow-open-capture",
    "allow-open-settings",
    "allow-open-main",
    "allow-open-folder-access-settings",
    "allow-report-theme",
    "allow-report-history",
    "host:opener:allow-reveal-item-in-dir",
};

// Each call builds a new list with the grant added. EXPECT is used instead of ASSERT because
// gtest's ASSERT macros may only appear in functions returning void.
Acl compiled_with_site_grant() {
    auto acl = Acl::compiled();
    EXPECT_TRUE(acl) << (acl ? "" : acl.error());
    // The fields are given by position: an identifier, the view labels the set applies to, a flag,
    // the origin and the permission names.
    PermissionSet site{"site", {"site"}, false, WORKSPACE, SITE_PERMISSIONS};
    auto added = acl->add(site);
    EXPECT_TRUE(added) << (added ? "" : added.error());
    return std::move(acl).value();
}

// Loops over every compiled command. Both local views may call each one from the local page but
// not from a web origin. Without a grant the "site" view gets nothing, even on the local page, and
// the label "Shell" is refused, so labels are matched case-sensitively.
TEST(HostAcl, local_views_may_call_every_command_only_from_the_local_origin) {
    auto acl = Acl::compiled();
    ASSERT_TRUE(acl) << acl.error();
    ASSERT_FALSE(acl->commands().empty());
    for (const auto& command : acl->commands()) {
        for (const char* view : {"shell", "palette"}) {
            EXPECT_TRUE(acl->allows(view, LOCAL_PAGE, command)) << view << " " << command;
            EXPECT_FALSE(acl->allows(view, "https://ws.example/", command)) << view << " " << command;
        }
        EXPECT_FALSE(acl->allows("site", LOCAL_PAGE, command)) << command;
        EXPECT_FALSE(acl->allows("Shell", LOCAL_PAGE, command)) << command;
    }
}

struct Case {
    const char* view;
    const char* url;
    const char* command;
    bool allowed;
};

// One decision per row, all against the same list with the site grant added. Of the window
// operations, only those listed as allowed are in the local pages' default set; the rest need a
// grant of their own.
TEST(HostAcl, decides_by_view_origin_and_command) {
    const Case cases[] = {
        // local pages: commands, the host's default set and six window operations
        {"shell", LOCAL_PAGE, "get_shell_config", true},
        {"palette", "kestrova-app://localhost/", "palette_search", true},
        {"palette", LOCAL_PAGE, "host:event|listen", true},
        {"palette", LOCAL_PAGE, "host:window|start_dragging", true},
        {"palette", LOCAL_PAGE, "host:window|hide", true},
        {"shell", LOCAL_PAGE, "host:window|inner_size", true},
        {"palette", LOCAL_PAGE, "host:window|minimize", false},
        {"palette", LOCAL_PAGE, "host:window|set_size", false},
        {"palette", LOCAL_PAGE, "host:window|set_position", false},
        {"shell", LOCAL_PAGE, "host:opener|reveal_item_in_dir", false},
        // names that are not commands, or differ in case
        {"shell", LOCAL_PAGE, "Get_Shell_Config", false},
        {"shell", LOCAL_PAGE, "get-shell-config", false},
        {"shell", LOCAL_PAGE, "", false},
        // a look-alike of the local origin
        {"shell", "kestrova-app://localhost.evil/index.html", "get_shell_config", false},
        {"shell", "kestrova-app://localhostx/index.html", "get_shell_config", false},
        // the site view on its granted workspace origin
        {"site", "https://ws.example:8443/board/abc?x=1", "report_theme", true},
        {"site", "https://WS.example:8443", "set_auth_token", true},
        {"site", "https://ws.example:8443/", "host:event|emit", true},
        {"site", "https://ws.example:8443/", "host:opener|reveal_item_in_dir", true},
        {"site", "https://ws.example:8443/", "get_shell_config", false},
        {"site", "https://ws.example:8443/", "session_info", false},
        {"site", "https://ws.example:8443/", "host:window|show", false},
        // ... and anywhere else
        {"site", "https://ws.example/", "report_theme", false},
        {"site", "http://ws.example:8443/", "report_theme", false},
        {"site", "https://sub.ws.example:8443/", "report_theme", false},
        {"site", "about:blank", "report_theme", false},
        {"shell", "https://ws.example:8443/", "report_theme", false},
    };
    // The grant is added once, before the table, so every "site" row sees the same permissions.
    auto acl = compiled_with_site_grant();
    for (const auto& c : cases) {
        EXPECT_EQ(acl.allows(c.view, c.url, c.command), c.allowed) << c.view << " " << c.url << " " << c.command;
    }
}

// The deny is in a second set for the same view and origin. It removes report_theme even though
// the first set allows it, while report_history, allowed by the first set only, stays callable.
TEST(HostAcl, deny_in_any_matching_set_wins) {
    auto acl = compiled_with_site_grant();
    ASSERT_TRUE(acl.add({"deny", {"site"}, false, WORKSPACE, {"deny-report-theme"}}));
    EXPECT_FALSE(acl.allows("site", WORKSPACE, "report_theme"));
    EXPECT_TRUE(acl.allows("site", WORKSPACE, "report_history"));
}

// add() is all or nothing. One unknown name fails the whole set, the error names that permission,
// and the valid allow-report-theme in the same set is not applied either. An opaque origin such as
// about:blank cannot take a grant.
TEST(HostAcl, unknown_permission_or_opaque_origin_adds_nothing) {
    auto acl = Acl::compiled();
    ASSERT_TRUE(acl);
    auto unknown = acl->add({"x", {"site"}, false, WORKSPACE, {"allow-report-theme", "allow-everything"}});
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("allow-everything"), std::string::npos);
    EXPECT_FALSE(acl->allows("site", WORKSPACE, "report_theme"));
    EXPECT_FALSE(acl->add({"y", {"site"}, false, "about:blank", {"allow-report-theme"}}));
}

// from_files takes pairs of file name and content. The first list fails on JSON that is cut off.
// The second is valid JSON but asks for allow-b while the manifest declares only command "a".
TEST(HostAcl, broken_capability_file_is_an_error) {
    EXPECT_FALSE(Acl::from_files({{"app-manifest.json", R"({"commands": ["a"]})"}, {"x.json", "{"}}));
    EXPECT_FALSE(Acl::from_files({{"app-manifest.json", R"({"commands": ["a"]})"},
                                  {"x.json", R"({"identifier":"x","views":["v"],"origin":"local",
                                                 "permissions":["allow-b"]})"}}));
}

// The exact refusal texts a page receives; the bridge tests compare against these strings.
TEST(HostAcl, refusal_texts) {
    EXPECT_EQ(acl_refusal("session_info"), "Command session_info not allowed by ACL");
    EXPECT_EQ(not_found_refusal("nope"), "Command nope not found");
}

}  // namespace
}  // namespace kestrova::host
