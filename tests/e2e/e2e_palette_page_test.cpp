// The palette page in the real program against the test workspace: opened with the shortcut,
// typed into and clicked with real key presses and pointer events (xdotool), pasted into from
// another program's clipboard and dropped onto from another program's window. What the page
// shows is read through the probe; what it sent, from the workspace's request log and records.

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/secret_store.h"
#include "src/core/config.h"
#include "src/core/token_store.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/page_reach.h"

namespace kestrova {
namespace {

using e2e::eventually;
using e2e::MAIN_TITLE;
using e2e::PALETTE_TITLE;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::chrono::seconds PAGE_WAIT{20};
const std::string NO_INBOX_MESSAGE =
    "This workspace has no inbox yet (it needs Kestrova 1.3.085 or newer). Pick a board instead.";

// A page expression that gives true once the palette page is up and listening: its search
// field is there, and a command sent after it asked for its events has been answered (the host
// takes a page's messages in order).
const std::string PALETTE_READY =
    "(async () => document.querySelector('input[aria-label=\"Search or add a task\"]') !== null && "
    "(await window.__KESTROVA_IPC__.invoke('get_shell_config', {}), true))()";

// Page expressions the tests read.
const std::string ROW_VALUES = "Array.from(document.querySelectorAll('[role=option]')).map((r) => r.dataset.value)";
const std::string HIGHLIGHTED = "document.querySelector('[role=option][aria-selected=true]')?.dataset.value ?? null";
const std::string FOCUSED_FIELD = "document.activeElement?.getAttribute('aria-label') ?? null";
const std::string TITLE_VALUE = "document.querySelector('input[aria-label=\"Task title\"]').value";
const std::string BANNER = "document.querySelector('.banner > span:not(.icon)')?.textContent.trim() ?? null";
const std::string CHIP_NAMES =
    "Array.from(document.querySelectorAll('.chips .chip .name')).map((n) => n.textContent.trim())";

std::string text_of(const std::string& selector) {
    return "document.querySelector(" + json(selector).dump() + ")?.textContent.trim() ?? null";
}

std::string sha256_of(const std::string& bytes) {
    gchar* sum =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string text = sum;
    g_free(sum);
    return text;
}

class PalettePageE2e : public ::testing::Test {
protected:
    PalettePageE2e() {
        workspace = std::make_unique<e2e::TestWorkspace>(home.root() / "workspace", 0);
        (void)clear_session_token(keyring);
    }
    ~PalettePageE2e() override {
        peer.reset();
        program.reset();
        workspace.reset();
        (void)clear_session_token(keyring);
    }

    // Starts the workspace and the program signed in as `email`, with `config` for the rest of
    // its settings and `more_env` added to its environment; returns once the main window shows
    // and the palette page has loaded in its hidden window.
    void start_signed_in(const std::string& email, ShellConfig config = {},
                         const std::vector<std::string>& more_env = {}) {
        ASSERT_TRUE(workspace->start());
        config.workspace_url = workspace->url();
        home.write_config(config);
        token = workspace->sign_in(email);
        ASSERT_FALSE(token.empty());
        ASSERT_TRUE(write_session_token(keyring, token, ""));
        auto env = home.environment();
        env.insert(env.end(), more_env.begin(), more_env.end());
        program = std::make_unique<e2e::ProbeProgram>(std::vector<std::string>{KESTROVA_PAGE_PROBE}, env);
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(eventually([&] { return !e2e::window_of(program->pid(), MAIN_TITLE).empty(); }, 60s))
            << "the main window never showed";
        main = e2e::window_of(program->pid(), MAIN_TITLE);
        // The palette window is made at start-up too, though not always before the main one maps.
        ASSERT_TRUE(
            eventually([&] { return !(palette = e2e::any_window_of(program->pid(), PALETTE_TITLE)).empty(); }, 30s))
            << "no palette window was made at start-up";
        ASSERT_TRUE(eventually([&] { return page_loads() > 0; }, 60s)) << "the workspace page never loaded";
        ASSERT_EQ(wait_for("palette", PALETTE_READY, true), true);
    }

