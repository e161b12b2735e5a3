// The global capture shortcut on a real X display (Xvfb in CI) through keybinder: a registered
// combination is heard when pressed, the shortcut command moves it, and a combination another
// X client holds is refused with a readable reason while the previous one keeps working.

#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/global_shortcut.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/keybinder_shortcuts.h"
#include "src/commands/settings.h"
#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "tests/e2e/e2e_support.h"
#include "tests/unit/temp_folder.h"

namespace kestrova {
namespace {

using nlohmann::json;

// Runs the main context until `done` holds or `limit` passes.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Presses keys through the X server's test extension, as a real keyboard would: "key" presses
// and releases them, "keydown" and "keyup" do one half.
void press(const std::string& keys, const char* action = "key") {
    ASSERT_TRUE(e2e::run_for_output({"xdotool", action, keys}));
}

// Another X client holding a key grab until it is dropped.
class ForeignGrab {
public:
    explicit ForeignGrab(std::vector<std::string> args) {
        args.insert(args.begin(), KESTROVA_KEY_GRABBER);
        m_grabber = e2e::start_announcing(args, "grabbed");
    }

    bool grabbed() const { return m_grabber != nullptr; }

private:
    std::unique_ptr<e2e::Child> m_grabber;
};

class GlobalShortcutE2e : public ::testing::Test {
protected:
    GlobalShortcutE2e() {
        auto created = host::gtk::create_host(host::HostConfig{});
        if (!created) {
            ADD_FAILURE() << created.error();
            return;
        }
        m_host = std::move(created).value();
        m_shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
        m_shell.config_store.set(std::make_shared<ConfigStore>(
            [this]() -> Result<std::filesystem::path> { return m_folder.path(); }, *m_host));
        shortcuts().set_handler([this](const host::Shortcut& shortcut, host::ShortcutState state) {
            m_heard.push_back(host::shortcut_text(shortcut) +
                              (state == host::ShortcutState::Pressed ? " down" : " up"));
        });
    }
    ~GlobalShortcutE2e() override {
        if (m_host) {
            (void)shortcuts().unregister_all();
        }
    }

    host::GlobalShortcuts& shortcuts() { return *m_host->services().shortcuts; }

    std::string apply(const std::string& shortcut) {
        auto result = apply_shortcut(*m_host->services().shortcuts, *m_host->services().tray, m_shell,
                                     host::CallingView{"shell", "main"}, app_state(m_shell), shortcut);
        return result ? "saved " + app_state(m_shell).config.get().shortcut : result.error();
    }

    // Presses `keys` and waits for the handler to hear `expected` (or, with nothing expected,
    // makes sure it hears nothing for a while).
    void press_and_expect(const std::string& keys, const std::vector<std::string>& expected) {
        m_heard.clear();
        press(keys);
        if (expected.empty()) {
            pump_until([] { return false; }, std::chrono::milliseconds(500));
        } else {
            EXPECT_TRUE(pump_until([&] { return m_heard.size() >= expected.size(); })) << "nothing heard for " << keys;
        }
        EXPECT_EQ(m_heard, expected) << keys;
    }

    testing::TempFolder m_folder;
    // Declared before the host, so it outlives it.
    Shell m_shell;
    std::unique_ptr<host::Host> m_host;
    std::vector<std::string> m_heard;
};

TEST_F(GlobalShortcutE2e, a_registered_combination_is_heard_and_moves_with_the_command) {
    ASSERT_TRUE(m_host);
    EXPECT_EQ(apply(" Alt+Space "), "saved alt+space");
    press_and_expect("alt+space", {"alt+space down", "alt+space up"});

    EXPECT_EQ(apply("ctrl+shift+f5"), "saved ctrl+shift+f5");
    press_and_expect("ctrl+shift+F5", {"ctrl+shift+f5 down", "ctrl+shift+f5 up"});
    // The old combination is free again.
    press_and_expect("alt+space", {});
}

TEST_F(GlobalShortcutE2e, keys_held_down_are_one_press_however_long_they_repeat) {
    ASSERT_TRUE(m_host);
    EXPECT_EQ(apply("alt+space"), "saved alt+space");
    m_heard.clear();
    press("alt+space", "keydown");
    // Longer than the keyboard's delay before it repeats a held key.
    pump_until([] { return false; }, std::chrono::milliseconds(1200));
    EXPECT_EQ(m_heard, std::vector<std::string>{"alt+space down"});
    press("alt+space", "keyup");
    EXPECT_TRUE(pump_until([&] { return m_heard.size() >= 2; }));
    EXPECT_EQ(m_heard, (std::vector<std::string>{"alt+space down", "alt+space up"}));
    press_and_expect("alt+space", {"alt+space down", "alt+space up"});
}

TEST_F(GlobalShortcutE2e, a_combination_another_client_holds_is_refused_and_the_old_one_works_again) {
    ASSERT_TRUE(m_host);
    EXPECT_EQ(apply("alt+space"), "saved alt+space");
    ForeignGrab other({"k", "control", "alt"});
    ASSERT_TRUE(other.grabbed());

    EXPECT_EQ(apply("Ctrl+Alt+K"),
              "Could not register 'ctrl+alt+k' (already taken by another app?): <Control><Alt>k is already grabbed "
              "by another X client");
    EXPECT_EQ(app_state(m_shell).config.get().shortcut, "alt+space");
    press_and_expect("alt+space", {"alt+space down", "alt+space up"});
}

TEST_F(GlobalShortcutE2e, the_accelerators_keybinder_is_given) {
    const struct {
        std::string text;
        std::string accelerator;
    } cases[] = {
        {"alt+space", "<Alt>space"},
        {"cmd+ctrl+alt+shift+k", "<Super><Control><Alt><Shift>k"},
        {"f12", "F12"},
        {"ctrl+quote", "<Control>apostrophe"},
        {"ctrl+backquote", "<Control>grave"},
        {"ctrl+enter", "<Control>Return"},
        {"alt+pageup", "<Alt>Page_Up"},
        {"super+bracketleft", "<Super>bracketleft"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::gtk::keybinder_accelerator(*host::parse_shortcut(c.text)), c.accelerator) << c.text;
    }
}

}  // namespace
}  // namespace kestrova
