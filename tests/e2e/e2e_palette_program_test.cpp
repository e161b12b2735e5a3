// The palette window, the capture shortcut and the tray in the real program, watched from
// outside: the X windows it maps and focuses (xdotool), the notifications a recording
// notification server on the session bus receives, config.json, and the tray menu the
// program exports over D-Bus for a panel to show, whose items are chosen the way a panel
// chooses them.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/secret_store.h"
#include "src/core/config.h"
#include "src/core/token_store.h"
#include "tests/e2e/e2e_support.h"

namespace kestrova {
namespace {

using e2e::any_window_of;
using e2e::Child;
using e2e::eventually;
using e2e::focused_window;
using e2e::geometry;
using e2e::MAIN_TITLE;
using e2e::PALETTE_TITLE;
using e2e::window_of;
using e2e::xdotool;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- the session bus ---------------------------------------------------------------------------

struct VariantDeleter {
    // Deleter for the unique_ptr below: a Variant owns one reference to a reply from call() and
    // drops it when it goes out of scope.
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// The tray's menu as a panel reads it: com.canonical.dbusmenu on the program's connection.
class ExportedMenu {
public:
    // The menu is served under the item's object path plus "/Menu"; both paths are queried on the
    // one connection that find() settles on.
    static constexpr const char* MENU_PATH = "/org/ayatana/NotificationItem/kestrova_tray/Menu";
    static constexpr const char* ITEM_PATH = "/org/ayatana/NotificationItem/kestrova_tray";

    // The session bus is fetched synchronously and its error discarded; when it cannot be had,
    // m_bus stays null, call() then returns null and every query here comes back empty or false.
    explicit ExportedMenu(pid_t pid) : m_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)), m_pid(pid) {}
    ~ExportedMenu() {
        if (m_bus) {
            g_object_unref(m_bus);
        }
    }
    // Copies are deleted because each would unref the same bus connection in its destructor.
    ExportedMenu(const ExportedMenu&) = delete;
    ExportedMenu& operator=(const ExportedMenu&) = delete;

    // Finds the program's connection that serves the menu.
    bool find() {
        // Asks the bus daemon for every name on the bus. Only names whose owner process is the
        // program are considered, and of those, the first that answers GetLayout on MENU_PATH
        // becomes m_name. The program can hold several connections, and not all of them serve the
        // menu.
        Variant names(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           nullptr, "(as)"));
        if (!names) {
            return false;
        }
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        // The "&s" strings are borrowed from `names`, so they stay valid only while that reply
        // lives; the iterator is freed after the loop.
        g_variant_get(names.get(), "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &name)) {
            // Only unique names (":1.42" and the like) are asked about; well-known names are
            // aliases of some unique name, so asking about them too would probe the same
            // connection twice.
            if (name[0] != ':') {
                continue;
            }
            Variant pid(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)"));
            // Stays 0 when the process-id query fails, and 0 never equals the pid of a started
            // child, so such names are skipped.
            guint32 owner = 0;
            if (pid) {
                g_variant_get(pid.get(), "(u)", &owner);
            }
            // The layout reply is wrapped in a temporary Variant so it is released at once; only
            // whether it is non-null matters. Because of the short-circuit, GetLayout is sent only
            // to the program's own connections.
            if (static_cast<pid_t>(owner) == m_pid && Variant(layout_of(name))) {
                m_name = name;
                break;
            }
        }
        g_variant_iter_free(iter);
        return !m_name.empty();
    }

