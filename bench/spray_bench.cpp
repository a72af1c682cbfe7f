// SPDX-License-Identifier: Apache-2.0
// A spray of forged SSRCs: 10,000,000 report blocks about random SSRC pairs,
// at 1,000,000 blocks a second (RRs of 20 blocks, either direction), over 10
// s of a 20 s capture, mixed with 1,000 real streams that report every 5 s;
// 200 of them start reporting in the middle of the spray.
//
// Two figures against their target (under 300 MiB), and whether every real
// stream ends in its table with its right figures:
// - kestrine-replay's peak memory on the capture (its tables read back from
//   its TSV output);
// - the window's: its monitor core with the quality figures and their
//   history, and its five tables' rows filled as after every poll cycle
//   (monitor/tables/headless_monitor.h), in a process of its own.
//
//   spray_bench [--dir DIR]   the capture is written to DIR (default /tmp)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/rtcpgen/frames.h"
#include "bench/rtcpgen/pcap_writer.h"
#include "bench/support/child_run.h"
#include "bench/support/figures.h"
#include "extract/capture_file_reader.h"
#include "monitor/tables/headless_monitor.h"

namespace {

using namespace kestrine;

constexpr uint32_t kReal = 1000;
constexpr uint32_t kLateFrom = 800;           // streams from here start in the spray
constexpr uint64_t kSecond = 1'000'000;       // µs
constexpr uint64_t kStart = 1'700'000'000 * kSecond;
constexpr uint64_t kSprayFrom = 2 * kSecond, kSprayTo = 12 * kSecond, kEnd = 20 * kSecond;
constexpr uint64_t kLateStart = 5 * kSecond;  // in the middle of the spray
constexpr int kBlocksPerRr = 20;              // 488 bytes: within the 500 a record keeps
constexpr double kTargetMiB = 300;

uint32_t Sender(uint32_t i) { return 0x10000000 + i; }
uint32_t Receiver(uint32_t i) { return 0x20000000 + i; }
bool Sent(uint32_t i) { return i % 2 == 1; }

// A real stream's report number r, and what its row then shows.
struct Figures {
    uint32_t fraction, lost, jitter;
};
Figures RealFigures(uint32_t i, uint32_t r) { return {(i + r) % 256, i * 10 + r, i + 7 * r}; }

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// An RR from `reporter` with one block per source.
void Rr(uint32_t reporter, const std::vector<std::pair<uint32_t, Figures>>& blocks, std::vector<uint8_t>& b) {
    b.clear();
    b.push_back(uint8_t(0x80 | blocks.size()));
    b.push_back(201);
    const uint16_t words = uint16_t(1 + 6 * blocks.size());
    b.push_back(uint8_t(words >> 8));
    b.push_back(uint8_t(words));
    Put32(b, reporter);
    for (const auto& [ssrc, f] : blocks) {
        Put32(b, ssrc);
        Put32(b, f.fraction << 24 | (f.lost & 0xFFFFFF));
        Put32(b, 1000);  // extended highest sequence number
        Put32(b, f.jitter);
        Put32(b, 0);  // LSR
        Put32(b, 0);  // DLSR
    }
}

struct Event {
    uint64_t timeUs;
    int64_t real;  // the real stream, or -1 for a spray compound
    uint32_t report;
};

bool WriteCapture(const std::string& path, std::string& error) {
    std::vector<Event> events;
    for (uint32_t i = 0; i < kReal; ++i) {
        const uint64_t first = (i >= kLateFrom ? kLateStart : 0) + i * 5000;
        uint32_t r = 0;
        for (uint64_t t = first; t < kEnd; t += 5 * kSecond) events.push_back({t, i, r++});
    }
    const uint64_t sprayCompounds = 10'000'000 / kBlocksPerRr;
    for (uint64_t n = 0; n < sprayCompounds; ++n)
        events.push_back({kSprayFrom + n * (kSprayTo - kSprayFrom) / sprayCompounds, -1, 0});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.timeUs < b.timeUs; });

    rtcpgen::PcapWriter writer;
    if (!writer.Open(path, error)) return false;
    std::mt19937_64 random(20250103);
    rtcpgen::Compound compound;
    std::vector<uint8_t> frame;
    std::vector<std::pair<uint32_t, Figures>> blocks;
    for (const Event& e : events) {
        blocks.clear();
        if (e.real >= 0) {
            const uint32_t i = uint32_t(e.real);
            blocks.push_back({Sender(i), RealFigures(i, e.report)});
            Rr(Receiver(i), blocks, compound.bytes);
            compound.stream = i;
            compound.sent = Sent(i);
        } else {
            for (int k = 0; k < kBlocksPerRr; ++k) blocks.push_back({uint32_t(random()), {1, 1, 1}});
            Rr(uint32_t(random()), blocks, compound.bytes);
            compound.stream = uint32_t(random() % 1000);
            compound.sent = random() % 2;
        }
        rtcpgen::CookedFrame(compound, frame);
        writer.Write(kStart + e.timeUs, frame);
    }
    return writer.Close(error);
}

