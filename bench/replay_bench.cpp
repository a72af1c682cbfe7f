// SPDX-License-Identifier: Apache-2.0
// Whole replay of a capture file by kestrine-replay (extraction, walk, the five
// tables, statistics and the dump text, all printed), against the floor of a
// plain libpcap read loop over the same file and against tshark extracting the
// same RTCP fields. Prints the figures and the ratios.
//
//   replay_bench --capture=FILE [--tshark-capture=PREFIX_FILE] [--replay=PATH]
//                [benchmark options]
// The file comes from rtcpgen. tshark may be given a prefix of the file (the
// first packets of the same traffic) when the whole would take too long; its
// time is then compared per packet.

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bench/support/child_run.h"

namespace {

using kestrine::bench::ChildRun;
using kestrine::bench::RunChild;

std::string g_capture;
std::string g_tsharkCapture;
std::string g_replay = KESTRINE_REPLAY_PATH;

struct Figure {
    double seconds = std::numeric_limits<double>::infinity();  // best run
    double packets = 0;
    double peakRssMiB = 0;
    bool ran = false;
    double nsPerPacket() const { return packets > 0 ? seconds * 1e9 / packets : 0; }
};
Figure g_floor, g_replayFigure, g_tshark;

// Frames of the file and the bytes in them, by libpcap and nothing else.
bool PcapReadLoop(const std::string& path, uint64_t& frames, uint64_t& bytes) {
    char errbuf[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(path.c_str(), errbuf);
    if (!p) return false;
    pcap_pkthdr* header;
    const u_char* data;
    frames = bytes = 0;
    while (pcap_next_ex(p, &header, &data) == 1) {
        ++frames;
        bytes += header->caplen;
        benchmark::DoNotOptimize(data);
    }
    pcap_close(p);
    return true;
}

void Record(benchmark::State& state, Figure& f, double seconds, double packets, double rss) {
    state.SetIterationTime(seconds);
    f.ran = true;
    f.packets = packets;
    f.seconds = std::min(f.seconds, seconds);
    f.peakRssMiB = std::max(f.peakRssMiB, rss);
}

void BM_PcapReadLoop(benchmark::State& state) {
    uint64_t frames = 0, bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!PcapReadLoop(g_capture, frames, bytes)) {
            state.SkipWithError("libpcap cannot read the capture");
            return;
        }
        Record(state, g_floor, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               double(frames), 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames));
}

void BM_KestrineReplay(benchmark::State& state) {
    uint64_t frames = 0, bytes = 0;
    PcapReadLoop(g_capture, frames, bytes);
    for (auto _ : state) {
        const ChildRun run = RunChild({g_replay, "--dump", g_capture});
        if (!run.ok) {
            state.SkipWithError("kestrine-replay failed");
            return;
        }
        Record(state, g_replayFigure, run.seconds, double(frames), run.peakRssMiB);
    }
    state.counters["peak_RSS_MiB"] = g_replayFigure.peakRssMiB;
    state.SetItemsProcessed(int64_t(state.iterations() * frames));
}

void BM_TsharkFields(benchmark::State& state) {
    uint64_t frames = 0, bytes = 0;
    PcapReadLoop(g_tsharkCapture, frames, bytes);
    const std::vector<std::string> argv = {"tshark", "-n",
                                           "-r",     g_tsharkCapture,
                                           "-o",     "rtcp.heuristic_rtcp:TRUE",
                                           "-d",     "udp.port==30001-30031,rtcp",
                                           "-T",     "fields",
                                           "-E",     "occurrence=a",
                                           "-e",     "frame.number",
                                           "-e",     "rtcp.pt",
                                           "-e",     "rtcp.senderssrc",
                                           "-e",     "rtcp.sender.packetcount",
                                           "-e",     "rtcp.sender.octetcount",
                                           "-e",     "rtcp.ssrc.identifier",
                                           "-e",     "rtcp.ssrc.fraction",
                                           "-e",     "rtcp.ssrc.cum_nr",
                                           "-e",     "rtcp.ssrc.jitter",
                                           "-e",     "rtcp.sdes.type",
                                           "-e",     "rtcp.sdes.text"};
    for (auto _ : state) {
        const ChildRun run = RunChild(argv);
        if (!run.ok) {
            state.SkipWithError("tshark failed (is it installed?)");
            return;
        }
        Record(state, g_tshark, run.seconds, double(frames), run.peakRssMiB);
    }
    state.counters["peak_RSS_MiB"] = g_tshark.peakRssMiB;
    state.SetItemsProcessed(int64_t(state.iterations() * frames));
}

BENCHMARK(BM_PcapReadLoop)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KestrineReplay)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsharkFields)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
    std::printf("\nWhole replay, per packet (best run):\n");
    auto line = [](const char* name, const Figure& f) {
        if (!f.ran) return;
        std::printf("  %-34s %9.0f packets  %9.3f s  %8.1f ns/packet", name, f.packets, f.seconds, f.nsPerPacket());
        if (f.peakRssMiB > 0) std::printf("  peak RSS %.1f MiB", f.peakRssMiB);
        std::printf("\n");
    };
    line("libpcap read loop (floor)", g_floor);
    line("kestrine-replay --dump", g_replayFigure);
    line("tshark -T fields (RTCP forced)", g_tshark);
    if (g_floor.ran && g_replayFigure.ran)
        std::printf("RATIO replay/floor %.2f (target at most 8)\n",
                    g_replayFigure.nsPerPacket() / g_floor.nsPerPacket());
    if (g_tshark.ran && g_replayFigure.ran)
        std::printf(
            "RATIO tshark/replay %.1f (target at least 30)%s\n", g_tshark.nsPerPacket() / g_replayFigure.nsPerPacket(),
            g_tshark.packets < g_replayFigure.packets ? " [tshark timed on a prefix, compared per packet]" : "");
    if (g_replayFigure.ran) std::printf("PEAK_RSS replay %.1f MiB\n", g_replayFigure.peakRssMiB);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--capture=", 0) == 0)
            g_capture = arg.substr(10);
        else if (arg.rfind("--tshark-capture=", 0) == 0)
            g_tsharkCapture = arg.substr(17);
        else if (arg.rfind("--replay=", 0) == 0)
            g_replay = arg.substr(9);
        else
            rest.push_back(argv[i]);
    }
    if (g_capture.empty()) {
        std::fprintf(stderr, "replay_bench: give --capture=FILE (made by rtcpgen --out)\n");
        return 2;
    }
    if (g_tsharkCapture.empty()) g_tsharkCapture = g_capture;
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
