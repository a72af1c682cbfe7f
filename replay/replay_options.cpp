// SPDX-License-Identifier: Apache-2.0
#include "replay/replay_options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>
#include <vector>

namespace kestrine::replay {

// Turns a command line into a ReplayOptions, or into a single line of error text.
// ParseReplayOptions lets getopt_long walk a copy of the arguments and hands numbers, seconds and
// format names to small parsers that accept a value if its whole text fits. What getopt leaves
// over becomes the capture path, and CheckCombination then judges the options together. The
// caller's struct is assigned as the last step, so a failed parse leaves it as it was. getopt
// keeps its position in global variables, so two parses must not run at the same time.
const char kUsage[] =
    "usage: kestrine-replay [--format tsv|csv|json] [--dump] [--quality] [--table-limit N]\n"
    "                       [--idle-cycles N] CAPTURE\n"
    "       kestrine-replay [--format tsv|csv|json] [--dump] [--quality] [--table-limit N]\n"
    "                       --live SECONDS [--interval SECONDS] [--socket PATH]\n"
    "Runs the monitor's 500 ms poll cycles over the RTCP packets of a pcap or\n"
    "pcapng file (- for standard input), or live over the capture service for\n"
    "SECONDS, and prints its tables.\n"
    "  --format FORMAT     tsv (default): a [Section] line, then TAB-separated rows;\n"
    "                      csv (RFC 4180): per section a record with its name alone,\n"
    "                      a header record of column titles, the rows, and an empty\n"
    "                      line before the next section; json: one object, a key per\n"
    "                      section, each an array of objects with named fields\n"
    "  --dump              also print the packet dump text\n"
    "  --quality           also print the streams' quality figures and events\n"
    "  --table-limit N     keep at most N streams each way and N sources (default\n"
    "                      250000); past it a new one takes the place of one seen\n"
    "                      once, or is not shown and counted ([Not shown], stderr)\n"
    "  --idle-cycles N     run N more cycles without packets after the last one\n"
    "  --live SECONDS      start the capture service and drain it every 500 ms\n"
    "  --interval SECONDS  with --live and --format json: print the tables as one\n"
    "                      JSON line this often (in whole 500 ms cycles), and at the end\n"
    "  --socket PATH       the service's socket (default: as the monitor finds it)\n"
    "  --help              print this and exit\n"
    "  --version           print the version and exit\n"
    "Exit status: 0 done; 1 the capture or the service cannot be read (nothing on\n"
    "stdout); 2 a bad command line; 3 the capture ends in the middle of a record\n"
    "(the tables hold every record before it).\n";

namespace {

// from_chars skips no white space and takes no plus sign, and for an unsigned type no minus sign.
// The end pointer check refuses trailing text: "12x" stops at the x and fails, though `value`
// already holds 12, so callers must not use it after false.
bool ParseCount(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Decimals and exponents are accepted, so "0.5" is half a second and "1e3" is 1000. The range ends
// at 86400 inclusive; "inf" parses but exceeds it, and "nan" fails because its comparisons are
// false.
bool ParseSeconds(std::string_view text, double& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value > 0 && value <= 86400;
}

// The match is exact and case-sensitive: "JSON" is refused, and `format` then keeps its value.
bool ParseFormat(std::string_view text, OutputFormat& format) {
    if (text == "tsv")
        format = OutputFormat::Tsv;
    else if (text == "csv")
        format = OutputFormat::Csv;
    else if (text == "json")
        format = OutputFormat::Json;
    else
        return false;
    return true;
}

// getopt's '?': an unknown long option (optopt 0), a known one given a value
// it does not take (optopt its code), or an unknown short option.
std::string UnknownOption(const std::string& arg, int code) {
    // The codes in kLong start at 1, so a nonzero code here means the long option was recognized:
    // "--dump=1" is cut at the equals sign and gives "--dump takes no value".
    if (arg.starts_with("--") && code != 0) return arg.substr(0, arg.find('=')) + " takes no value";
    if (arg.starts_with("--")) return "unknown option '" + arg + "'";
    // The braces make a string of two characters, the dash and the option letter.
    return "unknown option '" + std::string{'-', char(code)} + "'";
}

// The options that only fit some others.
bool CheckCombination(const ReplayOptions& options, bool haveCapture, std::string& error) {
    // The first mismatch wins, so the user sees one error at a time: --live with both a file and
    // --idle-cycles complains about the file. --help and --version excuse a missing capture, but
    // not the other mismatches.
    if (options.live() && haveCapture)
        error = "--live reads the capture service, not a file ('" + options.capture + "')";
    else if (!options.socket.empty() && !options.live())
        error = "--socket goes with --live";
    else if (options.live() && options.idleCycles > 0)
        error = "--idle-cycles goes with a capture file, not --live";
    else if (options.intervalSeconds > 0 && (!options.live() || options.format != OutputFormat::Json))
        error = "--interval goes with --live and --format json";
    else if (!haveCapture && !options.live() && !options.help && !options.version)
        error = "no capture file given";
    // The text itself is the verdict, so `error` must be empty on entry; ParseReplayOptions does
    // not clear it either.
    return error.empty();
}

}  // namespace

bool ParseReplayOptions(int argc, const char* const* argv, ReplayOptions& out, std::string& error) {
    // The values start at 1 to keep 0 free for getopt's unknown long option, and must stay clear
    // of the characters the switch also handles, ':' and 'h', and of '?', which reaches the
    // default case.
    enum { kDump = 1, kQuality, kIdleCycles, kLive, kSocket, kFormat, kInterval, kTableLimit, kHelp, kVersion };
    static const option kLong[] = {
        {"dump", no_argument, nullptr, kDump},
        {"quality", no_argument, nullptr, kQuality},
        {"idle-cycles", required_argument, nullptr, kIdleCycles},
        {"live", required_argument, nullptr, kLive},
        {"socket", required_argument, nullptr, kSocket},
        {"format", required_argument, nullptr, kFormat},
        {"interval", required_argument, nullptr, kInterval},
        {"table-limit", required_argument, nullptr, kTableLimit},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // getopt moves the arguments that are not options to the end; it does so
    // in a copy, not in the caller's array.
    std::vector<char*> args;
    // The cast satisfies getopt_long's signature; it reorders the pointers and does not write to
    // the strings. The null added below ends the array as in a real argv.
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    ReplayOptions options;
    // 0 starts getopt over (GNU), so that it can parse more than one command
    // line in a process; ':' first makes it quiet, and tell a missing value
    // from an unknown option.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, args.data(), ":h", kLong, nullptr);
        // From here optind is the index of the first argument that is not an option. A lone "-"
        // counts as such an argument, which is how standard input reaches `capture`.
        if (c == -1) break;
        // The argument just read: after an option without its value, or an
        // unknown one, getopt has moved past it.
        const std::string arg = optind > 0 && optind <= argc ? args[optind - 1] : "";
        // optarg is null for an option without a value, and a std::string must not be built from
        // null.
        const std::string value = optarg ? optarg : "";
        switch (c) {
            case kDump:
                options.dump = true;
                break;
            case kQuality:
                options.quality = true;
                break;
            case kIdleCycles:
                // A repeated option overwrites the earlier value, so the last one given counts.
                if (!ParseCount(value, options.idleCycles)) {
                    error = "--idle-cycles needs a whole number of 0 or more, not '" + value + "'";
                    return false;
                }
                break;
            case kLive:
                if (!ParseSeconds(value, options.liveSeconds)) {
                    error = "--live needs a number of seconds above 0, not '" + value + "'";
                    return false;
                }
                break;
            case kSocket:
                // An empty path is refused because an empty `socket` stands for "not given", in
                // CheckCombination too.
                if (value.empty()) {
                    error = "--socket needs a path";
                    return false;
                }
                options.socket = value;
                break;
            case kFormat:
                if (!ParseFormat(value, options.format)) {
                    error = "--format needs tsv, csv or json, not '" + value + "'";
                    return false;
                }
                break;
            case kTableLimit:
                // ParseCount accepts 0, so the limit's lower bound of 1 needs its own test.
                if (!ParseCount(value, options.tableLimit) || options.tableLimit == 0) {
                    error = "--table-limit needs a whole number above 0, not '" + value + "'";
                    return false;
                }
                break;
            case kInterval:
                if (!ParseSeconds(value, options.intervalSeconds)) {
                    error = "--interval needs a number of seconds above 0, not '" + value + "'";
                    return false;
                }
                break;
            case 'h':
            case kHelp:
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case ':':
                // With --live as the last word there is no equals sign, find returns npos and
                // substr keeps the whole word: "--live needs a value".
                error = arg.substr(0, arg.find('=')) + " needs a value";
                return false;
            default:
                error = UnknownOption(arg, optopt);
                return false;
        }
    }
    bool haveCapture = false;
    if (optind < argc) {
        options.capture = args[optind];
        haveCapture = true;
    }
    // Options have been moved in front, so anything after the first leftover is another file, even
    // if options stood between the two on the command line.
    if (optind + 1 < argc) {
        error = "only one capture file, please ('" + std::string(args[optind + 1]) + "' is a second)";
        return false;
    }
    // Checked after the loop because options may come in any order: --interval can precede the
    // --live and --format json that it needs.
    if (!CheckCombination(options, haveCapture, error)) return false;
    out = std::move(options);
    return true;
}

}  // namespace kestrine::replay
