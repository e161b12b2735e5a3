// One round of the whole-process benchmark: starts a program and measures it from outside.
//   whole_process_probe --workspace URL [--loads N] [--settle SECONDS] [--shortcut KEYS]
//                       [--before-shortcut SHELL-COMMAND] [--input LINE] [--type TEXT]
//                       -- PROGRAM [ARGUMENT...]
// Prints one line of name=value pairs:
//   mapped_ms    start → the first top-level window of the program mapped (an X MapNotify
//                for a window whose _NET_WM_PID is the program);
//   loaded_ms    start → the load event of the workspace page, as the page itself stamped it
//                (the benchmark's copy of the page asks for /__bench/loaded?at=<epoch ms> on
//                load, and the workspace's request log holds that request); with --loads N,
//                the N-th such load;
//   pss_tree_mib PSS of the program and every process below it, --settle seconds (default 5)
//                after the load; pss_own_mib the program's own; threads its thread count;
//   other_webkit WebKit processes outside the tree at that moment: they share library pages
//                with the tree, and each one lowers its PSS;
//   palette_ms   with --shortcut (as "alt+space"): the key press sent through XTest → a new
//                top-level window of the program mapped, holding the input focus, and its
//                page saying that it has the focus with a text field as its active element
//                (the page's marks, bench/whole_process/palette_marks.js, ask for
//                /__bench/focused?at=<epoch ms>); "none" when no window appears within
//                PALETTE_WAIT, "unfocused" when one appears but the focus does not reach its
//                field within PALETTE_WAIT. Before the key press: --before-shortcut runs a
//                command (sh -c) to its end, after the memory is measured; --input writes a
//                line to the program's standard input (the marks, for a program that reads
//                scripts there); then the probe waits for the marks' /__bench/armed.
//   palette_again_ms  the same once the shortcut hid the window again and HIDDEN_PAUSE passed;
//   results_ms   with --type: TEXT typed through XTest into the palette shown again → the
//                frame with the expected row drawn, less the debounce, as the marks measured
//                it (/__bench/results?ms=); searched_ms from the search's start
//                (/__bench/searched?ms=).
// Then it ends the program (SIGTERM, SIGKILL after a grace period) and whatever it started.
// Exit status 1 when the program did not map a window or load the page in time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http/client.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto START_WAIT = 60s;
constexpr auto PALETTE_WAIT = 3s;
constexpr auto ARMED_WAIT = 10s;
constexpr auto RESULTS_WAIT = 10s;
constexpr auto HIDDEN_PAUSE = 500ms;
constexpr auto STOP_GRACE = 5s;
constexpr auto LOG_POLL = 20ms;
constexpr const char* LOAD_MARKER_PATH = "/__bench/loaded";
constexpr const char* ARMED_MARKER_PATH = "/__bench/armed";
constexpr const char* FOCUSED_MARKER_PATH = "/__bench/focused";
constexpr const char* RESULTS_MARKER_PATH = "/__bench/results";
constexpr const char* SEARCHED_MARKER_PATH = "/__bench/searched";

// Wall-clock milliseconds: the page stamps its load with the same clock.
double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Options {
    std::string workspace;
    int loads = 1;
    double settle_seconds = 5;
    std::string shortcut;
    std::string before_shortcut;
    std::string input;
    std::string type;
    std::vector<std::string> command;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--workspace") {
            options.workspace = value;
        } else if (arg == "--loads") {
            options.loads = std::atoi(value.c_str());
        } else if (arg == "--settle") {
            options.settle_seconds = std::atof(value.c_str());
        } else if (arg == "--shortcut") {
            options.shortcut = value;
        } else if (arg == "--before-shortcut") {
            options.before_shortcut = value;
        } else if (arg == "--input") {
            options.input = value;
        } else if (arg == "--type") {
            options.type = value;
        } else {
            return std::nullopt;
        }
    }
    for (; i < argc; ++i) options.command.emplace_back(argv[i]);
    if (options.workspace.empty() || options.command.empty() || options.loads < 1) return std::nullopt;
    return options;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Top-level windows as the X server reports them, with the process each belongs to.
