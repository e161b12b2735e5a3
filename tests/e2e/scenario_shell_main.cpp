// The shell program with one difference: the local page is a scenario page (in the shell and
// the palette view alike), read from the file named by KESTROVA_SCENARIO_SHELL_PAGE, so that an end-to-end test can
// call the local pages' commands and read their answers. Services, dialogs, keyring, windows and the workspace page are
// the real program's.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/gtk/gtk_host.h"
#include "src/app/app.h"

int main(int argc, char** argv) {
    const char* file = std::getenv("KESTROVA_SCENARIO_SHELL_PAGE");
    std::stringstream page;
    page << std::ifstream(file ? file : "").rdbuf();
    const std::string scenario = page.str();
    return kestrova::app_main(
        argc, argv,
        [scenario](kestrova::host::HostConfig config) {
            auto assets = std::move(config.assets);
            config.assets = [scenario, assets](std::string_view path) -> std::optional<kestrova::host::LocalAsset> {
                if (path == "/index.html") {
                    return kestrova::host::LocalAsset{"text/html", scenario};
                }
                return assets ? assets(path) : std::nullopt;
            };
            return kestrova::host::gtk::create_host(std::move(config));
        },
        &kestrova::host::gtk::make_single_instance);
}
