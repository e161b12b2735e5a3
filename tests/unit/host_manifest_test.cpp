// The permission manifest built into the host and the dispatcher's table name the same
// commands: a command missing from the manifest could never be called, and a manifest entry
// without a command would let a page past the permission check to "not found".

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/acl.h"
#include "src/commands/dispatcher.h"

namespace kestrova {
namespace {

TEST(HostManifest, names_exactly_the_dispatchers_commands) {
    auto acl = host::Acl::compiled();
    ASSERT_TRUE(acl) << acl.error();
    std::set<std::string> manifest(acl->commands().begin(), acl->commands().end());
    std::set<std::string> table;
    for (const auto& spec : command_table()) {
        table.emplace(spec.name);
    }
    EXPECT_EQ(manifest, table);
}

}  // namespace
}  // namespace kestrova
