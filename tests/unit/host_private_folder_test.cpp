/*
 * Checks own_private_folder, which takes a wanted path and returns a directory that this effective
 * user owns with mode exactly 0700. It hands back the wanted path only when that path already is
 * such a directory. In every other case it makes a fresh sibling whose name starts with the wanted
 * name and a dash, and it leaves whatever stood at the wanted path unchanged. Each result is
 * judged by is_own_private_folder, and each case gets its own TempFolder so that no case sees what
 * another left behind.
 */
#include "host/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/temp_folder.h"

namespace kestrova::host {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// lstat rather than stat, so that a symlink is judged as the link itself and not as the directory
// it points to. The 07777 mask keeps the setuid, setgid and sticky bits, so any of them also fails
// the exact 0700 comparison.
bool is_own_private_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

// A later start finds the folder an earlier one made, with what was left in it; whatever else
// stands under the name is left as it is and a fresh folder is made beside it.
TEST(PrivateFolder, is_used_again_only_when_it_is_this_users_own) {
    // before sets up what stands at the wanted path, and sometimes at elsewhere, before the call;
    // used_again says whether the wanted path itself must come back.
    struct Case {
        const char* claim;
        std::function<void(const fs::path& wanted, const fs::path& elsewhere)> before;
        bool used_again;
    };
    const std::vector<Case> cases = {
        {"a missing folder is made", [](const fs::path&, const fs::path&) {}, true},
        {"our own folder is used again",
         [](const fs::path& wanted, const fs::path&) {
             fs::create_directory(wanted);
             fs::permissions(wanted, fs::perms::owner_all, fs::perm_options::replace);
             // Leaves a file inside, as an earlier start would, so the reused folder is not empty.
             std::ofstream(wanted / "icon.png") << "kept";
         },
         true},
        {"a link to a folder of ours is not",
         [](const fs::path& wanted, const fs::path& elsewhere) {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
             // The link's target has the right owner and mode, so only a check on the link itself
             // can refuse it.
             fs::create_directory_symlink(elsewhere, wanted);
         },
         false},
        {"a folder others may enter is not",
         [](const fs::path& wanted, const fs::path&) {
             fs::create_directory(wanted);
             // Mode 0750: the owner is right, but the group may read and enter, so the mode is not
             // exactly 0700.
             fs::permissions(wanted, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                             fs::perm_options::replace);
         },
         false},
        {"a file is not", [](const fs::path& wanted, const fs::path&) { std::ofstream(wanted) << "x"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        TempFolder temp;
        const fs::path wanted = temp.path() / "com.kestrova.desktop-1000";
        const fs::path elsewhere = temp.path() / "elsewhere";
        c.before(wanted, elsewhere);
        // symlink_status is recorded before the call so that the refusal branch can show the type
        // at the wanted path stayed the same, with a link still seen as a link.
        const auto status_before = fs::symlink_status(wanted);

        auto found = own_private_folder(wanted);
        ASSERT_TRUE(found) << found.error();
        EXPECT_TRUE(is_own_private_folder(*found));
        if (c.used_again) {
            EXPECT_EQ(*found, wanted);
            EXPECT_EQ(own_private_folder(wanted).value(), wanted) << "the next start finds it too";
        } else {
            // The fresh folder sits in the same parent, named after the wanted name plus "-" and a
            // suffix.
            EXPECT_EQ(found->parent_path(), temp.path());
            EXPECT_TRUE(found->filename().string().starts_with("com.kestrova.desktop-1000-")) << *found;
            EXPECT_EQ(fs::symlink_status(wanted).type(), status_before.type()) << "what stood there is left alone";
            // Only the link case makes elsewhere; it must stay empty, so nothing was created
            // through the link.
            if (fs::exists(elsewhere)) {
                EXPECT_TRUE(fs::is_empty(elsewhere));
            }
        }
    }
}

TEST(PrivateFolder, a_folder_of_another_user_is_not_used) {
    // Handing the folder to another uid needs root, so without it the test is skipped rather than
    // failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    TempFolder temp;
    const fs::path wanted = temp.path() / "com.kestrova.desktop-0";
    fs::create_directory(wanted);
    fs::permissions(wanted, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(wanted.c_str(), 65534, 65534), 0);
    auto found = own_private_folder(wanted);
    ASSERT_TRUE(found) << found.error();
    // The wanted folder has mode 0700 but a different owner, so a fresh folder must be returned.
    EXPECT_NE(*found, wanted);
    EXPECT_TRUE(is_own_private_folder(*found));
}

}  // namespace
}  // namespace kestrova::host
