// SPDX-License-Identifier: Apache-2.0
#include "app/command_line.h"

#include <getopt.h>

#include <cctype>
#include <string_view>

namespace kestrine::app {

const char kUsage[] =
    "usage: kestrine [--socket PATH] [QT-OPTION]...\n"
    "Shows the RTCP reports of this computer's RTP streams as they come, from\n"
    "the capture service norveld.\n"
    "  --socket PATH   use the service on PATH (default: $XDG_RUNTIME_DIR/norvel,\n"
    "                  then /run/norvel)\n"
    "  -h, --help      print this and exit\n"
    "  --version       print the version and exit\n"
    "Qt's own options go to Qt: -platform NAME, -display HOST:SCREEN, -style NAME,\n"
    "-stylesheet FILE, -geometry WxH+X+Y, -reverse and the others Qt documents.\n";

namespace {

struct QtOption {
    std::string_view name;
    bool valueNext;    // "-name VALUE"
    bool valueEquals;  // "-name=VALUE"
};

// QGuiApplication's and QApplication's documented options, with the value
// forms Qt reads.
constexpr QtOption kQtOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"session", true, false},
    {"display", true, false},
    {"geometry", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"qmljsdebugger", false, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
};

// Qt's option named by `arg` ("-style", "--style" or "-style=NAME"), or null.
const QtOption* QtOptionOf(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return nullptr;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    for (const QtOption& option : kQtOptions)
        if (option.name == name &&
            (equals == std::string_view::npos ? option.valueNext || !option.valueEquals : option.valueEquals))
            return &option;
    return nullptr;
}

// Moves Qt's options (and their values) from `argv` to `qt`; the rest stays
// in `ours` for getopt. False when a Qt option's value is missing.
bool SetQtOptionsAside(int argc, char** argv, std::vector<char*>& ours, std::vector<char*>& qt, std::string& error) {
    ours.assign(argv, argv + 1);
    qt.assign(argv, argv + 1);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {  // everything after it is ours
            ours.insert(ours.end(), argv + i, argv + argc);
            break;
        }
        const QtOption* option = QtOptionOf(arg);
        if (!option) {
            ours.push_back(argv[i]);
            continue;
        }
        qt.push_back(argv[i]);
        if (!option->valueNext || arg.find('=') != std::string_view::npos) continue;
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        qt.push_back(argv[++i]);
    }
    return true;
}

// The option getopt stopped at, as written: "-x" for a short one, the
// argument up to any '=' for a long one.
std::string OptionName(const std::string& arg, int shortOption) {
    if (arg.rfind("--", 0) != 0 && shortOption > 0 && shortOption < 256 && std::isalnum(shortOption))
        return std::string("-") + char(shortOption);
    return arg.substr(0, arg.find('='));
}

}  // namespace

bool ParseAppOptions(int argc, char** argv, AppOptions& out, std::string& error) {
    enum { kSocket = 256, kVersion };
    static const option kLong[] = {
        {"socket", required_argument, nullptr, kSocket},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    AppOptions options;
    std::vector<char*> ours;
    if (!SetQtOptionsAside(argc, argv, ours, options.qtArguments, error)) return false;
    const int count = int(ours.size());
    ours.push_back(nullptr);
    // 0 starts getopt over (GNU); ':' first makes it quiet, and tell a
    // missing value from an unknown option.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;  // the argument getopt is about to read
        const int c = getopt_long(count, ours.data(), ":h", kLong, nullptr);
        if (c == -1) break;
        const std::string arg = previous < count ? ours[previous] : "";
        switch (c) {
            case kSocket:
                options.socket = optarg;
                if (options.socket.empty()) {
                    error = "--socket needs a path";
                    return false;
                }
                break;
            case 'h':
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case ':':
                error = OptionName(arg, optopt) + " needs a value";
                return false;
            default:
                // glibc names a known long option in optopt when it was given
                // a value it does not take.
                error = arg.rfind("--", 0) == 0 && optopt != 0 ? OptionName(arg, 0) + " takes no value"
                                                               : "unknown option '" + OptionName(arg, optopt) + "'";
                return false;
        }
    }
    if (optind < count) {
        error = "unexpected argument '" + std::string(ours[optind]) + "'";
        return false;
    }
    out = std::move(options);
    return true;
}

}  // namespace kestrine::app