    // The tray item's id as the panel sees it.
    std::string item_id() {
        // Properties.Get wraps the value in a (v) tuple, so the inner variant is unpacked before
        // its string is copied out. Any failure yields "", which the tests then compare against
        // the expected id.
        Variant id(call(m_name.c_str(), ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), "(v)"));
        if (!id) {
            return "";
        }
        GVariant* inner = nullptr;
        g_variant_get(id.get(), "(v)", &inner);
        std::string text = g_variant_get_string(inner, nullptr);
        g_variant_unref(inner);
        return text;
    }

    // One JSON object per entry: {"id", "label", "type", "enabled", "shortcut"}.
    json entries() {
        // A GetLayout reply has the type (u(ia{sv}av)): a revision number, then the root item,
        // whose third child is an array of variants, each boxing a child item of the same
        // (ia{sv}av) shape. Only the root's direct children are read. Properties a panel would
        // leave at their default are filled in here: an empty label, type "standard", enabled
        // true, and no shortcut.
        json out = json::array();
        Variant layout(layout_of(m_name.c_str()));
        if (!layout) {
            return out;
        }
        // For example, the root may be (0, {}, [<(1, {"label": <"Open Kestrova">}, [])>, ...]);
        // child 1 is the root, and its child 2 holds the entries.
        GVariant* root = g_variant_get_child_value(layout.get(), 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            g_variant_get_child(child, 0, "i", &id);
            GVariant* properties = g_variant_get_child_value(child, 1);
            json entry{{"id", id}, {"label", ""}, {"type", "standard"}, {"enabled", true}, {"shortcut", nullptr}};
            const gchar* text = nullptr;
            gboolean enabled = TRUE;
            // The "&s" text is borrowed from `properties`; assigning it to the json copies it
            // before `properties` is released below.
            if (g_variant_lookup(properties, "label", "&s", &text)) entry["label"] = text;
            if (g_variant_lookup(properties, "type", "&s", &text)) entry["type"] = text;
            if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry["enabled"] = static_cast<bool>(enabled);
            // A shortcut has the type aas: a list of key combinations, each a list of key names,
            // such as [["Alt", "space"]]. The lookup returns null if the property is absent or has
            // any other type.
            if (GVariant* shortcut = g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas"))) {
                json keys = json::array();
                for (gsize k = 0; k < g_variant_n_children(shortcut); ++k) {
                    GVariant* combination = g_variant_get_child_value(shortcut, k);
                    gsize length = 0;
                    // g_variant_get_strv allocates only the pointer array, and its strings belong
                    // to `combination`. They are therefore copied into the vector before the array
                    // is freed and the combination unreffed.
                    const gchar** parts = g_variant_get_strv(combination, &length);
                    keys.push_back(std::vector<std::string>(parts, parts + length));
                    g_free(parts);
                    g_variant_unref(combination);
                }
                entry["shortcut"] = keys;
                g_variant_unref(shortcut);
            }
            // Each get_child_value and get_variant above returned a new reference, so each is
            // dropped once its data has been copied into `entry`.
            out.push_back(entry);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        return out;
    }

    // The panel reports a click on the entry labelled `label`; false when there is no such
    // entry. The answer is not waited for: quitting may end the program before it answers.
    bool click(const std::string& label) {
        // The layout is read afresh on each click, so ids always come from the current menu, and
        // the first entry whose label matches is used. The Event arguments are the item id,
        // "clicked", an int32 0 as the event data, and a timestamp of 0.
        for (const auto& entry : entries()) {
            if (entry["label"] == label) {
                g_dbus_connection_call(m_bus, m_name.c_str(), MENU_PATH, "com.canonical.dbusmenu", "Event",
                                       g_variant_new("(isvu)", entry["id"].get<int>(), "clicked",
                                                     g_variant_new_int32(0), static_cast<guint32>(0)),
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
                // With no reply callback, the call is only queued; flushing makes sure the message
                // has been written to the bus before this returns, so a quit still reaches the
                // program. The flush result is what click reports.
                return g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
            }
        }
        return false;
    }

private:
    // Requests the whole tree from the root item (parent 0, depth -1) and passes an empty property
    // list, so that every property is returned.
    GVariant* layout_of(const char* name) {
        const gchar* none[] = {nullptr};
        return call(name, MENU_PATH, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none),
                    "(u(ia{sv}av))");
    }

    // Returns a new reference, or null when there is no bus, when the call fails or times out, or
    // when the reply does not match the `reply` type. The error itself is discarded.
    GVariant* call(const char* name, const char* path, const char* interface, const char* method, GVariant* args,
                   const char* reply) {
        if (!m_bus) {
            return nullptr;
        }
        // Some of the program's connections answer nothing at all: wait briefly.
        return g_dbus_connection_call_sync(m_bus, name, path, interface, method, args,
                                           reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                           nullptr, nullptr);
    }

    // m_name stays empty until find() succeeds; item_id(), entries() and click() all address that
    // name.
    GDBusConnection* m_bus;
    pid_t m_pid;
    std::string m_name;
};

