// Registering the saved capture shortcut at start-up: it never fails start-up, and says on
// standard error why there is no shortcut.

#include "src/desktop/shortcut.h"

#include <gtest/gtest.h>

#include "tests/unit/commands/command_host.h"

namespace kestrova {
namespace {

// The saved text is lowercased before registering, as "Ctrl+Shift+K" shows. A parse failure or a
// taken shortcut registers nothing and prints one line to standard error, which is empty on
// success.
TEST(CaptureShortcut, the_saved_shortcut_is_registered_or_the_reason_printed) {
    const struct {
        std::string saved;
        std::vector<std::string> registered;
        std::string printed;
    } cases[] = {
        {"alt+space", {"alt+space"}, ""},
        {"Ctrl+Shift+K", {"ctrl+shift+k"}, ""},
        {"alt+foo", {}, "[kestrova] invalid capture shortcut 'alt+foo': unknown key 'foo'\n"},
        {"", {}, "[kestrova] invalid capture shortcut '': empty shortcut\n"},
        {"ctrl+alt+k", {}, "[kestrova] could not register capture shortcut 'ctrl+alt+k': held by another client\n"},
    };
    for (const auto& c : cases) {
        testing::CommandHost app;
        // ctrl+alt+k is marked as held elsewhere in every case, so only the last row hits the
        // registration failure.
        app.shortcuts().hold_elsewhere("ctrl+alt+k", "held by another client");
        ::testing::internal::CaptureStderr();
        register_capture_shortcut(*app.host.services().shortcuts, c.saved);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed) << c.saved;
        EXPECT_EQ(app.shortcuts().registered(), c.registered) << c.saved;
    }
}

TEST(CaptureShortcut, the_handler_is_in_place_once_the_services_are_set_up) {
    testing::CommandHost app;
    // The handler is installed along with the shortcut.
    register_capture_shortcut(*app.host.services().shortcuts, "alt+space");
    EXPECT_TRUE(app.shortcuts().has_handler());
    // press reports true for both the press and the release of the registered shortcut.
    EXPECT_TRUE(app.shortcuts().press("alt+space"));
    EXPECT_TRUE(app.shortcuts().press("alt+space", host::ShortcutState::Released));
}

}  // namespace
}  // namespace kestrova
