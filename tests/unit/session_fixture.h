#pragma once

// A fake host with what the session commands and the watchdog reach through it: the
// application state, an in-memory credential store and a task runtime.

#include "host/fake/fake_host.h"
#include "host/fake/memory_credential_store.h"
#include "src/app/app.h"
#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/core/token_store.h"
#include "src/desktop/windows.h"
#include "support/http/client.h"
#include "support/runtime/runtime.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::testing {

// Unpadded base64url of `bytes`, the form of a token's parts.
inline std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(alphabet[(n >> shift) & 63]);
        }
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        if (rest == 2) {
            out.push_back(alphabet[(n >> 6) & 63]);
        }
    }
    return out;
}

// A token shaped like the workspace's: header, claims and signature parts.
inline std::string token_with_claims(std::string_view claims_json, std::string_view signature = "c2lnbmF0dXJl") {
    return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims_json) + "." + std::string(signature);
}

class SessionHost {
public:
    SessionHost() {
        ShellConfig config;
        auto client = http::Client::create();
        shell.state.set(std::make_shared<AppState>(client ? *client : nullptr, config));
        manage_site_grant(shell);
        host.replace_services().credentials = store;
        // The Shell must not own the runtime: the runtime's workers use the host, so the
        // runtime has to stop before the host goes away.
        shell.runtime.set(std::shared_ptr<runtime::Runtime>(runtime.get(), [](runtime::Runtime*) {}));
    }
    // A worker may be waiting on the main loop: keep it running while the runtime stops.
    ~SessionHost() {
        host.run_posted_while([this] { runtime.reset(); });
    }

    void set_workspace_url(std::optional<std::string> url) {
        app_state(shell).config.update([&](ShellConfig& config) { config.workspace_url = std::move(url); });
    }

    std::optional<std::string> stored() const { return store->secret(TOKEN_SERVICE, TOKEN_ACCOUNT); }
    // Stored without a workspace, as an earlier version stored it: it counts as the configured one's.
    void store_token(std::string_view token) { (void)store->set(TOKEN_SERVICE, TOKEN_ACCOUNT, token, ""); }
    void store_token_for(std::string_view token, std::string_view workspace_url) {
        (void)store->set(TOKEN_SERVICE, TOKEN_ACCOUNT, token, workspace_url);
    }

    // The payloads of one event, in order.
    std::vector<std::string> events(std::string_view name) const {
        std::vector<std::string> payloads;
        for (const auto& event : host.emitted()) {
            if (event.event == name) {
                payloads.push_back(event.payload);
            }
        }
        return payloads;
    }

    // A main window with a site view, as after the workspace (https://ws.example unless
    // another one is configured) was shown once and its page loaded.
    void open_site_view() {
        app_state(shell).config.update([](ShellConfig& config) {
            if (!config.workspace_url) {
                config.workspace_url = "https://ws.example";
            }
        });
        app_state(shell).site_loaded.replace(true);
        (void)host.create_window(MAIN_WINDOW, host::WindowOptions{});
        host::ViewOptions options;
        options.window = std::string(MAIN_WINDOW);
        options.url = host::ViewUrl::external("https://ws.example");
        (void)host.create_view(SITE_VIEW, options);
    }

    std::vector<std::string> site_scripts() const {
        const auto view = host.view(SITE_VIEW);
        return view ? view->scripts : std::vector<std::string>{};
    }

    // Declared before the host, so it outlives it.
    Shell shell;
    host::fake::FakeHost host;
    std::shared_ptr<host::fake::MemoryCredentialStore> store = std::make_shared<host::fake::MemoryCredentialStore>();
    // Declared last so that it stops first.
    std::unique_ptr<runtime::Runtime> runtime = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{2, 2});
};

}  // namespace kestrova::testing