// ---- the program ---------------------------------------------------------------------------

class PaletteProgramE2e : public ::testing::Test {
protected:
    // The runtime folder is created owner-only, since programs expect XDG_RUNTIME_DIR to be
    // private. Clearing the stored token makes every test start signed out unless it calls
    // sign_in().
    PaletteProgramE2e() {
        fs::create_directories(home.root() / "run");
        fs::permissions(home.root() / "run", fs::perms::owner_all);
        (void)clear_session_token(keyring);
        // Nothing listens there: the palette needs a workspace address, not the workspace.
        configure("http://127.0.0.1:" + std::to_string(e2e::free_port()));
    }
    // The program is stopped before the notification server, so it never runs without a server to
    // talk to. The token is cleared again so that a sign-in does not carry over into the next
    // test.
    ~PaletteProgramE2e() override {
        shell.reset();
        notifier.reset();
        (void)clear_session_token(keyring);
    }

    // Writes a default ShellConfig with only the workspace address set, replacing whatever
    // config.json held.
    void configure(const std::string& url) {
        ShellConfig config;
        config.workspace_url = url;
        home.write_config(config);
    }

    // What a window manager sends when the main window's close button is pressed.
    void request_close() const { ASSERT_TRUE(e2e::run_for_output({KESTROVA_CLOSE_REQUEST, main})); }

    // An empty optional means no config could be read from the program's home.
    std::optional<ShellConfig> saved() const { return home.saved(); }

    // A notification server on the session bus that writes down what it receives.
    void start_notifier() {
        // The recording server is given the file it appends to. "ready" is the word passed along
        // for the helper to wait on before the test goes on.
        notifier =
            e2e::start_announcing({KESTROVA_RECORDING_NOTIFIER, (home.root() / "notifications").string()}, "ready");
        ASSERT_TRUE(notifier) << "the notification server did not start";
    }

    // Each line of the file is one JSON notification. A missing file gives an empty list, and
    // every call rereads the whole file, so the result counts everything received since the server
    // started.
    std::vector<json> notifications() const {
        std::vector<json> received;
        std::ifstream in(home.root() / "notifications");
        for (std::string line; std::getline(in, line);) {
            received.push_back(json::parse(line));
        }
        return received;
    }

    // Starts the program and waits until its palette window exists.
    void start_shell(const std::string& program = KESTROVA_PROGRAM, std::vector<std::string> env = {}) {
        // The caller's variables come first, then the home's, then the runtime folder that the
        // constructor created.
        for (auto& variable : home.environment()) {
            env.push_back(std::move(variable));
        }
        env.push_back("XDG_RUNTIME_DIR=" + (home.root() / "run").string());
        shell = std::make_unique<Child>(std::vector<std::string>{program}, env);
        ASSERT_TRUE(shell->started());
        // window_of finds only shown windows, while any_window_of also finds the hidden palette.
        // The palette's id is kept for the later focus checks and xdotool moves.
        ASSERT_TRUE(eventually([&] { return !window_of(shell->pid(), MAIN_TITLE).empty(); }, 30s))
            << "the main window never showed";
        // The palette window is made at start-up too, though not always before the main one maps.
        ASSERT_TRUE(eventually([&] { return !(palette = any_window_of(shell->pid(), PALETTE_TITLE)).empty(); }, 30s))
            << "no palette window was made at start-up";
        // The main window is looked up again once both windows exist, and that id is kept for
        // focus comparisons.
        main = window_of(shell->pid(), MAIN_TITLE);
    }

