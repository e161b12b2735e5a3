#pragma once

// The process launcher on POSIX systems: posix_spawn, plus a waiting thread per started
// program that reaps it when it exits.

#include "host/process_launcher.h"

namespace kestrova::host {

class PosixProcessLauncher final : public ProcessLauncher {
public:
    // The program gets default signal handling and an empty signal mask, whatever the calling
    // thread had, and no descriptors of the shell besides the three standard streams.
    Result<void> start_detached(const std::filesystem::path& program) override;
};

}  // namespace kestrova::host
