// SPDX-License-Identifier: Apache-2.0
#include "driver/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kestrine {
namespace {

// Long-only options take values past any character, so that getopt's optopt
// tells them from the short ones.
enum : int {
    kOptSpeed = 256,
    kOptFast,
    kOptLoop,
    kOptLocal,
    kOptQueue,
    kOptMaxClients,
    kOptSocket,
    kOptUser,
    kOptGroup,
    kOptVersion,
};

const option kLongOptions[] = {
    {"interface", required_argument, nullptr, 'i'},
    {"read", required_argument, nullptr, 'r'},
    {"speed", required_argument, nullptr, kOptSpeed},
    {"fast", no_argument, nullptr, kOptFast},
    {"loop", no_argument, nullptr, kOptLoop},
    {"local", required_argument, nullptr, kOptLocal},
    {"queue", required_argument, nullptr, kOptQueue},
    {"max-clients", required_argument, nullptr, kOptMaxClients},
    {"socket", required_argument, nullptr, kOptSocket},
    {"user", required_argument, nullptr, kOptUser},
    {"group", required_argument, nullptr, kOptGroup},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

bool ParseCount(const std::string& text, size_t& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = size_t(v);
    return true;
}

bool ParseSpeed(const std::string& text, double& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return false;
    out = v;
    return true;
}

// The option getopt stopped at, as the user wrote it: "-x" for a short one
// (even inside "-vx"), the argument up to any '=' for a long one.
std::string OptionName(const std::string& arg, int shortOption) {
    if (shortOption > 0 && shortOption < 256 && std::isalnum(shortOption) && arg.rfind("--", 0) != 0)
        return std::string("-") + char(shortOption);
    return arg.substr(0, arg.find('='));
}

bool CountInRange(const std::string& name, const std::string& text, size_t max, size_t& out, std::string& error) {
    if (ParseCount(text, out) && out >= 1 && out <= max) return true;
    error = name + " needs a number from 1 to " + std::to_string(max) + ", not '" + text + "'";
    return false;
}

// A path or a name: getopt takes "--socket=" as an empty value.
bool NonEmpty(const std::string& name, const char* text, std::string& out, std::string& error) {
    out = text;
    if (!out.empty()) return true;
    error = name + " needs a value";
    return false;
}

// The cross-option rules, once every option is read.
bool Consistent(const ServiceOptions& o, bool haveInterface, bool haveSpeed, std::string& error) {
    const char* wrong = nullptr;
    if (haveInterface && !o.file.empty())
        wrong = "-i and -r exclude each other";
    else if (o.file.empty() && (haveSpeed || o.fast || o.loop))
        wrong = "--speed, --fast and --loop apply to -r only";
    else if (haveSpeed && o.fast)
        wrong = "--speed and --fast exclude each other";
    if (wrong) error = wrong;
    return wrong == nullptr;
}

}  // namespace

const char* UsageText() {
    return "usage: norveld [-i IFACE | -r FILE [--speed X | --fast] [--loop]] [--local ADDR]...\n"
           "               [--queue N] [--max-clients N] [--socket PATH]\n"
           "               [--user NAME] [--group NAME] [-v]\n"
           "Captures the RTCP packets that this host sends and receives and serves them\n"
           "to the Kestrine monitor.\n"
           "  -i, --interface IFACE  capture live on IFACE (default: any)\n"
           "  -r, --read FILE        replay a pcap or pcapng file instead\n"
           "  --speed X              replay X times as fast as captured (default 1)\n"
           "  --fast                 replay as fast as the monitor reads, dropping nothing\n"
           "  --loop                 start the file again at its end\n"
           "  --local ADDR           a packet from ADDR was sent by this host; any other\n"
           "                         was received (repeatable; overrides the link layer)\n"
           "  --queue N              queue at most N records for each client, 1 to 1048576\n"
           "                         (default 262144)\n"
           "  --max-clients N        serve at most N clients at once, 1 to 64 (default 8)\n"
           "  --socket PATH          serve on PATH (default /run/norvel as root,\n"
           "                         else $XDG_RUNTIME_DIR/norvel)\n"
           "  --user NAME            user to run as after opening the capture, when\n"
           "                         started as root (default: the sudo user, else nobody)\n"
           "  --group NAME           group whose members may use the device\n"
           "                         (default: norvel)\n"
           "  -v, --verbose          log a statistics line every 10 s\n"
           "  -h, --help             print this and exit\n"
           "  --version              print the version and exit\n"
           "Started by norveld.socket, it serves on the socket systemd passes in.\n";
}

namespace {

struct Parsed {
    ServiceOptions o;
    bool haveInterface = false;
    bool haveSpeed = false;
};

// One option getopt recognised, with its value (null for a flag).
bool TakeOption(int c, const char* optionValue, Parsed& p, std::string& error) {
    ServiceOptions& o = p.o;
    const std::string value = optionValue ? optionValue : "";
    switch (c) {
        case 'i':
            p.haveInterface = true;
            return NonEmpty("-i", optionValue, o.interface, error);
        case 'r':
            return NonEmpty("-r", optionValue, o.file, error);
        case kOptSpeed:
            p.haveSpeed = true;
            if (ParseSpeed(value, o.speed)) return true;
            error = "--speed needs a positive number, not '" + value + "'";
            return false;
        case kOptLocal:
            if (auto address = IpAddress::Parse(value)) {
                o.local.push_back(*address);
                return true;
            }
            error = "--local needs an IPv4 or IPv6 address, not '" + value + "'";
            return false;
        case kOptQueue:
            return CountInRange("--queue", value, kMaxQueueCapacity, o.queueCapacity, error);
        case kOptMaxClients:
            return CountInRange("--max-clients", value, kMaxClients, o.maxClients, error);
        case kOptSocket:
            return NonEmpty("--socket", optionValue, o.socketPath, error);
        case kOptUser:
            return NonEmpty("--user", optionValue, o.user, error);
        case kOptGroup:
            return NonEmpty("--group", optionValue, o.group, error);
        case kOptFast:
            return o.fast = true;
        case kOptLoop:
            return o.loop = true;
        case 'v':
            return o.verbose = true;
        case 'h':
            return o.help = true;
        case kOptVersion:
            return o.version = true;
    }
    return false;
}

// What getopt refused in `arg`: ':' for a missing value, '?' otherwise.
std::string Refusal(int c, const std::string& arg) {
    if (c == ':') return OptionName(arg, optopt) + " needs a value";
    // glibc names a known long option in optopt when it was given a value it
    // does not take, and leaves it 0 for an unknown one.
    if (arg.rfind("--", 0) == 0 && optopt != 0) return OptionName(arg, 0) + " takes no value";
    return "unknown option '" + OptionName(arg, optopt) + "'";
}

}  // namespace

std::optional<ServiceOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    // getopt permutes argv; it gets copies, and a name in front.
    std::vector<std::string> words{"norveld"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = int(words.size());

    Parsed parsed;
    // 0 starts getopt over (GNU), so that it can parse more than one command
    // line in a process; ':' first makes it quiet, and tell a missing value
    // from an unknown option.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;  // the argument getopt is about to read
        const int c = getopt_long(argc, argv.data(), ":i:r:vh", kLongOptions, nullptr);
        if (c == -1) break;
        if (c == ':' || c == '?') {
            error = Refusal(c, previous < argc ? argv[previous] : "");
            return std::nullopt;
        }
        if (!TakeOption(c, optarg, parsed, error)) return std::nullopt;
    }
    if (optind < argc) {
        error = "unexpected argument '" + std::string(argv[optind]) + "'";
        return std::nullopt;
    }
    if (parsed.o.help || parsed.o.version) return parsed.o;
    if (!Consistent(parsed.o, parsed.haveInterface, parsed.haveSpeed, error)) return std::nullopt;
    return parsed.o;
}

}  // namespace kestrine
