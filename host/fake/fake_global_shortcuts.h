#pragma once

// An in-memory global-shortcut service for tests: what is registered, a record of the calls,
// combinations held by "another program", and a driver for presses.

#include "host/global_shortcut.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::host::fake {

class FakeGlobalShortcuts final : public GlobalShortcuts {
public:
    void set_handler(ShortcutHandler handler) override;
    Result<void> register_shortcut(const Shortcut& shortcut) override;
    Result<void> unregister_all() override;

    // Until released with nullopt, registering `text` (a shortcut text) fails with `reason`, as
    // when another program holds the combination.
    void hold_elsewhere(std::string_view text, std::optional<std::string> reason);
    // Until cleared with nullopt, unregister_all fails with `error` (and still unregisters).
    void fail_unregister(std::optional<std::string> error);

    // The registered shortcuts, as shortcut_text, in registration order.
    std::vector<std::string> registered() const;
    // "register {text}" and "unregister_all", in order.
    std::vector<std::string> journal() const;
    bool has_handler() const;

    // The desktop reports a press (or release) of a combination: the handler hears it when
    // the combination is registered. Returns whether it was heard. Main thread.
    bool press(std::string_view text, ShortcutState state = ShortcutState::Pressed);

private:
    mutable std::mutex m_mutex;
    ShortcutHandler m_handler;
    std::vector<Shortcut> m_registered;
    std::map<std::string, std::string, std::less<>> m_held;
    std::optional<std::string> m_unregister_error;
    std::vector<std::string> m_journal;
};

}  // namespace kestrova::host::fake
