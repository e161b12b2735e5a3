// The program as the desktop starts it. Loading the windowing host takes far longer than
// handing a start over, so this front does the hand-over with GIO alone: a later start gives
// its command line to the running copy and ends here. Any other start becomes the shell
// program, installed beside this one, in this same process; it claims its place on the bus
// itself, so two first starts at once still make one copy.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/gtk/hand_over.h"
#include "src/core/identity.h"
#include "support/diagnostics.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    std::error_code no_folder;
    const std::string working_folder = std::filesystem::current_path(no_folder).string();

    using Outcome = kestrova::host::gtk::HandOver::Outcome;
    const auto handed =
        kestrova::host::gtk::hand_over_on_session_bus(std::string(kestrova::APP_IDENTIFIER), arguments, working_folder);
    if (handed.outcome == Outcome::Taken) {
        return 0;
    }
    if (handed.outcome == Outcome::Unanswered) {
        kestrova::print_diagnostic(KESTROVA_PRODUCT_NAME_TEXT " is running already but did not answer: %s",
                                   handed.detail.c_str());
        return 1;
    }

    std::error_code no_self;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", no_self);
    const std::string shell = (self.parent_path() / kestrova::SHELL_PROGRAM_NAME).string();
    ::execv(shell.c_str(), argv);
    kestrova::print_diagnostic("could not start %s: %s (os error %d)", shell.c_str(), std::strerror(errno), errno);
    return 1;
}
