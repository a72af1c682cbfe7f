// SPDX-License-Identifier: Apache-2.0
// rtcpgen: synthetic RTCP of a media server, as a capture file or as live UDP
// load to 127.0.0.1.
//
//   rtcpgen --out FILE [--count N] [--streams S] [--duration SECONDS] [--mix M]
//   rtcpgen --send RATE [--count N] [--seconds T] [--streams S] [--mix M] [--threads K]

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/rtcpgen/frames.h"
#include "bench/rtcpgen/pcap_writer.h"
#include "bench/rtcpgen/traffic.h"
#include "bench/rtcpgen/udp_load.h"

namespace {

using namespace kestrine::rtcpgen;

// Turns the command line into one of two runs over a TrafficModel. main() answers a lone help
// flag, lets Parse() fill Options and settle that exactly one mode was chosen, then passes them to
// WriteFile() or Send(). The exit status is 0 on success, 1 when a run fails and 2 for a bad
// command line.
constexpr char kUsage[] =
    "usage: rtcpgen --out FILE [--count N] [--streams S] [--duration SECONDS] [--mix M]\n"
    "       rtcpgen --send RATE [--count N] [--seconds T] [--streams S] [--mix M] [--threads K]\n"
    "Writes N RTCP compounds (SR or RR with report blocks, SDES, some BYE) of S\n"
    "streams as a pcap file of cooked frames, both directions, spread evenly over\n"
    "SECONDS (default: every stream reports every 5 s); or sends them as UDP to\n"
    "127.0.0.1 at RATE per second until N are sent or T seconds have passed,\n"
    "from K threads that share the compounds out.\n"
    "M is the mix of packets: today (SR or RR with 1 to 4 blocks, SDES CNAME),\n"
    "sr-heavy (mostly SR with 1 to 4 blocks, SDES CNAME, NAME and TOOL) or\n"
    "rr-heavy (RR with 8 to 31 blocks, SDES CNAME) or rr-random (as rr-heavy, each\n"
    "compound's stream, direction, sources and figures at random).\n"
    "Defaults: N 1000000, S 10000, T 10 (at most 600), M today, K 1 (at most 16).\n";

// The usage text repeats this limit, the report interval and the thread limit as literals, so a
// change here has to be made there too.
constexpr double kMaxSeconds = 600;
constexpr double kReportIntervalSeconds = 5;
constexpr unsigned kMaxThreads = 16;

// Only WriteFile() reads duration, and only Send() reads rate, seconds and threads. Parse() still
// accepts, say, --threads with --out, where it has no effect.
struct Options {
    std::string out;
    double rate = 0;
    uint64_t count = 1000000;
    uint32_t streams = 10000;
    double duration = 0;  // 0: from the report interval
    double seconds = 10;
    Mix mix = Mix::Today;
    unsigned threads = 1;
};

// The whole text must be the number: from_chars reads "10k" as 10 but leaves ptr at the k, so it
// is refused. Empty or out-of-range text sets ec.
template <class T>
bool Number(std::string_view text, T& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool Parse(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Every option takes a value, and this is checked before the name, so an unknown word at
        // the end is reported as lacking one.
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--out")
            o.out = value;
        else if (arg == "--send")
            ok = Number(value, o.rate) && o.rate > 0 && o.rate <= 1e7;
        else if (arg == "--count")
            ok = Number(value, o.count) && o.count > 0;
        else if (arg == "--streams")
            ok = Number(value, o.streams) && o.streams >= 4;
        else if (arg == "--duration")
            ok = Number(value, o.duration) && o.duration > 0;
        else if (arg == "--mix")
            ok = ParseMix(value, o.mix);
        else if (arg == "--threads")
            ok = Number(value, o.threads) && o.threads >= 1 && o.threads <= kMaxThreads;
        else if (arg == "--seconds")
            ok = Number(value, o.seconds) && o.seconds > 0 && o.seconds <= kMaxSeconds;
        else {
            error = "unknown option " + std::string(arg);
            return false;
        }
        if (!ok) {
            error = "bad value '" + std::string(value) + "' for " + std::string(arg);
            return false;
        }
    }
    // --send refuses 0, so a rate of 0 means it was not given. The two sides are equal when both
    // modes are given (false, false) or neither is (true, true); only one of them alone passes.
    if (o.out.empty() == (o.rate == 0)) {
        error = "give either --out FILE or --send RATE";
        return false;
    }
    return true;
}

int WriteFile(const Options& o) {
    const TrafficModel model(o.streams, o.mix);
    // One million compounds of 10,000 streams are 100 rounds, at 5 s each 500 s, which puts the
    // frames 500 us apart.
    const double duration = o.duration > 0 ? o.duration : double(o.count) / model.streams() * kReportIntervalSeconds;
    const double stepUs = duration * 1e6 / double(o.count);
    const uint64_t t0 = 1700000000ull * 1000000;
    PcapWriter writer;
    std::string error;
    if (!writer.Open(o.out, error)) {
        std::fprintf(stderr, "rtcpgen: %s\n", error.c_str());
        return 1;
    }
    Compound compound;
    std::vector<uint8_t> frame;
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < o.count; ++i) {
        model.Build(i, compound);
        CookedFrame(compound, frame);
        // Each time is worked out from i, not added up, so the rounding to whole microseconds does
        // not accumulate.
        writer.Write(t0 + uint64_t(double(i) * stepUs), frame);
        bytes += compound.bytes.size();
    }
    // Write() returns nothing, so a failed write is first reported here.
    if (!writer.Close(error)) {
        std::fprintf(stderr, "rtcpgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %llu compounds of %u streams (mix %s) over %.0f s (%.1f bytes of RTCP each) to %s\n",
                static_cast<unsigned long long>(o.count), model.streams(), MixName(o.mix), duration,
                double(bytes) / double(o.count), o.out.c_str());
    return 0;
}

int Send(const Options& o) {
    const TrafficModel model(o.streams, o.mix);
    const LoadPlan plan{o.rate, o.count, o.seconds, o.threads};
    LoadResult result;
    std::string error;
    if (!SendLoad(model, plan, result, error)) {
        std::fprintf(stderr, "rtcpgen: %s\n", error.c_str());
        return 1;
    }
    std::printf("sent %llu failed %llu seconds %.3f rate %.0f\n", static_cast<unsigned long long>(result.sent),
                static_cast<unsigned long long>(result.failed), result.seconds,
                result.seconds > 0 ? double(result.sent) / result.seconds : 0.0);
    // A load that ran to its end still exits with 1 if a single send failed.
    return result.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    // Caught before Parse(), which would refuse a lone flag for want of a value.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!Parse(argc, argv, options, error)) {
        std::fprintf(stderr, "rtcpgen: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    return options.out.empty() ? Send(options) : WriteFile(options);
}
