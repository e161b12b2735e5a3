#pragma once

// The URL-scheme service in memory: registering only notes the schemes ("register_schemes",
// which a test may make fail); command lines are handled as on the desktop.

#include <memory>

#include "host/fake/recorder.h"
#include "host/url_schemes.h"

namespace kestrova::host::fake {

class FakeUrlSchemes final : public UrlSchemes {
public:
    explicit FakeUrlSchemes(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}

    Result<void> register_schemes() override { return m_recorder->ask("register_schemes", ""); }

private:
    std::shared_ptr<Recorder> m_recorder;
};

}  // namespace kestrova::host::fake