    // Starts the program with a shell page that calls `command` once it has loaded.
    void start_shell_calling(const std::string& command) {
        // Writes a page whose script calls `command` through the IPC bridge with an empty argument
        // object. The scenario program is told to load this page through an environment variable.
        const fs::path page = home.root() / "shell.html";
        // The palette view loads the same page and leaves the call to the shell view.
        std::ofstream(page) << "<!doctype html><meta charset=utf-8><title>Kestrova</title><script>\n"
                               "const ipc = window.__KESTROVA_IPC__;\n"
                               "if (ipc.label === 'shell') ipc.invoke('"
                            << command << "', {});\n</script>";
        start_shell(KESTROVA_SCENARIO_PROGRAM, {"KESTROVA_SCENARIO_SHELL_PAGE=" + page.string()});
    }

    // Stores a three-part, dot-separated token in the keyring, which is enough to count as signed
    // in.
    void sign_in() { ASSERT_TRUE(write_session_token(keyring, "header.claims.signature", "")); }

    bool palette_shown() const { return !window_of(shell->pid(), PALETTE_TITLE).empty(); }
    // Compares the focused window's id with the palette id captured at start-up.
    bool palette_shown_and_focused() const { return palette_shown() && focused_window() == palette; }

    // The fixture's state holds one program home ("palette") shared by every run in a test, the
    // keyring, and the two child processes, which are reset explicitly in the destructor.
    e2e::ProgramHome home{"palette"};
    host::gtk::SecretStore keyring;
    std::unique_ptr<Child> notifier;
    std::unique_ptr<Child> shell;
    std::string palette;
    std::string main;
};

// Signed out, Alt+Space must show no palette; instead it must post exactly one notice and bring
// the unchanged main window to the focus.
TEST_F(PaletteProgramE2e, without_a_session_the_shortcut_brings_the_main_window_and_the_sign_in_notice) {
    start_notifier();
    start_shell();
    EXPECT_FALSE(palette_shown()) << "the palette is made hidden";

    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(eventually([&] { return !notifications().empty(); }, 10s)) << "no notification arrived";
    // An exact comparison of the whole list, so a second notification or any extra field would
    // fail the test.
    EXPECT_EQ(notifications(), (std::vector<json>{json{{"app_name", "Kestrova"},
                                                       {"summary", "Kestrova"},
                                                       {"body",
                                                        "Sign in to Kestrova first - quick capture uses your "
                                                        "workspace session."}}}));
    EXPECT_FALSE(palette_shown());
    EXPECT_EQ(window_of(shell->pid(), MAIN_TITLE), main);
    EXPECT_TRUE(eventually([&] { return focused_window() == main; }, 5s));
}

// The notification server keeps running across both runs, so its file collects the notices from
// the two of them.
TEST_F(PaletteProgramE2e, open_capture_from_a_page_posts_the_notice_without_a_session_and_shows_the_palette_with_one) {
    start_notifier();
    start_shell_calling("open_capture");
    ASSERT_TRUE(eventually([&] { return !notifications().empty(); }, 20s)) << "no notification arrived";
    EXPECT_EQ(notifications().at(0).value("summary", ""), "Kestrova");
    EXPECT_FALSE(palette_shown());
    EXPECT_EQ(window_of(shell->pid(), MAIN_TITLE), main);

    shell->stop();
    sign_in();
    start_shell_calling("open_capture");
    EXPECT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 20s)) << "focus on " << focused_window();
    // Still one, so the signed-in run posted no notice of its own.
    EXPECT_EQ(notifications().size(), 1u);
}