    int page_loads() const {
        return workspace->count([](const json& e) { return e.value("path", "") == "/app.js"; });
    }

    json query(const std::string& view, const std::string& expression) {
        return program->query(*workspace, view, expression);
    }

    json wait_for(const std::string& view, const std::string& expression, const json& expected,
                  std::chrono::seconds limit = PAGE_WAIT) {
        return program->wait_for(*workspace, view, expression, expected, limit);
    }

    bool palette_shown() const { return !e2e::window_of(program->pid(), PALETTE_TITLE).empty(); }

    // The shortcut, then the palette shown and focused with the cursor in the search field.
    void open_palette() {
        key("alt+space");
        ASSERT_TRUE(eventually([&] { return palette_shown() && e2e::focused_window() == palette; }, 10s))
            << "focus on " << e2e::focused_window();
        ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Search or add a task"), "Search or add a task");
    }

    // Tab opens the capture form with the cursor in the title.
    void open_capture_form() {
        key("Tab");
        ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Task title"), "Task title");
    }

    static void type(const std::string& text) { ASSERT_TRUE(e2e::xdotool({"type", "--delay", "20", text})); }
    static void key(const std::string& keys) { ASSERT_TRUE(e2e::xdotool({"key", "--clearmodifiers", keys})); }

    // A press and release of the first button on the middle of the palette's element that
    // `selector` finds.
    void click(const std::string& selector) {
        const json box =
            query("palette", "(() => { const r = document.querySelector(" + json(selector).dump() +
                                 ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
        ASSERT_TRUE(box.is_array() && box.size() == 2) << selector << ": " << box.dump();
        const auto place = e2e::geometry(palette);
        ASSERT_TRUE(place);
        const int x = place->x + static_cast<int>(box[0].get<double>());
        const int y = place->y + static_cast<int>(box[1].get<double>());
        ASSERT_TRUE(e2e::xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    }

    // Another program's clipboard, pasted with Ctrl+V.
    void paste(const std::vector<std::string>& offer) {
        std::vector<std::string> args{KESTROVA_DESKTOP_PEER};
        args.insert(args.end(), offer.begin(), offer.end());
        peer = e2e::start_announcing(args, "ready");
        ASSERT_TRUE(peer) << "the clipboard owner did not start";
        key("ctrl+v");
    }

    // Drags `path` from another program's window over the middle of the palette with the
    // pointer, as from a file manager, and drops it there or, when `drop` is false, takes it
    // back and lets go over the window it came from. Each release waits until the drag source
    // knows whether the window under the pointer takes the drop; before that it would cancel.
    void drag_file(const fs::path& path, bool drop) {
        const fs::path status = home.root() / "drag-status";
        fs::remove(status);
        peer =
            e2e::start_announcing({KESTROVA_DESKTOP_PEER, "drag", path.string(), "8", "8", status.string()}, "ready");
        ASSERT_TRUE(peer) << "the drag source did not start";
        const auto drag_status = [&] {
            std::ifstream in(status);
            std::string text;
            std::getline(in, text);
            return text;
        };
        const auto place = e2e::geometry(palette);
        ASSERT_TRUE(place);
        const int x = place->x + place->width / 2;
        const int y = place->y + place->height / 2;
        // The press turns into a drag once the pointer moves; then it comes over the palette.
        ASSERT_TRUE(e2e::xdotool({"mousemove", "40", "40", "mousedown", "1", "mousemove", "60", "60"}));
        ASSERT_TRUE(eventually([&] { return drag_status() == "none"; }, 10s)) << "no drag began";
        // The palette answers once WebKit has the drag's data; the pointer keeps moving meanwhile.
        int step = 0;
        ASSERT_TRUE(eventually(
            [&] {
                ++step;
                (void)e2e::xdotool({"mousemove", std::to_string(x + step % 2), std::to_string(y)});
                return drag_status() == "accepted";
            },
            10s))
            << "the palette never took the drag";
        if (!drop) {
            ASSERT_TRUE(eventually(
                [&] {
                    ++step;
                    (void)e2e::xdotool({"mousemove", std::to_string(40 + step % 2), "40"});
                    return drag_status() == "none";
                },
                10s))
                << "the drag stayed on the palette";
        }
        ASSERT_TRUE(e2e::xdotool({"mouseup", "1"}));
        ASSERT_TRUE(eventually([&] { return drag_status() == "ended"; }, 10s)) << "the drag never ended";
        peer.reset();
    }

    // The logged requests of `method` to `path` (a prefix when it ends in '*').
    std::vector<json> logged(const std::string& method, const std::string& path) const {
        std::vector<json> found;
        const bool prefix = !path.empty() && path.back() == '*';
        const std::string stem = prefix ? path.substr(0, path.size() - 1) : path;
        for (const auto& entry : workspace->requests()) {
            const std::string at = entry.value("path", "");
            if (entry.value("method", "") == method && (prefix ? at.rfind(stem, 0) == 0 : at == stem)) {
                found.push_back(entry);
            }
        }
        return found;
    }

    // The JSON object sent in the one logged request of `method` to `path`, which answered
    // `status`; an empty object, with a failure, when there is not exactly one.
    json sent_once(const std::string& method, const std::string& path, int status) const {
        const auto found = logged(method, path);
        if (found.size() != 1) {
            ADD_FAILURE() << found.size() << " requests " << method << " " << path;
            return json::object();
        }
        EXPECT_EQ(found[0].value("status", 0), status) << method << " " << path;
        json body = json::parse(found[0].value("body", ""), nullptr, false);
        return body.is_object() ? body : json::object();
    }

    e2e::ProgramHome home{"palette-page"};
    host::gtk::SecretStore keyring;
    std::unique_ptr<e2e::TestWorkspace> workspace;
    std::unique_ptr<e2e::ProbeProgram> program;
    std::unique_ptr<e2e::Child> peer;
    std::string token;
    std::string main;
    std::string palette;
};

TEST_F(PalettePageE2e, a_typed_query_finds_the_seeded_card_and_enter_opens_it_in_the_main_window) {
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test"));
    // The workspace page has taken the session (the shell hands it over and reloads it).
    ASSERT_EQ(wait_for("site", "document.getElementById('who')?.textContent ?? null", "Demo User", 60s), "Demo User");
    const int loads = page_loads();
    ASSERT_NO_FATAL_FAILURE(open_palette());
    type("Welcome");
    EXPECT_EQ(wait_for("palette", ROW_VALUES, json::array({"create", "card:crdwelcome00001"})),
              json::array({"create", "card:crdwelcome00001"}));
    EXPECT_EQ(query("palette", HIGHLIGHTED), "create");
    const auto searches = logged("GET", "/v1/search");
    ASSERT_FALSE(searches.empty());
    EXPECT_NE(searches.back().value("query", "").find("q=Welcome"), std::string::npos) << searches.back().dump();

    key("Down");
    EXPECT_EQ(wait_for("palette", HIGHLIGHTED, "card:crdwelcome00001"), "card:crdwelcome00001");
    key("Return");
    EXPECT_TRUE(eventually([&] { return !palette_shown() && e2e::focused_window() == main; }, 10s))
        << "focus on " << e2e::focused_window();
    EXPECT_EQ(wait_for("site", "location.pathname + location.search", "/board/brdlaunch000001?cards=crdwelcome00001"),
              "/board/brdlaunch000001?cards=crdwelcome00001");
    // The page took the route in place.
    EXPECT_EQ(page_loads(), loads);
    // The palette starts over, and the opened card is the first recent item.
    EXPECT_EQ(query("palette", "document.querySelector('input[aria-label=\"Search or add a task\"]').value"), "");
    ASSERT_TRUE(eventually([&] { return home.saved() && !home.saved()->recent_items.empty(); }, 10s));
    EXPECT_EQ(home.saved()->recent_items.front().id, "crdwelcome00001");
}

// The web view zooms its pages by the text scale; the palette grows with it, so the page keeps
// the room it is laid out for, and a place saved smaller is held at the page's minimum.
TEST_F(PalettePageE2e, at_twice_the_text_size_the_palette_keeps_its_size_in_page_pixels) {
    const std::string page_size = "[innerWidth, innerHeight]";
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test", {}, {"GDK_DPI_SCALE=2"}));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    EXPECT_EQ(query("palette", page_size), json::array({660, 460}));
    const auto place = e2e::geometry(palette);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->width, 1320);
    EXPECT_EQ(place->height, 920);
    program.reset();
    workspace.reset();

    workspace = std::make_unique<e2e::TestWorkspace>(home.root() / "workspace-small", 0);
    ShellConfig small;
    small.palette_size = PaletteSize{300, 200};
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test", small, {"GDK_DPI_SCALE=2"}));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    EXPECT_EQ(query("palette", page_size), json::array({520, 320}));
}

// At its smallest the palette gives its page 520 by 320 of the page's pixels at any text size:
// the search, the capture form and its board picker fit there or scroll.
TEST_F(PalettePageE2e, at_twice_the_text_size_the_smallest_palette_scrolls_to_every_part_of_its_page) {
    ShellConfig small;
    small.palette_size = PaletteSize{300, 200};
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test", small, {"GDK_DPI_SCALE=2"}));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    ASSERT_EQ(query("palette", "[innerWidth, innerHeight]"), json::array({520, 320}));
    const auto expect_reachable = [&](const std::string& state) {
        json cut;
        (void)eventually([&] { return (cut = query("palette", e2e::UNREACHABLE_ELEMENTS)) == json::array(); }, 3s);
        EXPECT_EQ(cut, json::array()) << state;
    };
    expect_reachable("search");
    ASSERT_NO_FATAL_FAILURE(open_capture_form());
    expect_reachable("capture form");
    key("Tab");
    ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Search boards…"), "Search boards…");
    expect_reachable("board picker");
}

// In the capture form the focus moves between the title, the details, the pickers and the
// buttons: the field that has it shows the ring the other controls show.
TEST_F(PalettePageE2e, the_capture_forms_title_and_details_show_the_focus_ring_while_they_have_the_focus) {
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test"));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    ASSERT_NO_FATAL_FAILURE(open_capture_form());
    const std::string looks =
        "['Task title', 'Details'].map((label) => { const s = getComputedStyle(document.querySelector("
        "`[aria-label=\"${label}\"]`)); return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.boxShadow, "
        "s.borderColor].join(' '); })";
    const json ring = query("palette",
                            "(() => { const probe = document.createElement('i'); probe.style.color = 'var(--ring)'; "
                            "document.body.append(probe); const colour = getComputedStyle(probe).color; "
                            "probe.remove(); return colour; })()");
    ASSERT_TRUE(ring.is_string()) << ring.dump();

    const json in_title = query("palette", looks);
    ASSERT_NO_FATAL_FAILURE(click("textarea[aria-label=Details]"));
    ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Details"), "Details");
    const json in_details = query("palette", looks);
    ASSERT_TRUE(in_title.is_array() && in_title.size() == 2 && in_details.is_array() && in_details.size() == 2)
        << in_title.dump() << " " << in_details.dump();
    const auto ringed = [&](const json& look) {
        return look.get<std::string>().find(ring.get<std::string>()) != std::string::npos;
    };
    EXPECT_TRUE(ringed(in_title[0])) << "focused title: " << in_title[0];
    EXPECT_FALSE(ringed(in_details[0])) << "title: " << in_details[0];
    EXPECT_TRUE(ringed(in_details[1])) << "focused details: " << in_details[1];
    EXPECT_FALSE(ringed(in_title[1])) << "details: " << in_title[1];
}

TEST_F(PalettePageE2e, an_item_starred_from_the_actions_menu_is_under_starred_when_the_palette_comes_back) {
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test"));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    type("Plan the launch");
    ASSERT_EQ(wait_for("palette", ROW_VALUES, json::array({"create", "card:crdlaunch000001"})),
              json::array({"create", "card:crdlaunch000001"}));
    key("Down");
    ASSERT_EQ(wait_for("palette", HIGHLIGHTED, "card:crdlaunch000001"), "card:crdlaunch000001");

    // Ctrl+K opens the row's actions with the first one focused; the second stars it.
    key("ctrl+k");
    ASSERT_EQ(wait_for("palette", text_of("[role=menuitem]:focus span"), "Open"), "Open");
    key("Down");
    ASSERT_EQ(wait_for("palette", text_of("[role=menuitem]:focus span"), "Star"), "Star");
    key("Return");
    ASSERT_TRUE(eventually([&] { return home.saved() && home.saved()->starred_items.size() == 1; }, 10s));
    EXPECT_EQ(home.saved()->starred_items.front().id, "crdlaunch000001");
    EXPECT_EQ(home.saved()->starred_items.front().title, "Plan the launch party");
    EXPECT_EQ(wait_for("palette", "document.querySelector('[role=menu]') === null", true), true);

    // Escape clears the query, then hides the palette; the shortcut brings it back.
    key("Escape");
    ASSERT_EQ(wait_for("palette", ROW_VALUES, json::array({"card:crdlaunch000001"})),
              json::array({"card:crdlaunch000001"}));
    key("Escape");
    ASSERT_TRUE(eventually([&] { return !palette_shown(); }, 10s));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    const std::string starred =
        "Array.from(document.querySelectorAll('[role=group][aria-label=Starred] [role=option]')).map((r) => "
        "[r.dataset.value, r.querySelector('.title').textContent, "
        "r.querySelector('.star-toggle').getAttribute('aria-label')])";
    EXPECT_EQ(wait_for("palette", starred,
                       json::array({json::array({"card:crdlaunch000001", "Plan the launch party", "Unstar"})})),
              json::array({json::array({"card:crdlaunch000001", "Plan the launch party", "Unstar"})}));
}

TEST_F(PalettePageE2e, a_pasted_link_goes_to_the_inbox_with_its_scheme_in_lower_case) {
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test"));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    ASSERT_NO_FATAL_FAILURE(open_capture_form());
    type("Read the article");
    ASSERT_NO_FATAL_FAILURE(paste({"text", "HTTPS://Example.com/Some/Path?q=1"}));
    ASSERT_EQ(wait_for("palette", CHIP_NAMES, json::array({"example.com"})), json::array({"example.com"}));
    EXPECT_EQ(query("palette", TITLE_VALUE), "Read the article");

    key("Return");
    ASSERT_EQ(wait_for("palette", BANNER, "Added to your inbox"), "Added to your inbox");
    const json body = sent_once("POST", "/v1/inbox/capture", 200);
    EXPECT_EQ(body.value("title", ""), "Read the article") << body.dump();
    ASSERT_TRUE(body.contains("links") && body["links"].size() == 1) << body.dump();
    EXPECT_EQ(body["links"][0].value("url", ""), "https://Example.com/Some/Path?q=1") << body.dump();
    // The chips went with the capture.
    EXPECT_EQ(query("palette", CHIP_NAMES), json::array());
}

TEST_F(PalettePageE2e, a_board_capture_carries_the_list_a_pasted_image_a_dropped_file_and_a_mended_link) {
    ASSERT_NO_FATAL_FAILURE(start_signed_in("demo@kestrova.test"));
    const fs::path dropped = home.root() / "notes.txt";
    const std::string dropped_bytes = "Notes to go with the photos.\n";
    std::ofstream(dropped) << dropped_bytes;

    ASSERT_NO_FATAL_FAILURE(open_palette());
    ASSERT_NO_FATAL_FAILURE(open_capture_form());
    type("Launch photos");

    // Tab turns to a board: its picker opens, filtered by typing, picked with Enter.
    key("Tab");
    ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Search boards…"), "Search boards…");
    type("Launch");
    ASSERT_EQ(
        wait_for("palette",
                 "Array.from(document.querySelectorAll('#picker-board-list [data-key]')).map((e) => e.dataset.key)",
                 json::array({"brdlaunch000001"})),
        json::array({"brdlaunch000001"}));
    key("Return");
    ASSERT_EQ(wait_for("palette", text_of("button[aria-label=List] .name"), "To do"), "To do");

    // The list picker with the pointer.
    ASSERT_NO_FATAL_FAILURE(click("button[aria-label=List]"));
    ASSERT_EQ(wait_for("palette", "document.querySelector('[data-key=lstlaunchdoing1]') !== null", true), true);
    ASSERT_NO_FATAL_FAILURE(click("[data-key=lstlaunchdoing1]"));
    ASSERT_EQ(wait_for("palette", text_of("button[aria-label=List] .name"), "Doing"), "Doing");

    // Back in the title: a link whose text holds "]" and whose target holds ")", an image.
    ASSERT_NO_FATAL_FAILURE(click("input[aria-label='Task title']"));
    ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Task title"), "Task title");
    ASSERT_NO_FATAL_FAILURE(paste({"text", "HTTPS://example.com/a](javascript:alert(1))"}));
    ASSERT_EQ(wait_for("palette", CHIP_NAMES, json::array({"example.com"})), json::array({"example.com"}));

    // Files dragged in from another program: one only passes over the palette, one is dropped.
    const fs::path passing = home.root() / "passing.txt";
    std::ofstream(passing) << "only passing by\n";
    ASSERT_NO_FATAL_FAILURE(drag_file(passing, false));
    ASSERT_NO_FATAL_FAILURE(drag_file(dropped, true));
    EXPECT_EQ(wait_for("palette", CHIP_NAMES, json::array({"example.com", "notes.txt"})),
              json::array({"example.com", "notes.txt"}));
    EXPECT_TRUE(palette_shown()) << "the palette went away during the drag";
    // The page itself takes nothing from the drop: no address in the text fields.
    EXPECT_EQ(query("palette", "document.querySelector('textarea[aria-label=Details]').value"), "");
    EXPECT_EQ(query("palette", FOCUSED_FIELD), "Task title");
    // An image from another program's clipboard.
    ASSERT_NO_FATAL_FAILURE(paste({"image", "40", "30"}));
    EXPECT_EQ(wait_for("palette", CHIP_NAMES, json::array({"example.com", "notes.txt", "pasted-image.png"})),
              json::array({"example.com", "notes.txt", "pasted-image.png"}));
    EXPECT_EQ(query("palette", "document.querySelectorAll('.chips img.thumb').length"), 1);

    EXPECT_EQ(query("palette", TITLE_VALUE), "Launch photos");

    ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Task title"), "Task title");
    key("Return");
    ASSERT_EQ(wait_for("palette", BANNER, "Task created"), "Task created");

    const json card = sent_once("POST", "/api/collections/cards/records", 200);
    EXPECT_EQ(card.value("title", ""), "Launch photos");
    EXPECT_EQ(card.value("board", ""), "brdlaunch000001");
    EXPECT_EQ(card.value("list", ""), "lstlaunchdoing1");
    EXPECT_EQ(card.value("description", ""),
              "- [https://example.com/a\\](javascript:alert(1))](https://example.com/a]%28javascript:alert%281%29%29)");

    // Both files uploaded, each as one "file" part; the image also became the cover.
    ASSERT_TRUE(eventually([&] { return logged("PATCH", "/v1/cards/*").size() == 1; }, PAGE_WAIT));
    const auto uploads = logged("POST", "/v1/files/");
    ASSERT_EQ(uploads.size(), 2u);
    json image_part;
    json file_part;
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.value("status", 0), 200);
        ASSERT_EQ(upload["parts"].size(), 1u) << upload.dump();
        const json part = upload["parts"][0];
        EXPECT_EQ(part.value("name", ""), "file");
        (part.value("content_type", "") == "image/png" ? image_part : file_part) = part;
    }
    ASSERT_TRUE(image_part.is_object()) << uploads[0].dump() << uploads[1].dump();
    ASSERT_TRUE(file_part.is_object()) << uploads[0].dump() << uploads[1].dump();
    EXPECT_EQ(file_part.value("filename", ""), "notes.txt");
    EXPECT_EQ(file_part.value("content_type", ""), "text/plain");
    EXPECT_EQ(file_part.value("sha256", ""), sha256_of(dropped_bytes));
    EXPECT_EQ(file_part.value("size", 0), static_cast<int>(dropped_bytes.size()));
    EXPECT_EQ(image_part.value("filename", "").substr(image_part.value("filename", "").size() - 4), ".png")
        << image_part.dump();

