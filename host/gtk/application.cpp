// The GTK application: the main loop, the web context every view shares, and the services this
// backend hands out. Windows, views, the bridge, downloads, the theme, the opener and the local
// scheme each live in a file of their own.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "host/bounded_credential_store.h"
#include "host/gtk/app_indicator_tray.h"
#include "host/gtk/dbus_single_instance.h"
#include "host/gtk/desktop_scheme.h"
#include "host/gtk/downloads.h"
#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/keybinder_shortcuts.h"
#include "host/gtk/libnotify_notifier.h"
#include "host/gtk/main_loop.h"
#include "host/gtk/message_dialogs.h"
#include "host/gtk/opener.h"
#include "host/gtk/owned.h"
#include "host/gtk/scheme.h"
#include "host/gtk/secret_store.h"
#include "host/gtk/theme.h"
#include "host/gtk/views.h"
#include "host/gtk/windows.h"
#include "host/gtk/xdg_autostart.h"
#include "host/gtk/xdg_scheme_handler.h"
#include "host/page_ops.h"
#include "host/posix_process_launcher.h"
#include "host/shared_host.h"

namespace kestrova::host::gtk {

namespace {

class GtkHost final : public SharedHost {
public:
    GtkHost(HostConfig config, Acl acl, std::shared_ptr<DesktopSchemeQuery> desktop_scheme);
    ~GtkHost() override;

    int run(SetupStep setup) override;
    void quit(int status) override;
    void post(Task task) override;
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

protected:
    Result<std::unique_ptr<NativeWindow>> make_window(std::string_view label, const WindowOptions& options) override {
        return std::unique_ptr<NativeWindow>(std::make_unique<GtkNativeWindow>(*this, std::string(label), options));
    }
    Result<std::unique_ptr<NativeView>> make_view(std::string_view label, const ViewOptions& options,
                                                  NativeWindow& window, const ViewBridgeSetup& bridge) override {
        // Every window of this host is one of ours.
        auto& gtk_window = static_cast<GtkNativeWindow&>(window);
        return std::unique_ptr<NativeView>(std::make_unique<GtkNativeView>(
            *this, std::string(label), options, gtk_window, bridge, m_context.get(), m_local_views));
    }
    void deliver_script(std::string_view view_label, std::string script) override {
        post([this, label = std::string(view_label), script = std::move(script)] {
            (void)evaluate_script(label, script);
        });
    }

private:
    HostConfig m_config;
    std::thread::id m_main_thread;
    GObjectPtr<WebKitWebContext> m_context;
    LocalViews m_local_views;  // outlives the views, which leave it as they go
    gulong m_downloads = 0;
    GUniquePtr<GMainLoop> m_loop;
    std::atomic<int> m_exit_status{0};
    std::atomic<bool> m_quit_requested{false};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

GtkHost::GtkHost(HostConfig config, Acl acl, std::shared_ptr<DesktopSchemeQuery> desktop_scheme)
    : SharedHost(std::move(acl)), m_config(std::move(config)), m_main_thread(std::this_thread::get_id()) {
    m_loop.reset(g_main_loop_new(nullptr, FALSE));
    Services services;
    services.theme = std::make_shared<GtkTheme>(*this, std::move(desktop_scheme));
    services.opener = std::make_shared<GioOpener>(*this);
    services.credentials = make_credential_store();
    services.launcher = std::make_shared<PosixProcessLauncher>();
    services.shortcuts = std::make_shared<KeybinderShortcuts>();
    services.launch_at_login = std::make_shared<XdgAutostart>();
    services.dialogs = std::make_shared<MessageDialogs>(*this);
    services.notifier = std::make_shared<LibnotifyNotifier>(m_config.product_name);
    // The panel reads tray icons from files, kept with the session's other runtime files, or
    // else with the user's cached files, or else among the temporary files in a folder named for
    // this user, so that every start finds the same one.
    GCharPtr runtime_folder(g_build_filename(g_get_user_runtime_dir(), m_config.application_id.c_str(), nullptr));
    GCharPtr cache_folder(g_build_filename(g_get_user_cache_dir(), m_config.application_id.c_str(), nullptr));
    const std::string private_name = m_config.application_id + "-" + std::to_string(::geteuid());
    services.tray =
        std::make_shared<AppIndicatorTray>(std::vector<std::string>{runtime_folder.get(), cache_folder.get()},
                                           std::filesystem::path(g_get_tmp_dir()) / private_name);
    services.url_schemes = std::make_shared<XdgSchemeHandler>(m_config.application_id);
    provide(std::move(services), AppInfo{m_config.product_name, m_config.version, m_config.application_id});

    m_context = GObjectPtr<WebKitWebContext>::adopt(m_config.ephemeral_storage ? webkit_web_context_new_ephemeral()
                                                                               : webkit_web_context_new());
    register_local_scheme(m_context.get(), &m_config.assets);
    m_downloads = follow_downloads(m_context.get(), *this, m_alive);
}

GtkHost::~GtkHost() {
    // Workers end first, while all of the host still stands.
    teardown();
    m_alive.reset();
    g_signal_handler_disconnect(m_context.get(), m_downloads);
    // Handlers hear nothing of the teardown.
    drop_all();
}

int GtkHost::run(SetupStep setup) {
    post([this, setup = std::move(setup)] {
        if (!setup) {
            return;
        }
        if (auto ready = setup(*this); !ready) {
            report_setup_failure(ready.error());
            quit(1);
        }
    });
    if (!m_quit_requested) {
        g_main_loop_run(m_loop.get());
    }
    return m_exit_status;
}

void GtkHost::quit(int status) {
    m_exit_status = status;
    m_quit_requested = true;
    g_main_loop_quit(m_loop.get());
}

void GtkHost::post(Task task) {
    // Work posted for a host that is gone by the time the loop gets to it is dropped.
    std::weak_ptr<bool> alive = m_alive;
    post_to_main_loop([alive = std::move(alive), task = std::move(task)] {
        if (alive.lock()) {
            task();
        }
    });
}

}  // namespace

std::shared_ptr<SingleInstance> make_single_instance(const std::string& application_id) {
    return std::make_shared<DBusSingleInstance>(application_id);
}

std::shared_ptr<CredentialStore> make_credential_store() {
    return std::make_shared<BoundedCredentialStore>(std::make_shared<SecretStore>());
}

Result<std::unique_ptr<Host>> create_host(HostConfig config) {
    // Asked first, so that the desktop answers while GTK and WebKit start.
    auto desktop_scheme = DesktopSchemeQuery::start();
    if (!gtk_init_check(nullptr, nullptr)) {
        return make_error("could not open a display");
    }
    g_set_prgname(config.application_id.c_str());
    auto acl = Acl::compiled();
    if (!acl) {
        return acl.failure();
    }
    return std::unique_ptr<Host>(
        std::make_unique<GtkHost>(std::move(config), std::move(acl).value(), std::move(desktop_scheme)));
}

}  // namespace kestrova::host::gtk
