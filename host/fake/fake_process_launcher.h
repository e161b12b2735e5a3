#pragma once

// A process launcher for tests that starts nothing: it records what it was asked to start
// and fails on demand.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/process_launcher.h"

namespace kestrova::host::fake {

class FakeProcessLauncher final : public ProcessLauncher {
public:
    // Records the program; fails with the set error instead, when there is one.
    Result<void> start_detached(const std::filesystem::path& program) override;

    // Until cleared with nullopt, every start fails with this text (and is still recorded).
    void fail(std::optional<std::string> error);
    // Programs asked for, in order, failed starts included.
    std::vector<std::filesystem::path> started() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_failure;
    std::vector<std::filesystem::path> m_started;
};

}  // namespace kestrova::host::fake