// On a press of the shortcut the palette shows with the keyboard focus; losing the focus hides it
// and saves its place, the shortcut then toggles it, and a new run reopens it at the saved place.
TEST_F(PaletteProgramE2e, the_shortcut_shows_the_focused_palette_which_hides_on_focus_loss_and_keeps_its_place) {
    sign_in();
    start_shell();
    EXPECT_FALSE(palette_shown()) << "the palette is made hidden";

    // A press shows it with the keyboard focus; the release changes nothing.
    ASSERT_TRUE(xdotool({"keydown", "alt+space"}));
    EXPECT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s)) << "focus on " << focused_window();
    ASSERT_TRUE(xdotool({"keyup", "alt+space"}));
    // Gives the program time to react to the release before the check.
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(palette_shown_and_focused());

    // Moved, then another window takes the focus: it hides and its place is saved.
    ASSERT_TRUE(xdotool({"windowmove", palette, "100", "80"}));
    // The move happens asynchronously, so the test waits until the window manager reports x = 100.
    ASSERT_TRUE(eventually([&] { return geometry(palette) && geometry(palette)->x == 100; }, 5s));
    ASSERT_TRUE(xdotool({"windowfocus", main}));
    ASSERT_TRUE(eventually([&] { return !palette_shown(); }, 5s)) << "the palette stayed after losing the focus";
    ASSERT_TRUE(eventually([&] { return saved() && saved()->palette_position; }, 5s));
    EXPECT_EQ(saved()->palette_position, (PalettePosition{100, 80}));
    // 660x460 is expected because the palette was moved but never resized.
    EXPECT_EQ(saved()->palette_size, (PaletteSize{660, 460}));

    // The shortcut toggles it: shown where it was left, then hidden.
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s));
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(eventually([&] { return !palette_shown(); }, 5s));

    // The next run shows it at the same place.
    shell->stop();
    // The same home, and so the same config.json, is used by the second run.
    start_shell();
    EXPECT_FALSE(palette_shown());
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s));
    const auto place = geometry(palette);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, 100);
    EXPECT_EQ(place->y, 80);
    EXPECT_EQ(place->width, 660);
    EXPECT_EQ(place->height, 460);
}

// ---- closing the main window -------------------------------------------------------------------

TEST_F(PaletteProgramE2e, without_keep_running_a_close_request_ends_the_program_whether_the_palette_shows_or_not) {
    struct Case {
        const char* name;
        bool palette_shown;
    };
    // The cases run in turn within one test, sharing the home. Each starts from the config left on
    // disk, which for the first case is the one written by the constructor.
    for (const Case& c : {Case{"hidden palette", false}, Case{"shown palette", true}}) {
        SCOPED_TRACE(c.name);
        // Position and size are cleared so that the expectation does not inherit the place saved
        // by the previous case.
        ShellConfig config = *saved();
        config.close_keeps_running = false;
        config.palette_position.reset();
        config.palette_size.reset();
        home.write_config(config);
        sign_in();
        start_shell();
        if (c.palette_shown) {
            ASSERT_TRUE(xdotool({"key", "alt+space"}));
            ASSERT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s));
            ASSERT_TRUE(xdotool({"windowmove", palette, "100", "80"}));
            ASSERT_TRUE(eventually([&] { return geometry(palette) && geometry(palette)->x == 100; }, 5s));
            // Hidden on the way out, it keeps its place as on any hide.
            config.palette_position = PalettePosition{100, 80};
            config.palette_size = PaletteSize{660, 460};
        }

        request_close();
        // Expects exit code 0 within 2 s; stop() covers the case where the program has not ended.
        EXPECT_EQ(shell->wait_for_exit(2s), 0) << "the program did not end by itself";
        shell->stop();
        const auto left = saved();
        ASSERT_TRUE(left) << "config.json does not read";
        // Both configs are serialised to file text, so every field is compared, not just the
        // palette's.
        EXPECT_EQ(*write_shell_config_file(*left), *write_shell_config_file(config));
    }
}

// The config written by the constructor leaves close_keeps_running at its default, under which a
// close request only hides the main window.
TEST_F(PaletteProgramE2e, with_keep_running_a_close_request_hides_the_window_and_the_shortcut_still_answers) {
    sign_in();
    start_shell();
    request_close();
    EXPECT_TRUE(eventually([&] { return window_of(shell->pid(), MAIN_TITLE).empty(); }, 5s))
        << "the main window still shows";
    // nullopt means the program was still running when the 2 s wait ended.
    EXPECT_EQ(shell->wait_for_exit(2s), std::nullopt) << "the program ended";

    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    EXPECT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s)) << "focus on " << focused_window();
}