class WindowWatch {
public:
    explicit WindowWatch(Display* display) : m_display(display) {
        m_pid_atom = XInternAtom(display, "_NET_WM_PID", False);
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
    }

    // Waits until a window of `pid` not in `known` is mapped; its id, or nothing at the deadline.
    std::optional<Window> wait_for_map(pid_t pid, const std::set<Window>& known, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != MapNotify || event.xmap.override_redirect) continue;
                const Window window = event.xmap.window;
                if (!known.contains(window) && pid_of(window) == pid) return window;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        return std::nullopt;
    }

    // Waits until `window` is unmapped; whether it was by the deadline.
    bool wait_for_unmap(Window window, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == UnmapNotify && event.xunmap.window == window) return true;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        return false;
    }

    // Whether the input focus is on `window` or inside it.
    bool has_focus(Window window) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        while (focus != None && focus != PointerRoot) {
            if (focus == window) return true;
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, focus, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == root) return false;
            focus = parent;
        }
        return false;
    }

private:
    pid_t pid_of(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(m_display, window, m_pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            if (format == 32 && items == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return pid;
    }

    Display* m_display;
    Atom m_pid_atom;
};

// Runs `command` with sh to its end; whether it succeeded.
bool run_shell_command(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sends a shortcut such as "alt+space" or "ctrl+shift+k" as key presses and releases.
bool send_shortcut(Display* display, const std::string& shortcut) {
    static const std::map<std::string, std::string> MODIFIERS = {{"alt", "Alt_L"},         {"ctrl", "Control_L"},
                                                                 {"control", "Control_L"}, {"shift", "Shift_L"},
                                                                 {"super", "Super_L"},     {"meta", "Meta_L"}};
    std::vector<KeyCode> keys;
    std::stringstream parts(shortcut);
    for (std::string part; std::getline(parts, part, '+');) {
        const auto modifier = MODIFIERS.find(part);
        const std::string name = modifier != MODIFIERS.end() ? modifier->second : part;
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) return false;
        keys.push_back(code);
    }
    for (const KeyCode code : keys) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XFlush(display);
    return true;
}

// Types lower-case letters, digits and spaces, one press and release each, at once.
bool type_text(Display* display, const std::string& text) {
    for (const char c : text) {
        const std::string name = c == ' ' ? "space" : std::string(1, c);
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) return false;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFlush(display);
    return true;
}

// The number a page put into the n-th request for `path` the workspace logged ("at=" or
// "ms=" and the number), once it is there.
std::optional<double> logged_mark(const kestrova::http::Client& http, const std::string& workspace, const char* path,
                                  int n = 1) {
    kestrova::http::Request request;
    request.url = workspace + "/__control/log";
    auto response = http.send(request);
    if (!response || !response->is_success()) return std::nullopt;
    auto log = response->json();
    if (!log) return std::nullopt;
    int seen = 0;
    for (const auto& entry : log->value("requests", nlohmann::json::array())) {
        if (entry.value("path", "") != path) continue;
        if (++seen < n) continue;
        const std::string query = entry.value("query", "");
        const auto equals = query.find('=');
        if (equals == std::string::npos) return std::nullopt;
        return std::atof(query.c_str() + equals + 1);
    }
    return std::nullopt;
}

// Polls the workspace's log for a mark until the deadline.
std::optional<double> wait_for_mark(const kestrova::http::Client& http, const std::string& workspace, const char* path,
                                    Clock::time_point deadline, int n = 1) {
    std::optional<double> mark;
    while (!(mark = logged_mark(http, workspace, path, n)) && Clock::now() < deadline) {
        std::this_thread::sleep_for(LOG_POLL);
    }
    return mark;
}

void clear_log(const kestrova::http::Client& http, const std::string& workspace) {
    kestrova::http::Request request;
    request.method = "DELETE";
    request.url = workspace + "/__control/log";
    (void)http.send(request);
}

struct ProcessInfo {
    pid_t parent = 0;
    std::string name;
};

std::map<pid_t, ProcessInfo> processes() {
    std::map<pid_t, ProcessInfo> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name is in parentheses and may hold spaces: the fields follow the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        const auto open = line.find('(');
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        ProcessInfo info;
        fields >> state >> info.parent;
        info.name = line.substr(open + 1, close - open - 1);
        all[std::stoi(name)] = info;
    }
    return all;
}

