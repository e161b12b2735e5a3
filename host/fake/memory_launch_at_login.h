#pragma once

// An in-memory launch-at-login service for tests: the enabled flag, a record of the calls,
// and a switch per operation that makes it fail with a chosen text.

#include "host/launch_at_login.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::host::fake {

class MemoryLaunchAtLogin final : public LaunchAtLogin {
public:
    enum class Operation { IsEnabled, Enable, Disable };

    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

    // Until cleared with nullopt, every call of the operation fails with `error` and changes
    // nothing.
    void fail(Operation operation, std::optional<std::string> error);
    // The entry changed outside the program.
    void set_enabled(bool enabled);
    bool enabled() const;
    std::vector<Operation> calls() const;

private:
    std::optional<std::string> failure_for(Operation operation);

    mutable std::mutex m_mutex;
    bool m_enabled = false;
    std::map<Operation, std::string> m_failures;
    std::vector<Operation> m_calls;
};

}  // namespace kestrova::host::fake
