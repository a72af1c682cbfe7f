// SPDX-License-Identifier: Apache-2.0
// Whole replay of a capture file by kestrine-replay (extraction, walk, the
// tables and statistics, printed as text), against the floor of a plain
// libpcap read loop that touches every byte of every packet, and against
// tshark printing the fields the tables are made of and no more. Each of the
// three runs N times, in turns (floor, replay, tshark, floor, ...) so that a
// busy moment on the machine falls on all three alike; the figures are the
// median, minimum and maximum time per packet, and the ratios are of medians.
// The programs' output goes to /dev/null.
//
//   replay_bench --capture=FILE [--tshark-capture=PREFIX_FILE] [--mix=NAME]
//                [--runs=3] [--replay=PATH]
// The file comes from rtcpgen. tshark may be given a prefix of the file (the
// first packets of the same traffic) when the whole would take too long; its
// time is then compared per packet, and its peak memory is the prefix's.

#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rtcpgen/frames.h"
#include "bench/support/child_run.h"
#include "bench/support/figures.h"

namespace {

using namespace kestrine::bench;

struct Options {
    std::string capture, tsharkCapture, mix = "today", replay = KESTRINE_REPLAY_PATH;
    int runs = 3;
};

struct Program {
    explicit Program(const char* n) : name(n) {}
    const char* name;
    std::vector<double> nsPerPacket;
    double packets = 0;
    double peakMiB = 0;
    bool failed = false;
};

// Frames of the file and a sum of all their bytes, by libpcap and nothing
// else: the least any reader of the file has to do. False if libpcap cannot
// open it.
bool PcapReadLoop(const std::string& path, uint64_t& frames, uint64_t& sum) {
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(path.c_str(), errbuf);
    if (!p) return false;
    pcap_pkthdr* header;
    const u_char* data;
    frames = sum = 0;
    while (pcap_next_ex(p, &header, &data) == 1) {
        ++frames;
        for (uint32_t i = 0; i < header->caplen; ++i) sum += data[i];
    }
    pcap_close(p);
    return true;
}

uint64_t CountFrames(const std::string& path) {
    uint64_t frames = 0, sum = 0;
    return PcapReadLoop(path, frames, sum) ? frames : 0;
}

std::vector<std::string> TsharkArgs(const std::string& file) {
    const std::string ports = "udp.port==" + std::to_string(kestrine::rtcpgen::kRtcpPortFirst) + "-" +
                              std::to_string(kestrine::rtcpgen::kRtcpPortLast) + ",rtcp";
    std::vector<std::string> argv = {"tshark", "-n", "-r", file, "-d", ports, "-T", "fields", "-E", "occurrence=a"};
    // Work the tables do not need, turned off.
    for (const char* pref :
         {"rtcp.show_setup_info:FALSE", "udp.calculate_timestamps:FALSE", "udp.summary_in_tree:FALSE",
          "frame.generate_epoch_time:FALSE", "frame.generate_bits_field:FALSE"})
        argv.insert(argv.end(), {"-o", pref});
    // The counters (type, size), the report-block tables, the RTP sums and the SDES table.
    for (const char* field : {"rtcp.pt", "rtcp.length", "rtcp.senderssrc", "rtcp.sender.packetcount",
                              "rtcp.sender.octetcount", "rtcp.ssrc.identifier", "rtcp.ssrc.fraction",
                              "rtcp.ssrc.cum_nr", "rtcp.ssrc.jitter", "rtcp.sdes.type", "rtcp.sdes.text"})
        argv.insert(argv.end(), {"-e", field});
    return argv;
}

void Note(Program& p, double seconds, double peakMiB) {
    p.nsPerPacket.push_back(seconds * 1e9 / p.packets);
    p.peakMiB = std::max(p.peakMiB, peakMiB);
}

void RunFloor(const Options& o, Program& p) {
    uint64_t frames = 0, sum = 0;
    const auto start = std::chrono::steady_clock::now();
    p.failed = !PcapReadLoop(o.capture, frames, sum);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!p.failed) Note(p, seconds, 0);
    if (sum == 1) std::printf(" ");  // the sum is used, so the loop is not optimised away
}

