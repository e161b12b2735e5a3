/*
 * Keeps tray icons by id with their icon, menu and handler, journals each create and set_menu
 * call, and fails either operation on demand with a set text. choose plays a menu pick by handing
 * the item id to that tray's handler.
 */
#include "host/fake/fake_tray.h"

#include <utility>

namespace kestrova::host::fake {

Result<void> FakeTray::create_tray(std::string_view id, const image::RgbaImage& icon, const TrayMenu& menu,
                                   TrayMenuHandler handler) {
    std::lock_guard lock(m_mutex);
    // The call is journaled before any check, so failed and duplicate creates are listed too.
    m_journal.push_back("create " + std::string(id));
    // An injected failure returns before the duplicate check and leaves the tray map untouched.
    if (auto failure = m_failures.find(Operation::Create); failure != m_failures.end()) {
        return make_error(failure->second);
    }
    // Ids are unique: a second create with the same id fails and keeps the first icon.
    if (m_trays.contains(id)) {
        return make_error("a tray icon with id " + std::string(id) + " already exists");
    }
    m_trays.emplace(std::string(id), FakeTrayIcon{std::string(id), icon, menu, std::move(handler)});
    return {};
}

bool FakeTray::has_tray(std::string_view id) const {
    std::lock_guard lock(m_mutex);
    return m_trays.contains(id);
}

Result<void> FakeTray::set_tray_menu(std::string_view id, const TrayMenu& menu) {
    std::lock_guard lock(m_mutex);
    m_journal.push_back("set_menu " + std::string(id));
    if (auto failure = m_failures.find(Operation::SetMenu); failure != m_failures.end()) {
        return make_error(failure->second);
    }
    auto tray = m_trays.find(id);
    if (tray == m_trays.end()) {
        return make_error("tray not found");
    }
    // Only the menu is replaced; the icon and handler stay as they were created.
    tray->second.menu = menu;
    return {};
}

void FakeTray::fail(Operation operation, std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    if (error) {
        // A later fail for the same operation replaces its text; nullopt removes it.
        m_failures[operation] = std::move(*error);
    } else {
        m_failures.erase(operation);
    }
}

std::optional<FakeTrayIcon> FakeTray::tray(std::string_view id) const {
    std::lock_guard lock(m_mutex);
    auto tray = m_trays.find(id);
    if (tray == m_trays.end()) {
        return std::nullopt;
    }
    return tray->second;
}

std::vector<std::string> FakeTray::journal() const {
    std::lock_guard lock(m_mutex);
    return m_journal;
}

bool FakeTray::choose(std::string_view tray_id, std::string_view item_id) {
    TrayMenuHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto tray = m_trays.find(tray_id);
        // An unknown tray, or one created without a handler, returns false without calling
        // anything.
        if (tray == m_trays.end() || !tray->second.handler) {
            return false;
        }
        handler = tray->second.handler;
    }
    // Called without the lock: the handler may rebuild this tray's menu.
    handler(std::string(item_id));
    return true;
}

}  // namespace kestrova::host::fake
