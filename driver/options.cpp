// SPDX-License-Identifier: Apache-2.0
#include "driver/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kestrine {
namespace {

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

}  // namespace

const char* UsageText() {
    return "usage: norveld [-i IFACE | -r FILE [--speed X | --fast] [--loop]] [--local ADDR]...\n"
           "               [--queue N] [--max-clients N] [--socket PATH]\n"
           "               [--user NAME] [--group NAME] [-v]\n"
           "Captures the RTCP packets that this host sends and receives and serves them\n"
           "to the Kestrine monitor.\n"
           "  -i IFACE        capture live on IFACE (default: any)\n"
           "  -r FILE         replay a pcap or pcapng file instead\n"
           "  --speed X       replay X times as fast as captured (default 1)\n"
           "  --fast          replay as fast as the monitor reads, dropping nothing\n"
           "  --loop          start the file again at its end\n"
           "  --local ADDR    a packet from ADDR was sent by this host; any other was\n"
           "                  received (repeatable; overrides the link layer)\n"
           "  --queue N       queue at most N records for each client (default 262144)\n"
           "  --max-clients N serve at most N clients at once, 1 to 64 (default 8)\n"
           "  --socket PATH   serve on PATH (default /run/norvel as root,\n"
           "                  else $XDG_RUNTIME_DIR/norvel)\n"
           "  --user NAME     user to run as after opening the capture, when started\n"
           "                  as root (default: the sudo user, else nobody)\n"
           "  --group NAME    group whose members may use the device (default: norvel)\n"
           "  -v              log a statistics line every 10 s\n"
           "  --version       print the version and exit\n"
           "Started by norveld.socket, it serves on the socket systemd passes in.\n";
}

std::optional<ServiceOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    ServiceOptions o;
    bool haveInterface = false, haveSpeed = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "-v" || a == "--verbose") {
            o.verbose = true;
        } else if (a == "--fast") {
            o.fast = true;
        } else if (a == "--loop") {
            o.loop = true;
        } else if (a == "-i" || a == "--interface") {
            if (!value(o.interface)) return std::nullopt;
            haveInterface = true;
        } else if (a == "-r" || a == "--read") {
            if (!value(o.file)) return std::nullopt;
        } else if (a == "--speed") {
            if (!value(v)) return std::nullopt;
            if (!ParseSpeed(v, o.speed)) {
                error = "--speed needs a positive number, not '" + v + "'";
                return std::nullopt;
            }
            haveSpeed = true;
        } else if (a == "--queue") {
            if (!value(v)) return std::nullopt;
            if (!ParseCount(v, o.queueCapacity) || o.queueCapacity < 1 || o.queueCapacity > kMaxQueueCapacity) {
                error = "--queue needs a count from 1 to " + std::to_string(kMaxQueueCapacity) + ", not '" + v + "'";
                return std::nullopt;
            }
        } else if (a == "--max-clients") {
            if (!value(v)) return std::nullopt;
            if (!ParseCount(v, o.maxClients) || o.maxClients < 1 || o.maxClients > kMaxClients) {
                error = "--max-clients needs a count from 1 to " + std::to_string(kMaxClients) + ", not '" + v + "'";
                return std::nullopt;
            }
        } else if (a == "--local") {
            if (!value(v)) return std::nullopt;
            auto address = IpAddress::Parse(v);
            if (!address) {
                error = "--local needs an IPv4 or IPv6 address, not '" + v + "'";
                return std::nullopt;
            }
            o.local.push_back(*address);
        } else if (a == "--socket") {
            if (!value(o.socketPath)) return std::nullopt;
        } else if (a == "--user") {
            if (!value(o.user)) return std::nullopt;
        } else if (a == "--group") {
            if (!value(o.group)) return std::nullopt;
        } else {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    if (o.help || o.version) return o;
    if (haveInterface && !o.file.empty()) {
        error = "-i and -r exclude each other";
        return std::nullopt;
    }
    if (o.file.empty() && (haveSpeed || o.fast || o.loop)) {
        error = "--speed, --fast and --loop apply to -r only";
        return std::nullopt;
    }
    if (haveSpeed && o.fast) {
        error = "--speed and --fast exclude each other";
        return std::nullopt;
    }
    return o;
}

}  // namespace kestrine
