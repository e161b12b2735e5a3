#pragma once

// The opener in memory: it records what it was asked to open or reveal and fails on demand
// ("open_url", "reveal_item").

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/fake/recorder.h"
#include "host/opener.h"

namespace kestrova::host::fake {

class FakeOpener final : public Opener {
public:
    explicit FakeOpener(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}

    Result<void> open_url(std::string_view url) override;
    Result<void> reveal_item(std::string_view path) override;

    // URLs handed to the default handler, in order.
    std::vector<std::string> opened() const;
    // Paths shown in the file manager, in order.
    std::vector<std::string> revealed() const;

private:
    std::shared_ptr<Recorder> m_recorder;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_revealed;
};

}  // namespace kestrova::host::fake
