#pragma once

// The desktop services a backend hands out, one record built with the host. The program's
// start-up wiring receives it from the host and hands each service to what uses it.

#include <memory>

namespace kestrova::host {

class CredentialStore;
class Dialogs;
class GlobalShortcuts;
class LaunchAtLogin;
class Notifier;
class Opener;
class ProcessLauncher;
class SingleInstance;
class ThemeService;
class TrayService;
class UrlSchemes;

// Every field but single_instance is set by every backend, for the life of the host.
struct Services {
    std::shared_ptr<ThemeService> theme;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<ProcessLauncher> launcher;
    std::shared_ptr<GlobalShortcuts> shortcuts;
    std::shared_ptr<LaunchAtLogin> launch_at_login;
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<Notifier> notifier;
    std::shared_ptr<TrayService> tray;
    // The in-memory host's only: the program claims its place through a service of its own
    // before any host exists (see app_main), and keeps that one.
    std::shared_ptr<SingleInstance> single_instance;
    std::shared_ptr<UrlSchemes> url_schemes;
};

}  // namespace kestrova::host
