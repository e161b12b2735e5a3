/*
 * Keeps the registered shortcuts, a journal of calls and the combinations held elsewhere behind
 * one mutex; tests read them and drive presses through press. Held combinations are keyed by
 * canonical shortcut_text, and hold_elsewhere normalises its text through parse_shortcut when it
 * parses, so a hold matches however the test spelt it. press copies the handler under the lock and
 * calls it after release, so the handler may register or unregister again.
 */
#include "host/fake/fake_global_shortcuts.h"

#include <algorithm>
#include <utility>

namespace kestrova::host::fake {

void FakeGlobalShortcuts::set_handler(ShortcutHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

Result<void> FakeGlobalShortcuts::register_shortcut(const Shortcut& shortcut) {
    const std::string text = shortcut_text(shortcut);
    std::lock_guard lock(m_mutex);
    // The journal records each attempt, even one that then fails because the combination is held.
    m_journal.push_back("register " + text);
    if (auto held = m_held.find(text); held != m_held.end()) {
        return make_error(held->second);
    }
    // Registering an equal shortcut twice keeps one entry, so registered() has no repeats.
    if (std::find(m_registered.begin(), m_registered.end(), shortcut) == m_registered.end()) {
        m_registered.push_back(shortcut);
    }
    return {};
}

Result<void> FakeGlobalShortcuts::unregister_all() {
    std::lock_guard lock(m_mutex);
    m_journal.emplace_back("unregister_all");
    // The list is cleared before the configured error is returned, so a failing unregister still
    // leaves nothing registered.
    m_registered.clear();
    if (m_unregister_error) {
        return make_error(*m_unregister_error);
    }
    return {};
}

void FakeGlobalShortcuts::hold_elsewhere(std::string_view text, std::optional<std::string> reason) {
    auto parsed = parse_shortcut(text);
    const std::string key = parsed ? shortcut_text(*parsed) : std::string(text);
    std::lock_guard lock(m_mutex);
    if (reason) {
        m_held[key] = std::move(*reason);
    } else {
        m_held.erase(key);
    }
}

void FakeGlobalShortcuts::fail_unregister(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_unregister_error = std::move(error);
}

std::vector<std::string> FakeGlobalShortcuts::registered() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const auto& shortcut : m_registered) {
        texts.push_back(shortcut_text(shortcut));
    }
    return texts;
}

std::vector<std::string> FakeGlobalShortcuts::journal() const {
    std::lock_guard lock(m_mutex);
    return m_journal;
}

bool FakeGlobalShortcuts::has_handler() const {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_handler);
}

bool FakeGlobalShortcuts::press(std::string_view text, ShortcutState state) {
    auto parsed = parse_shortcut(text);
    if (!parsed) {
        return false;
    }
    ShortcutHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_registered.begin(), m_registered.end(), *parsed) == m_registered.end()) {
            return false;
        }
        handler = m_handler;
    }
    if (!handler) {
        return false;
    }
    handler(*parsed, state);
    return true;
}

}  // namespace kestrova::host::fake