    const auto covers = logged("POST", "/v1/cards/*");
    ASSERT_EQ(covers.size(), 1u);
    const std::string card_path = covers[0].value("path", "");
    ASSERT_EQ(card_path.substr(card_path.size() - 12), "/cover-image");
    EXPECT_EQ(covers[0].value("status", 0), 200);
    ASSERT_EQ(covers[0]["parts"].size(), 1u);
    EXPECT_EQ(covers[0]["parts"][0].value("sha256", ""), image_part.value("sha256", ""));

    const json stored =
        workspace->call("GET", card_path.substr(0, card_path.size() - 12), std::nullopt, "Bearer " + token);
    ASSERT_TRUE(stored.contains("card")) << stored.dump();
    EXPECT_EQ(stored["card"]["files"].size(), 2u) << stored.dump();
    EXPECT_FALSE(stored["card"].value("cover", "").empty()) << stored.dump();
    EXPECT_EQ(query("palette", CHIP_NAMES), json::array());
}

TEST_F(PalettePageE2e, a_user_without_an_inbox_gets_the_message_and_the_board_picker) {
    ASSERT_NO_FATAL_FAILURE(start_signed_in("other@kestrova.test"));
    ASSERT_NO_FATAL_FAILURE(open_palette());
    type("Idea without an inbox");
    ASSERT_EQ(wait_for("palette", HIGHLIGHTED, "create"), "create");
    key("Return");

    EXPECT_EQ(wait_for("palette", text_of("[role=alert]"), NO_INBOX_MESSAGE), NO_INBOX_MESSAGE);
    EXPECT_EQ(query("palette", TITLE_VALUE), "Idea without an inbox");
    EXPECT_EQ(query("palette", "document.querySelector('button[aria-label=Board]').getAttribute('aria-expanded')"),
              "true");
    (void)sent_once("POST", "/v1/inbox/capture", 404);

    // The one board of this user is picked and the task lands there.
    ASSERT_EQ(wait_for("palette", FOCUSED_FIELD, "Search boards…"), "Search boards…");
    key("Return");
    ASSERT_EQ(wait_for("palette", text_of("button[aria-label=List] .name"), "Secret"), "Secret");
    key("ctrl+Return");
    ASSERT_EQ(wait_for("palette", BANNER, "Task created"), "Task created");
    EXPECT_EQ(sent_once("POST", "/api/collections/cards/records", 200).value("board", ""), "brdprivate00001");
}

}  // namespace
}  // namespace kestrova