// The process and every process below it.
std::vector<pid_t> process_tree(pid_t root, const std::map<pid_t, ProcessInfo>& all) {
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, info] : all) {
            if (info.parent == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

// A field of /proc/PID/FILE such as "Pss:" or "Threads:", as its first number.
long proc_field(pid_t pid, const char* file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    }
    return 0;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

void stop(pid_t pid) {
    const auto tree = process_tree(pid, processes());
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + STOP_GRACE;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Helpers the program started end with it; any left over would skew the next round.
    for (std::size_t i = 1; i < tree.size(); ++i) ::kill(tree[i], SIGKILL);
}

std::string figure(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

struct PaletteFigures {
    std::string first = "none";
    std::string again = "none";
    std::string results = "none";
    std::string searched = "none";
};

// Presses the shortcut and waits until a window of the program other than the main one is
// mapped, has the input focus, and its page marks the `nth` time its field took the focus:
// the milliseconds that took, "none" or "unfocused"; and the window.
std::pair<std::string, std::optional<Window>> show_palette(Display* display, WindowWatch& watch,
                                                           const kestrova::http::Client& http, const Options& options,
                                                           pid_t pid, Window main_window, int nth) {
    const double pressed = epoch_ms();
    if (!send_shortcut(display, options.shortcut)) {
        std::fprintf(stderr, "whole_process_probe: unknown keys in %s\n", options.shortcut.c_str());
        return {"none", std::nullopt};
    }
    const auto shown = watch.wait_for_map(pid, {main_window}, Clock::now() + PALETTE_WAIT);
    if (!shown) return {"none", std::nullopt};
    const auto deadline = Clock::now() + PALETTE_WAIT;
    while (!watch.has_focus(*shown) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (!watch.has_focus(*shown)) return {"unfocused", shown};
    const double window_focused = epoch_ms();
    const auto field_focused = wait_for_mark(http, options.workspace, FOCUSED_MARKER_PATH, deadline, nth);
    if (!field_focused) return {"unfocused", shown};
    return {figure(std::max(window_focused, *field_focused) - pressed), shown};
}

// The palette's first showing; then the shortcut again hides it and, after a pause, a third
// press shows it once more, the case a user meets all day; then the typed search.
PaletteFigures measure_palette(Display* display, WindowWatch& watch, const kestrova::http::Client& http,
                               const Options& options, pid_t pid, Window main_window) {
    PaletteFigures figures;
    auto [first, window] = show_palette(display, watch, http, options, pid, main_window, 1);
    figures.first = first;
    if (!window || first == "unfocused") return figures;
    send_shortcut(display, options.shortcut);
    if (!watch.wait_for_unmap(*window, Clock::now() + PALETTE_WAIT)) {
        std::fputs("whole_process_probe: the shortcut did not hide the palette\n", stderr);
        return figures;
    }
    std::this_thread::sleep_for(HIDDEN_PAUSE);
    auto [again, shown] = show_palette(display, watch, http, options, pid, main_window, 2);
    figures.again = again;
    if (!shown || again == "unfocused" || options.type.empty()) return figures;
    // After the shortcut hid a window, the first key pressed once it is back is lost (a bare
    // GTK + WebKit window too, at least under Xvfb without a window manager), so a Shift tap
    // goes first.
    send_shortcut(display, "shift");
    if (!type_text(display, options.type)) {
        std::fprintf(stderr, "whole_process_probe: cannot type %s\n", options.type.c_str());
        return figures;
    }
    const auto deadline = Clock::now() + RESULTS_WAIT;
    if (auto drawn = wait_for_mark(http, options.workspace, RESULTS_MARKER_PATH, deadline)) {
        figures.results = figure(*drawn);
    }
    if (auto searched = wait_for_mark(http, options.workspace, SEARCHED_MARKER_PATH, deadline)) {
        figures.searched = figure(*searched);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::fputs(
            "usage: whole_process_probe --workspace URL [--loads N] [--settle SECONDS] [--shortcut KEYS] "
            "[--before-shortcut SHELL-COMMAND] [--input LINE] [--type TEXT] -- PROGRAM [ARGUMENT...]\n",
            stderr);
        return 2;
    }
    // A program that ended early must not end the probe through the pipe to it.
    ::signal(SIGPIPE, SIG_IGN);
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        std::fputs("whole_process_probe: no X display\n", stderr);
        return 2;
    }
    auto client = kestrova::http::Client::create();
    if (!client) {
        std::fprintf(stderr, "whole_process_probe: %s\n", client.error().c_str());
        return 2;
    }
    const auto http = std::move(client).value();
    clear_log(*http, options->workspace);
    WindowWatch watch(display.get());

    std::vector<char*> args;
    for (const auto& arg : options->command) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // With --input the program reads a pipe the probe writes to; it stays open until the end.
    int input_pipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options->input.empty()) {
        if (::pipe(input_pipe) != 0) {
            std::fputs("whole_process_probe: no pipe\n", stderr);
            return 2;
        }
        posix_spawn_file_actions_adddup2(&actions, input_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input_pipe[1]);
    }
    const double start = epoch_ms();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input_pipe[0] >= 0) ::close(input_pipe[0]);
    if (spawned != 0) {
        std::fprintf(stderr, "whole_process_probe: could not start %s\n", args[0]);
        return 2;
    }

    const auto deadline = Clock::now() + START_WAIT;
    const auto main_window = watch.wait_for_map(pid, {}, deadline);
    const double mapped = epoch_ms();
    if (!main_window) {
        std::fputs("whole_process_probe: no window was mapped\n", stderr);
        stop(pid);
        return 1;
    }
    const auto loaded = wait_for_mark(*http, options->workspace, LOAD_MARKER_PATH, deadline, options->loads);
    if (!loaded) {
        std::fputs("whole_process_probe: the workspace page did not load\n", stderr);
        stop(pid);
        return 1;
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(options->settle_seconds));
    const auto all = processes();
    const auto tree = process_tree(pid, all);
    long tree_kib = 0;
    for (const pid_t member : tree) tree_kib += proc_field(member, "smaps_rollup", "Pss:");
    int other_webkit = 0;
    for (const auto& [other, info] : all) {
        if (info.name.starts_with("WebKit") && std::find(tree.begin(), tree.end(), other) == tree.end()) ++other_webkit;
    }
    const long own_kib = proc_field(pid, "smaps_rollup", "Pss:");
    const long threads = proc_field(pid, "status", "Threads:");

    if (!options->before_shortcut.empty() && !run_shell_command(options->before_shortcut)) {
        std::fprintf(stderr, "whole_process_probe: %s failed\n", options->before_shortcut.c_str());
        stop(pid);
        return 1;
    }
    if (!options->input.empty()) {
        const std::string line = options->input + "\n";
        if (::write(input_pipe[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            std::fputs("whole_process_probe: could not write to the program\n", stderr);
        }
    }
    PaletteFigures palette;
    if (!options->shortcut.empty()) {
        if (!wait_for_mark(*http, options->workspace, ARMED_MARKER_PATH, Clock::now() + ARMED_WAIT)) {
            std::fputs("whole_process_probe: the palette's page did not arm its marks\n", stderr);
            stop(pid);
            return 1;
        }
        palette = measure_palette(display.get(), watch, *http, *options, pid, *main_window);
    }

    std::printf(
        "mapped_ms=%.1f loaded_ms=%.1f pss_tree_mib=%.1f pss_own_mib=%.1f threads=%ld other_webkit=%d palette_ms=%s "
        "palette_again_ms=%s results_ms=%s searched_ms=%s\n",
        mapped - start, *loaded - start, mib(tree_kib), mib(own_kib), threads, other_webkit, palette.first.c_str(),
        palette.again.c_str(), palette.results.c_str(), palette.searched.c_str());
    std::fflush(stdout);
    stop(pid);
    if (input_pipe[1] >= 0) ::close(input_pipe[1]);
    return 0;
}
