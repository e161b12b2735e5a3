#pragma once

// The program's notes on stderr: what went wrong where nobody else is told, one line each,
// under the program's name so that they stand out among the libraries' own output.

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kestrova {

// Prints "[kestrova] " and the printf-formatted text as one line. Any thread; the line is
// written in one call, so lines from two threads do not interleave.
[[gnu::format(printf, 1, 2)]] inline void print_diagnostic(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string line = "[kestrova] ";
    if (length > 0) {
        const std::size_t prefix = line.size();
        line.resize(prefix + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + prefix, static_cast<std::size_t>(length) + 1, format, again);
        line.resize(prefix + static_cast<std::size_t>(length));
    }
    va_end(again);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace kestrova
