#pragma once

// The app-wide theme in memory; the desktop's own setting is whatever the test says.

#include <memory>
#include <mutex>

#include "host/fake/recorder.h"
#include "host/theme.h"

namespace kestrova::host::fake {

class FakeTheme final : public ThemeService {
public:
    explicit FakeTheme(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}

    // Noted as "set_app_theme light|dark|system".
    void set_app_theme(AppTheme theme) override;
    AppTheme app_theme() const override;
    Theme effective_theme() const override;

    // The theme windows show while the app theme is System.
    void set_system_theme(Theme theme);

private:
    std::shared_ptr<Recorder> m_recorder;
    mutable std::mutex m_mutex;
    AppTheme m_app_theme = AppTheme::System;
    Theme m_system_theme = Theme::Light;
};

}  // namespace kestrova::host::fake
