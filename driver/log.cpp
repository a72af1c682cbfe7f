// SPDX-License-Identifier: Apache-2.0
#include "driver/log.h"

#include <cstdarg>
#include <cstdio>

namespace kestrine {

void LogLine(const char* format, ...) {
    // Formatted whole first, so that lines from the two threads never interleave.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "norveld: %s\n", line);
}

}  // namespace kestrine
