#pragma once

// An in-memory notification server for tests: what was posted, and failures on demand.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/notifier.h"

namespace kestrova::host::fake {

struct PostedNotification {
    std::string title;
    std::string body;

    bool operator==(const PostedNotification&) const = default;
};

class FakeNotifier final : public Notifier {
public:
    // Records the notification, failed ones included.
    Result<void> notify(std::string_view title, std::string_view body) override;

    // Until cleared with nullopt, every notification fails with this text.
    void fail(std::optional<std::string> error);
    std::vector<PostedNotification> posted() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_failure;
    std::vector<PostedNotification> m_posted;
};

}  // namespace kestrova::host::fake
