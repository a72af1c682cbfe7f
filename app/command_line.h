// SPDX-License-Identifier: Apache-2.0
#pragma once
// kestrine's command line, read before Qt starts so that --help, --version
// and a bad option need no display. Qt's own documented options (-platform
// NAME, -display HOST:SCREEN, -style NAME, ...; one dash or two) are set
// aside for QApplication; every other argument is ours, and getopt_long
// reads it.

#include <string>
#include <vector>

namespace kestrine::app {

extern const char kUsage[];

struct AppOptions {
    std::string socket;  // --socket; empty: the device paths the monitor tries
    bool help = false;
    bool version = false;
    // argv[0] and Qt's options with their values, in their order, for
    // QApplication; pointers into the argv given.
    std::vector<char*> qtArguments;
};

// False, with one line in `error`, for an unknown option, a missing or bad
// value, or an argument that is not an option.
bool ParseAppOptions(int argc, char** argv, AppOptions& out, std::string& error);

}  // namespace kestrine::app