// The last report of every real stream, as its row should show it.
struct Expected {
    uint32_t lastReport[kReal];
    Expected() {
        for (uint32_t i = 0; i < kReal; ++i) {
            const uint64_t first = (i >= kLateFrom ? kLateStart : 0) + i * 5000;
            lastReport[i] = uint32_t((kEnd - 1 - first) / (5 * kSecond));
        }
    }
};

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

// The real streams whose rows in kestrine-replay's TSV show the figures of
// their last report.
uint32_t RealRowsRight(const std::string& tsvPath) {
    std::ifstream in(tsvPath);
    std::string line, section;
    std::vector<bool> right(kReal, false);
    const Expected expected;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            section = line;
            continue;
        }
        if (section != "[Sent]" && section != "[Received]") continue;
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() < 5) continue;
        const uint32_t sender = uint32_t(std::strtoul(cells[0].c_str() + cells[0].rfind('(') + 1, nullptr, 16));
        const uint32_t i = sender - Sender(0);
        if (i >= kReal || cells[1] != " (" + Hex(Receiver(i)) + ")") continue;
        const Figures f = RealFigures(i, expected.lastReport[i]);
        right[i] = (section == "[Sent]") == Sent(i) && cells[2] == std::to_string(f.fraction) &&
                   cells[3] == std::to_string(f.lost) && cells[4] == std::to_string(f.jitter);
    }
    return uint32_t(std::count(right.begin(), right.end(), true));
}

// The window's part: its tables and quality figures over the capture, in
// poll cycles of 500 ms of capture time, the rows filled after each.
int RunWindow(const std::string& capture) {
    std::string error;
    std::unique_ptr<CaptureFileReader> reader = CaptureFileReader::Open(capture, error);
    if (!reader) return 1;
    HeadlessMonitor monitor;
    ExtractedRecord extracted;
    uint64_t cycleEndUs = 0;
    while (reader->Next(extracted)) {
        if (cycleEndUs == 0) cycleEndUs = extracted.timeUs;
        while (extracted.timeUs >= cycleEndUs) {
            monitor.Update();
            monitor.core.AgeTables();
            cycleEndUs += kPollIntervalMs * 1000;
        }
        CapturedPacket record;
        record.direction = extracted.direction;
        record.length = extracted.length;
        record.timeUs = extracted.timeUs;
        record.data = extracted.payload.first(std::min(extracted.payload.size(), kMaxRecordData));
        monitor.core.HandleRecord(record);
    }
    monitor.Update();
    const Expected expected;
    uint32_t right = 0;
    for (uint32_t i = 0; i < kReal; ++i) {
        const std::optional<Stream> s = monitor.core.streams(Sent(i)).Find(Sender(i), Receiver(i));
        const Figures f = RealFigures(i, expected.lastReport[i]);
        right += s && uint32_t(s->fractionLost) == f.fraction && uint32_t(s->cumulativeLost) == f.lost &&
                 s->jitter == f.jitter;
    }
    const int rows = monitor.sent.rowCount() + monitor.received.rowCount();
    std::printf("%u %d %.1f\n", right, rows, bench::OwnPeakRssMiB());
    return reader->error().empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window" && i + 1 < argc) return RunWindow(argv[i + 1]);
        if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
    }
    const std::string capture = dir + "/kestrine-spray.pcap", tsv = dir + "/kestrine-spray.tsv";
    std::string error;
    if (!WriteCapture(capture, error)) {
        std::fprintf(stderr, "spray_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("Spray of 10,000,000 forged report blocks at 1,000,000/s with %u real streams (%u starting "
                "in the spray):\n", kReal, kReal - kLateFrom);
    const bench::ChildRun replay = bench::RunChild({KESTRINE_REPLAY_PATH, capture}, tsv);
    const uint32_t replayRight = replay.ok ? RealRowsRight(tsv) : 0;
    std::printf("  kestrine-replay: peak %.1f MiB (target under %.0f), %.1f s, real streams right %u of %u\n",
                replay.peakRssMiB, kTargetMiB, replay.seconds, replayRight, kReal);

    const std::string window = dir + "/kestrine-spray-window.txt";
    const bench::ChildRun run = bench::RunChild({"/proc/self/exe", "--window", capture}, window);
    uint32_t windowRight = 0;
    int rows = 0;
    double windowPeak = 0;
    if (std::FILE* f = std::fopen(window.c_str(), "r")) {
        if (std::fscanf(f, "%u %d %lf", &windowRight, &rows, &windowPeak) != 3) windowRight = 0;
        std::fclose(f);
    }
    std::printf("  window's tables and quality figures: peak %.1f MiB (target under %.0f), %d report rows, "
                "real streams right %u of %u\n", windowPeak, kTargetMiB, rows, windowRight, kReal);
    bench::PrintFigure("spray.replay_peak_mib", replay.peakRssMiB, "target under 300");
    bench::PrintFigure("spray.replay_real_streams_right", replayRight, "target 1000");
    bench::PrintFigure("spray.window_peak_mib", windowPeak, "target under 300");
    bench::PrintFigure("spray.window_real_streams_right", windowRight, "target 1000");
    ::unlink(capture.c_str());
    ::unlink(tsv.c_str());
    ::unlink(window.c_str());
    return replay.ok && run.ok ? 0 : 1;
}
