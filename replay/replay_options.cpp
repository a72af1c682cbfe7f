// SPDX-License-Identifier: Apache-2.0
#include "replay/replay_options.h"

#include <charconv>
#include <string_view>

namespace kestrine::replay {

const char kUsage[] =
    "usage: kestrine-replay [--dump] [--quality] [--idle-cycles N] CAPTURE\n"
    "       kestrine-replay [--dump] [--quality] --live SECONDS [--socket PATH]\n"
    "Runs the monitor's 500 ms poll cycles over the RTCP packets of a pcap or\n"
    "pcapng file, or live over the capture service for SECONDS, and prints its\n"
    "tables.\n"
    "  --dump            also print the packet dump text\n"
    "  --quality         also print the streams' quality figures and events\n"
    "  --idle-cycles N   run N more cycles without packets after the last one\n"
    "  --live SECONDS    start the capture service and drain it every 500 ms\n"
    "  --socket PATH     the service's socket (default: as the monitor finds it)\n"
    "  --version         print the version and exit\n";

namespace {

bool ParseCount(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseSeconds(std::string_view text, double& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value > 0 && value <= 86400;
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool OptionValue(std::string_view name, std::string_view arg, int argc, const char* const* argv, int& i,
                 std::string_view& value, std::string& error) {
    if (arg == name) {
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return false;
        }
        value = argv[++i];
    } else {
        value = arg.substr(name.size() + 1);
    }
    return true;
}

bool Is(std::string_view name, std::string_view arg) {
    return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

}  // namespace

bool ParseReplayOptions(int argc, const char* const* argv, ReplayOptions& out, std::string& error) {
    ReplayOptions options;
    bool haveCapture = false;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!onlyFiles && arg == "--") {
            onlyFiles = true;
        } else if (!onlyFiles && (arg == "--help" || arg == "-h")) {
            options.help = true;
        } else if (!onlyFiles && arg == "--version") {
            options.version = true;
        } else if (!onlyFiles && arg == "--dump") {
            options.dump = true;
        } else if (!onlyFiles && arg == "--quality") {
            options.quality = true;
        } else if (!onlyFiles && (arg == "--idle-cycles" || arg.starts_with("--idle-cycles="))) {
            std::string_view value;
            if (arg == "--idle-cycles") {
                if (i + 1 >= argc) {
                    error = "--idle-cycles needs a number";
                    return false;
                }
                value = argv[++i];
            } else {
                value = arg.substr(arg.find('=') + 1);
            }
            if (!ParseCount(value, options.idleCycles)) {
                error = "--idle-cycles needs a whole number of 0 or more, not '" + std::string(value) + "'";
                return false;
            }
        } else if (!onlyFiles && Is("--live", arg)) {
            std::string_view value;
            if (!OptionValue("--live", arg, argc, argv, i, value, error)) return false;
            if (!ParseSeconds(value, options.liveSeconds)) {
                error = "--live needs a number of seconds above 0, not '" + std::string(value) + "'";
                return false;
            }
        } else if (!onlyFiles && Is("--socket", arg)) {
            std::string_view value;
            if (!OptionValue("--socket", arg, argc, argv, i, value, error)) return false;
            if (value.empty()) {
                error = "--socket needs a path";
                return false;
            }
            options.socket = value;
        } else if (!onlyFiles && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        } else if (haveCapture) {
            error = "only one capture file, please ('" + std::string(arg) + "' is a second)";
            return false;
        } else {
            options.capture = arg;
            haveCapture = true;
        }
    }
    if (options.live() && haveCapture) {
        error = "--live reads the capture service, not a file ('" + options.capture + "')";
        return false;
    }
    if (!options.socket.empty() && !options.live()) {
        error = "--socket goes with --live";
        return false;
    }
    if (options.live() && options.idleCycles > 0) {
        error = "--idle-cycles goes with a capture file, not --live";
        return false;
    }
    if (!haveCapture && !options.live() && !options.help && !options.version) {
        error = "no capture file given";
        return false;
    }
    out = std::move(options);
    return true;
}

}  // namespace kestrine::replay
