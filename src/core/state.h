#pragma once

// The live state every part of the program shares. Each guarded field has a mutex of its
// own, and a thread never holds two of them: code that needs two fields takes them one after
// the other. No lock is held across a file, network, credential-store, window or view
// operation, an event, a dialog or a wait on another task; the operations below only copy or
// store under the lock, and callers do the rest outside.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "src/core/config.h"
#include "src/core/shell_view.h"
#include "support/http/client.h"

namespace kestrova {

namespace state_detail {
// Aborts when the calling thread already holds a field lock: holding two at once is a
// programming error that could deadlock, so it fails loudly wherever it happens.
void enter_field_lock();
void leave_field_lock();
}  // namespace state_detail

// One field behind its own mutex, reachable only through short lock sections.
template <typename T>
class Guarded {
public:
    explicit Guarded(T initial) : m_value(std::move(initial)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // A copy of the value.
    T get() const {
        Section section(m_mutex);
        return m_value;
    }

    // Stores `value` and returns the old one.
    T replace(T value) {
        Section section(m_mutex);
        return std::exchange(m_value, std::move(value));
    }

    // Stores `value` unless it equals the current one; returns whether it changed.
    bool replace_if_changed(T value) {
        Section section(m_mutex);
        if (m_value == value) {
            return false;
        }
        m_value = std::move(value);
        return true;
    }

    // Looks at the value in place and returns what `look` returns (a copy of a part of it),
    // without copying the whole. `look` must stay as short as `change` below.
    template <typename F>
    auto read(F&& look) const -> std::invoke_result_t<F, const T&> {
        Section section(m_mutex);
        return std::forward<F>(look)(m_value);
    }

    // Changes the value in place and returns what `change` returns (typically a copy taken
    // in the same section). `change` must stay a few instructions long: no I/O, no window
    // operation, no other field.
    template <typename F>
    auto update(F&& change) -> std::invoke_result_t<F, T&> {
        Section section(m_mutex);
        return std::forward<F>(change)(m_value);
    }

private:
    class Section {
    public:
        explicit Section(std::mutex& mutex) : m_lock((state_detail::enter_field_lock(), std::unique_lock(mutex))) {}
        ~Section() {
            m_lock.unlock();
            state_detail::leave_field_lock();
        }
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

    private:
        std::unique_lock<std::mutex> m_lock;
    };

    mutable std::mutex m_mutex;
    T m_value;
};

struct AppState {
    AppState(std::shared_ptr<http::Client> client, const ShellConfig& loaded);

    // Shared by every request at once; needs no lock.
    std::shared_ptr<http::Client> http_client;
    // The settings as they are now; config.json is a copy of it saved after each change.
    Guarded<ShellConfig> config;
    // Workspace URLs whose site view was already given its permission set; only grows.
    Guarded<std::set<std::string>> granted_origins;
    // What the shell page was last told to show.
    Guarded<ShellView> shell_view;
    // True after the site view was last brought to the front, false after the shell view was.
    Guarded<bool> site_in_front;
    // The theme mode currently applied to the windows.
    Guarded<ThemeMode> active_theme_mode;
    // True once the site view finished loading a page of the workspace origin.
    Guarded<bool> site_loaded;
    // True when the site view's last main-frame load failed or never brought its page, until
    // another one starts: what the view shows may be stopped, whatever its address.
    Guarded<bool> site_load_failed;
    // True once the workspace answered a health check since the site view was made. Until
    // then a page that "loaded" may be a copy from the browser's cache of a server that is
    // down, whose scripts never ran.
    Guarded<bool> site_confirmed;
    // True from a page's request to clear the session until a page stores a token. A clear
    // the credential store refused leaves the old token there; seeding it back into the page
    // would sign the user in again against their will.
    Guarded<bool> sign_out_requested;
    // True while the Settings page records a new capture shortcut: the shortcut is let go
    // meanwhile, so that pressing it reaches the page.
    Guarded<bool> capture_shortcut_paused;

    // The configured workspace URL (origin form), if any. Any thread.
    std::optional<std::string> workspace_url() const {
        return config.read([](const ShellConfig& shell) { return shell.workspace_url; });
    }
};

}  // namespace kestrova
