// SPDX-License-Identifier: Apache-2.0
#include "exporter/exporter_options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

namespace kestrine::exporter {

// Turns the command line into an ExporterOptions, and holds the texts that main prints for --help
// and --version. getopt_long splits the arguments; numbers go through ParseWhole and the listen
// address through ParseListen, which accept a text in full or refuse it. Values gather in a local
// copy that reaches the caller only when every argument was good, and the first bad one ends the
// parse with one line in `error`. getopt keeps its state in globals, so two parses must not run at
// the same time.
const char kUsage[] =
    "usage: kestrine-exporter [--listen ADDR:PORT] [--socket PATH] [--max-streams N]\n"
    "                         [--table-limit N]\n"
    "Runs the monitor's 500 ms poll cycles over the capture service and serves\n"
    "their figures for Prometheus at http://ADDR:PORT/metrics.\n"
    "  --listen ADDR:PORT  address to serve on (default 127.0.0.1:9469; [::1]:PORT\n"
    "                      for IPv6; port 0 takes any free port)\n"
    "  --socket PATH       the service's socket (default: $XDG_RUNTIME_DIR/norvel,\n"
    "                      then /run/norvel)\n"
    "  --max-streams N     export at most N streams (default 10000); the others\n"
    "                      are counted in kestrine_exporter_streams_omitted_total\n"
    "  --table-limit N     keep at most N streams each way and N sources (default\n"
    "                      250000); past it a new one takes the place of one seen\n"
    "                      once, or is left out, counted in kestrine_not_shown_total\n"
    "  --help              print this and exit\n"
    "  --version           print the version and exit\n";

const char kVersion[] = "kestrine-exporter " KESTRINE_VERSION "\n";

namespace {

// from_chars skips no spaces and takes no plus sign, and no minus for an unsigned type. A number
// too large for the type, such as 70000 for a uint16_t, comes back as an error. "80x" fails only
// on the end pointer, after 80 was stored, so `value` means nothing once this returns false.
template <class Number>
bool ParseWhole(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

// Splits at the last colon, so "[::1]:9469" gives the address "::1" and port 9469. On failure
// `address` is untouched, but `port` may already be overwritten: ":9469" stores 9469 and is then
// refused for its empty host.
bool ParseListen(const std::string& text, std::string& address, uint16_t& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || !ParseWhole(std::string_view(text).substr(colon + 1), port)) return false;
    std::string host = text.substr(0, colon);
    // Brackets come off only as a pair. "[::1" keeps its bracket and is refused below, and "[]"
    // becomes empty and is refused too.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // An IPv6 address without brackets would make the port ambiguous.
    if (host.empty() || host.find_first_of("[]") != std::string::npos ||
        (host.find(':') != std::string::npos && text.front() != '['))
        return false;
    address = host;
    return true;
}

bool ParseExporterOptions(int argc, char** argv, ExporterOptions& out, std::string& error) {
    // getopt_long returns these codes itself, so they must stay clear of -1, ':' and '?'.
    enum { kListen = 1, kSocket, kMaxStreams, kTableLimit, kHelp, kVersionOption };
    static const option kLong[] = {
        {"listen", required_argument, nullptr, kListen},          {"socket", required_argument, nullptr, kSocket},
        {"max-streams", required_argument, nullptr, kMaxStreams}, {"table-limit", required_argument, nullptr, kTableLimit},
        {"help", no_argument, nullptr, kHelp},                    {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };
    ExporterOptions options;
    // 0 starts getopt over (GNU), so that it can parse more than one command
    // line in a process; ':' first makes it quiet, and tell a missing value
    // from an unknown option.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;  // the argument getopt is about to read
        // The short option string names no letters, so only long options exist. GNU getopt also
        // takes an unambiguous beginning, such as "--sock" for --socket.
        const int c = getopt_long(argc, argv, ":", kLong, nullptr);
        if (c == -1) break;
        const std::string arg = previous < argc ? argv[previous] : "";
        switch (c) {
            case kListen:
                if (!ParseListen(optarg, options.address, options.port)) {
                    error = "--listen needs ADDR:PORT, not '" + std::string(optarg) + "'";
                    return false;
                }
                break;
            case kSocket:
                options.socket = optarg;
                // "--socket=" gets here with an empty value. Let through, it would read as "not
                // given" and quietly select the default paths.
                if (options.socket.empty()) {
                    error = "--socket needs a path";
                    return false;
                }
                break;
            case kMaxStreams:
                if (!ParseWhole(std::string_view(optarg), options.maxStreams)) {
                    error = "--max-streams needs a whole number of 0 or more, not '" + std::string(optarg) + "'";
                    return false;
                }
                break;
            case kTableLimit: {
                size_t limit = 0;
                // from_chars accepts 0, so the lower bound needs its own test.
                if (!ParseWhole(std::string_view(optarg), limit) || limit == 0) {
                    error = "--table-limit needs a whole number above 0, not '" + std::string(optarg) + "'";
                    return false;
                }
                options.tableLimit = limit;
                break;
            }
            // Parsing goes on after --help and --version, so a bad argument behind them is still
            // an error.
            case kHelp:
                options.help = true;
                break;
            case kVersionOption:
                options.version = true;
                break;
            case ':':
                error = arg.substr(0, arg.find('=')) + " needs a value";
                return false;
            default:
                // glibc names a known long option in optopt when it was given
                // a value it does not take, and an unknown short one ("-x" of
                // "-xy"); it leaves optopt 0 for an unknown long one.
                if (arg.rfind("--", 0) == 0 && optopt != 0)
                    error = arg.substr(0, arg.find('=')) + " takes no value";
                else if (arg.rfind("--", 0) != 0 && optopt > 0 && optopt < 256)
                    error = "unknown option '-" + std::string(1, char(optopt)) + "'";
                else
                    error = "unknown option '" + arg.substr(0, arg.find('=')) + "'";
                return false;
        }
    }
    // GNU getopt moves arguments that are not options to the end, so optind stands at the first of
    // them once the options are read.
    if (optind < argc) {
        error = "unexpected argument '" + std::string(argv[optind]) + "'";
        return false;
    }
    // Replaces the whole struct: options not given return to their defaults, whatever `out` held
    // before.
    out = options;
    return true;
}

}  // namespace kestrine::exporter
