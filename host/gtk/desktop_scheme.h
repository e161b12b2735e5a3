#pragma once

// The desktop's colour scheme, asked for on a thread of its own as the process starts, so that
// the question runs alongside GTK's and WebKit's start instead of before them: the settings
// portal first (what sandboxed and non-GNOME desktops answer), GNOME's setting when no portal
// runs. The main thread takes the answer once it is there and never waits for it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrova::host::gtk {

// What the desktop prefers, and who said so.
struct DesktopScheme {
    enum class Preference { None, Dark, Light };
    enum class Source { Portal, Settings, Nobody };
    Preference preference = Preference::None;
    Source source = Source::Nobody;
};

class DesktopSchemeQuery : public std::enable_shared_from_this<DesktopSchemeQuery> {
public:
    // Any thread; the question is on its way when this returns.
    static std::shared_ptr<DesktopSchemeQuery> start();

    // Any thread. Nothing until the answer has arrived.
    std::optional<DesktopScheme> answer() const;
    // Main thread. `listener` runs on the main loop once the answer is there (posted at once
    // when it is there already); an empty one stops that.
    void on_answer(std::function<void()> listener);

private:
    void arrive(DesktopScheme scheme);
    void tell();  // main thread

    mutable std::mutex m_mutex;
    std::optional<DesktopScheme> m_answer;
    std::function<void()> m_listener;
};

// The portal's value of org.freedesktop.appearance's color-scheme (0 none, 1 dark, 2 light)
// and GNOME's color-scheme setting ("default", "prefer-dark", "prefer-light"), read the same.
DesktopScheme::Preference portal_preference(unsigned value);
DesktopScheme::Preference settings_preference(const char* value);

}  // namespace kestrova::host::gtk
