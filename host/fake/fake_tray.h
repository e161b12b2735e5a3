#pragma once

// An in-memory tray service for tests: the icons made, their current menus, failures on
// demand, and a driver for menu choices.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/tray.h"

namespace kestrova::host::fake {

struct FakeTrayIcon {
    std::string id;
    image::RgbaImage icon;
    TrayMenu menu;
    TrayMenuHandler handler;
};

class FakeTray final : public TrayService {
public:
    enum class Operation { Create, SetMenu };

    Result<void> create_tray(std::string_view id, const image::RgbaImage& icon, const TrayMenu& menu,
                             TrayMenuHandler handler) override;
    bool has_tray(std::string_view id) const override;
    Result<void> set_tray_menu(std::string_view id, const TrayMenu& menu) override;

    // Until cleared with nullopt, the operation fails with `error` and changes nothing.
    void fail(Operation operation, std::optional<std::string> error);

    std::optional<FakeTrayIcon> tray(std::string_view id) const;
    // "create {id}" and "set_menu {id}", in order, failed calls included.
    std::vector<std::string> journal() const;

    // The user picks the item `item_id` from the menu of `tray_id`: the tray's handler hears it.
    // Returns whether there was a handler to hear it. Main thread.
    bool choose(std::string_view tray_id, std::string_view item_id);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, FakeTrayIcon, std::less<>> m_trays;
    std::map<Operation, std::string> m_failures;
    std::vector<std::string> m_journal;
};

}  // namespace kestrova::host::fake