void RunChildProgram(const std::vector<std::string>& argv, Program& p) {
    const ChildRun run = RunChild(argv);
    if (!run.ok) {
        std::fprintf(stderr, "replay_bench: %s exited with status %d\n", argv[0].c_str(), run.status);
        p.failed = true;
        return;
    }
    Note(p, run.seconds, run.peakRssMiB);
}

void Report(const Options& o, const Program& p, const std::string& key, bool peak) {
    const Spread s = SpreadOf(p.nsPerPacket);
    std::printf("  %-34s %9.0f packets  %8.1f ns/packet (min %.1f, max %.1f; %.2f s median)", p.name, p.packets,
                s.median, s.min, s.max, s.median * p.packets / 1e9);
    if (peak) std::printf("  peak RSS %.1f MiB", p.peakMiB);
    std::printf("\n");
    const std::string prefix = "replay." + o.mix + "." + key;
    PrintFigure(prefix + "_ns", s.median, "median of " + std::to_string(s.runs));
    PrintFigure(prefix + "_ns_min", s.min);
    PrintFigure(prefix + "_ns_max", s.max);
    if (peak) PrintFigure(prefix + "_peak_mib", p.peakMiB, "largest of the runs");
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) {
            const std::string prefix = std::string(name) + "=";
            return arg.rfind(prefix, 0) == 0 ? arg.substr(prefix.size()) : std::string();
        };
        if (!value("--capture").empty())
            o.capture = value("--capture");
        else if (!value("--tshark-capture").empty())
            o.tsharkCapture = value("--tshark-capture");
        else if (!value("--mix").empty())
            o.mix = value("--mix");
        else if (!value("--replay").empty())
            o.replay = value("--replay");
        else if (!value("--runs").empty())
            o.runs = std::max(1, std::stoi(value("--runs")));
        else
            return false;
    }
    if (o.tsharkCapture.empty()) o.tsharkCapture = o.capture;
    return !o.capture.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: replay_bench --capture=FILE [--tshark-capture=PREFIX_FILE] [--mix=NAME] [--runs=3] "
                     "[--replay=PATH]\n");
        return 2;
    }
    Program floor{"libpcap read loop (floor)"}, replay{"kestrine-replay"}, tshark{"tshark -T fields"};
    floor.packets = replay.packets = double(CountFrames(o.capture));
    tshark.packets = double(CountFrames(o.tsharkCapture));
    if (floor.packets == 0 || tshark.packets == 0) {
        std::fprintf(stderr, "replay_bench: libpcap cannot read %s\n", o.capture.c_str());
        return 1;
    }
    const std::vector<std::string> replayArgs = {o.replay, o.capture};
    const std::vector<std::string> tsharkArgs = TsharkArgs(o.tsharkCapture);
    for (int run = 0; run < o.runs; ++run) {
        RunFloor(o, floor);
        if (!replay.failed) RunChildProgram(replayArgs, replay);
        if (!tshark.failed) RunChildProgram(tsharkArgs, tshark);
        std::fprintf(stderr, "replay_bench: %s, run %d of %d done\n", o.mix.c_str(), run + 1, o.runs);
    }
    std::printf("Whole replay, mix %s, %d runs each (median, min, max per packet):\n", o.mix.c_str(), o.runs);
    if (!floor.failed) Report(o, floor, "floor", false);
    if (!replay.failed) Report(o, replay, "replay", true);
    if (!tshark.failed) Report(o, tshark, "tshark", true);
    const double f = SpreadOf(floor.nsPerPacket).median, r = SpreadOf(replay.nsPerPacket).median,
                 t = SpreadOf(tshark.nsPerPacket).median;
    const std::string prefix = "replay." + o.mix + ".";
    if (!floor.failed && !replay.failed) PrintFigure(prefix + "replay_over_floor", r / f, "target at most 8");
    if (!tshark.failed && !replay.failed)
        PrintFigure(prefix + "tshark_over_replay", t / r,
                    tshark.packets < replay.packets ? "target at least 30; tshark on a prefix, per packet"
                                                    : "target at least 30");
    return floor.failed || replay.failed || tshark.failed ? 1 : 0;
}