TEST_F(PaletteProgramE2e, the_tray_comes_up_where_neither_the_runtime_nor_the_cache_folder_takes_its_icon) {
    // A file where each folder would be: no folder can be made under either, whoever asks.
    const fs::path blocker = home.root() / "not-a-folder";
    std::ofstream(blocker) << "x";
    // The icon then goes among the temporary files, here ones that go with the test.
    const fs::path temporary = home.root() / "tmp";
    fs::create_directory(temporary);
    // Both folders point beneath a regular file, so nothing can be created under either of them.
    start_shell(KESTROVA_PROGRAM, {"XDG_RUNTIME_DIR=" + (blocker / "run").string(),
                                   "XDG_CACHE_HOME=" + (blocker / "cache").string(), "TMPDIR=" + temporary.string()});
    // find() is polled because the tray menu is exported some time after the windows appear.
    ExportedMenu menu(shell->pid());
    ASSERT_TRUE(eventually([&] { return menu.find(); }, 10s)) << "the program exports no tray menu";
    EXPECT_EQ(menu.item_id(), "kestrova-tray");
    // The icon must land in a per-user folder under TMPDIR, named after the effective user id; for
    // uid 1000 that is "com.kestrova.desktop-1000".
    EXPECT_TRUE(
        fs::is_regular_file(temporary / ("com.kestrova.desktop-" + std::to_string(::geteuid())) / "kestrova-tray.png"));
}

TEST_F(PaletteProgramE2e, the_tray_menu_a_panel_reads_opens_captures_shows_settings_and_quits) {
    sign_in();
    start_shell();
    ExportedMenu menu(shell->pid());
    ASSERT_TRUE(eventually([&] { return menu.find(); }, 10s)) << "the program exports no tray menu";
    EXPECT_EQ(menu.item_id(), "kestrova-tray");

    json shown = menu.entries();
    for (auto& entry : shown) {
        // Ids are assigned by the program, so only the labels, types, flags and shortcuts are
        // compared, in menu order.
        entry.erase("id");
    }
    const json standard = {{"type", "standard"}, {"enabled", true}, {"shortcut", nullptr}};
    auto item = [&](const char* label) {
        json entry = standard;
        entry["label"] = label;
        return entry;
    };
    json capture = item("Quick Capture");
    // The entry advertises the same Alt+Space combination that the tests press with xdotool.
    capture["shortcut"] = json::array({json::array({"Alt", "space"})});
    json separator = {{"type", "separator"}, {"enabled", true}, {"shortcut", nullptr}, {"label", ""}};
    EXPECT_EQ(shown, json::array({item("Open Kestrova"), capture, separator, item("Settings\u2026"), separator,
                                  item("Quit Kestrova")}));

    // Two clicks on Quick Capture show and then hide the palette, just as the shortcut does.
    ASSERT_TRUE(menu.click("Quick Capture"));
    ASSERT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s));
    ASSERT_TRUE(menu.click("Quick Capture"));
    ASSERT_TRUE(eventually([&] { return !palette_shown(); }, 5s));

    ASSERT_TRUE(menu.click("Quick Capture"));
    ASSERT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s));
    // Both Settings and Open Kestrova focus the main window and hide the palette.
    ASSERT_TRUE(menu.click("Settings\u2026"));
    EXPECT_TRUE(eventually([&] { return focused_window() == main && !palette_shown(); }, 5s));

    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(eventually([&] { return palette_shown_and_focused(); }, 5s));
    ASSERT_TRUE(menu.click("Open Kestrova"));
    EXPECT_TRUE(eventually([&] { return focused_window() == main && !palette_shown(); }, 5s));

    // Quit must end the program with code 0; click() has already flushed the event before any
    // reply could be lost.
    ASSERT_TRUE(menu.click("Quit Kestrova"));
    EXPECT_EQ(shell->wait_for_exit(10s), 0);
}

}  // namespace
}  // namespace kestrova
