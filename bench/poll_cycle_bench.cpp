// SPDX-License-Identifier: Apache-2.0
// The poll cycle's cost per record with 200, 20,000 and 200,000 rows in the
// tables: the records of a cycle update rows that exist, as in steady
// traffic, and the cost of one must not grow with the rows. Two figures:
// the drain alone (each record read in batches, counted and walked into the
// tables, rows fetched ahead, as the monitor drains) and the whole cycle
// (aging and statistics too, which pass over every row once a cycle).
// Each is timed over many cycles of 5,000 records; the figures are the
// median, minimum and maximum cycle per record, and the ratios are of medians.
//
//   poll_cycle_bench [--cycles=30] [--rows=N]
//     --rows=N  only the table of N rows (200, 20000 or 200000), for a
//               profile; no ratio is printed

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rtcpgen/traffic.h"
#include "bench/support/figures.h"
#include "bench/support/model_device.h"
#include "monitor/headless_monitor.h"
#include "monitor/poll_cycle.h"

namespace {

using namespace kestrine;

constexpr uint64_t kRecordsPerCycle = 5000;

// 2.5 report rows and one SDES row per stream: 56 streams make 196 rows,
// 5716 make 20,006 and 57,144 make 200,004.
uint32_t StreamsFor(int rows) { return rows <= 200 ? 56 : rows <= 20000 ? 5716 : 57144; }

// Every stream reports every 5 s, as in the captures rtcpgen writes, and the
// timing starts after ten minutes of such traffic: the longest a stream's
// figures look back, so what the monitor keeps per stream (its history, the
// SRs sent) has reached its steady size, as under steady traffic, and the
// tables hold every row.
constexpr double kReportIntervalUs = 5e6;
constexpr uint64_t kWarmRounds = 120;

struct Loaded {
    rtcpgen::TrafficModel model;
    HeadlessMonitor monitor;
    std::vector<std::vector<uint8_t>> records;  // of the cycle queued last
    uint64_t next = 0;                          // the model's next compound

    explicit Loaded(int rows) : model(StreamsFor(rows)) {
        bench::ModelDevice device;
        const uint64_t warm = kWarmRounds * model.streams();
        while (next < warm) {
            QueueCycle(device, std::min(kRecordsPerCycle, warm - next));
            while (device.queued() > 0) monitor.core.RunPollCycle(device, {});
        }
    }
    int rows() const { return monitor.sent.rowCount() + monitor.received.rowCount() + monitor.sdes.rowCount(); }
    // The next `count` compounds of the traffic; the device must have read the last ones.
    void QueueCycle(bench::ModelDevice& device, uint64_t count = kRecordsPerCycle) {
        if (device.queued() > 0) {
            std::fprintf(stderr, "poll_cycle_bench: a cycle left %zu records unread\n", device.queued());
            std::exit(1);
        }
        records = bench::ModelRecords(model, next, count, kReportIntervalUs / model.streams());
        device.Queue(records, 0, records.size());
        next += count;
    }
};

// Nanoseconds per record of each of `cycles` cycles, after two untimed ones.
template <class Cycle>
std::vector<double> TimeCycles(Loaded& l, bench::ModelDevice& device, int cycles, Cycle cycle) {
    std::vector<double> ns;
    for (int i = -2; i < cycles; ++i) {
        l.QueueCycle(device);
        const auto start = std::chrono::steady_clock::now();
        cycle();
        const double took = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (i >= 0) ns.push_back(took / double(kRecordsPerCycle));
    }
    return ns;
}

std::vector<double> TimeDrain(Loaded& l, int cycles) {
    bench::ModelDevice device;
    RecordBuffer buffer{};
    std::vector<uint8_t> batch(kMaxBatchBytes);
    return TimeCycles(l, device, cycles, [&] {
        DrainDevice(
            device, buffer, batch, [&](const CapturedPacket& r) { l.monitor.core.HandleRecord(r); }, {},
            [&](const CapturedPacket& r, size_t distance) { l.monitor.core.Prefetch(r, distance); });
    });
}

std::vector<double> TimeWholeCycle(Loaded& l, int cycles) {
    bench::ModelDevice device;
    return TimeCycles(l, device, cycles, [&] { l.monitor.core.RunPollCycle(device, {}); });
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 30;
    int only = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--cycles=", 0) == 0) cycles = std::max(3, std::atoi(arg.c_str() + 9));
        if (arg.rfind("--rows=", 0) == 0) only = std::atoi(arg.c_str() + 7);
    }
    if (only != 0 && only != 200 && only != 20000 && only != 200000) {
        std::fprintf(stderr, "poll_cycle_bench: --rows takes 200, 20000 or 200000\n");
        return 2;
    }
    std::printf("Poll cycle per record, %llu records a cycle, %d cycles each (median, min, max):\n",
                static_cast<unsigned long long>(kRecordsPerCycle), cycles);
    const int sizes[] = {200, 20000, 200000};
    double drain[3] = {}, whole[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (only != 0 && only != sizes[i]) continue;
        Loaded l(sizes[i]);
        const bench::Spread d = bench::SpreadOf(TimeDrain(l, cycles));
        const bench::Spread w = bench::SpreadOf(TimeWholeCycle(l, cycles));
        std::printf(
            "  %7d rows: drain %8.1f ns/record (min %.1f, max %.1f); whole cycle %8.1f ns/record (min %.1f, "
            "max %.1f)\n",
            l.rows(), d.median, d.min, d.max, w.median, w.min, w.max);
        const std::string key = "poll." + std::to_string(sizes[i]) + "_rows.";
        bench::PrintFigure(key + "drain_ns", d.median);
        bench::PrintFigure(key + "cycle_ns", w.median);
        drain[i] = d.median;
        whole[i] = w.median;
    }
    if (only != 0) return 0;
    bench::PrintFigure("poll.drain_20000_over_200", drain[1] / drain[0], "target at most 1.5");
    bench::PrintFigure("poll.drain_200000_over_20000", drain[2] / drain[1], "target at most 2");
    bench::PrintFigure("poll.cycle_20000_over_200", whole[1] / whole[0], "target at most 1.5");
    bench::PrintFigure("poll.cycle_200000_over_20000", whole[2] / whole[1], "target at most 2");
    return 0;
}
