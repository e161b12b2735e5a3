#pragma once

// Starting other programs of the desktop. The shell starts a program and forgets it: it
// never waits for it, tracks it or stops it, yet a program that exits must not linger as a
// zombie of the shell, so the backend reaps it.

#include <filesystem>

#include "support/result.h"

namespace kestrova::host {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Any thread. Starts `program` with no arguments, with the shell's environment, working
    // folder and standard streams, and returns at once. The error is the system's reason
    // ("Permission denied").
    virtual Result<void> start_detached(const std::filesystem::path& program) = 0;
};

}  // namespace kestrova::host
