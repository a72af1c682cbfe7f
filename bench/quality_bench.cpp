// SPDX-License-Identifier: Apache-2.0
// What the quality figures add to the poll cycle: the whole cycle's cost per
// record with quality off and on, with 200, 20,000 and 200,000 report and
// SDES rows, and the heap the figures hold per stream once every stream has
// reported a few times. Records update streams that exist, as in steady
// traffic; each cycle is 5,000 records, the figures the median of the
// cycles in thread CPU time.
//
//   quality_bench [--cycles=20] [--mix=today|sr-heavy|rr-heavy]

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/rtcpgen/traffic.h"
#include "bench/support/figures.h"
#include "bench/support/model_device.h"
#include "monitor/monitor_core.h"
#include "quality/stream_quality.h"

namespace {

using namespace kestrine;

constexpr uint64_t kRecordsPerCycle = 5000;

// As poll_cycle_bench: 56, 5716 and 57,144 streams of today's mix make about
// 200, 20,000 and 200,000 rows.
uint32_t StreamsFor(int rows) { return rows <= 200 ? 56 : rows <= 20000 ? 5716 : 57144; }

size_t HeapInUse() { return mallinfo2().uordblks; }

// The thread's CPU time, not the wall clock: other work on the machine then
// moves the figures less.
double CpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Run {
    double nsPerRecord = 0;
    size_t heap = 0;  // held by the monitor after loading
    size_t rows = 0;
    size_t streams = 0;
};

Run Measure(const rtcpgen::TrafficModel& model, bool quality, int cycles) {
    // Four reports of every stream, then the timed cycles go on from there.
    const uint64_t warm = 4ull * model.streams();
    const auto warmRecords = bench::ModelRecords(model, 0, warm);
    const auto records = bench::ModelRecords(model, warm, 4 * kRecordsPerCycle);
    const size_t before = HeapInUse();
    auto monitor = std::make_unique<MonitorCore>();
    monitor->KeepQualityFigures(quality);
    bench::ModelDevice device;
    for (size_t at = 0; at < warmRecords.size(); at += kRecordsPerCycle) {
        device.Queue(warmRecords, at, std::min(warmRecords.size(), at + kRecordsPerCycle));
        monitor->RunPollCycle(device, {});
    }
    Run run;
    run.heap = HeapInUse() - before;
    run.rows = int(monitor->streams(true).size() + monitor->streams(false).size() +
                   monitor->sources().ShownInOrder().size());
    run.streams = monitor->quality().streamCount();
    std::vector<double> ns;
    size_t at = 0;
    for (int i = -2; i < cycles; ++i) {
        device.Queue(records, at, at + kRecordsPerCycle);
        at = (at + kRecordsPerCycle) % records.size();
        const double start = CpuNs();
        monitor->RunPollCycle(device, {});
        const double took = CpuNs() - start;
        if (i >= 0) ns.push_back(took / double(kRecordsPerCycle));
    }
    run.nsPerRecord = bench::SpreadOf(ns).median;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 20;
    rtcpgen::Mix mix = rtcpgen::Mix::Today;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--cycles=", 0) == 0) cycles = std::max(3, std::stoi(arg.substr(9)));
        if (arg.rfind("--mix=", 0) == 0 && !rtcpgen::ParseMix(arg.substr(6), mix)) {
            std::fprintf(stderr, "quality_bench: unknown mix %s\n", arg.c_str() + 6);
            return 2;
        }
    }
    std::printf("Quality figures in the poll cycle, %s mix, %d cycles of %llu records (median):\n",
                rtcpgen::MixName(mix), cycles, static_cast<unsigned long long>(kRecordsPerCycle));
    for (const int size : {200, 20000, 200000}) {
        const rtcpgen::TrafficModel model(StreamsFor(size), mix);
        const Run on = Measure(model, true, cycles);
        const Run off = Measure(model, false, cycles);
        const double perStream = on.streams ? double(on.heap - std::min(on.heap, off.heap)) / double(on.streams) : 0;
        std::printf(
            "  %7zu rows, %7zu streams: %8.1f ns/record off, %8.1f on (+%.1f); quality heap %.0f bytes/stream\n",
            on.rows, on.streams, off.nsPerRecord, on.nsPerRecord, on.nsPerRecord - off.nsPerRecord, perStream);
        const std::string key = std::string("quality.") + rtcpgen::MixName(mix) + "." + std::to_string(size) + "_rows.";
        bench::PrintFigure(key + "off_ns", off.nsPerRecord);
        bench::PrintFigure(key + "on_ns", on.nsPerRecord);
        bench::PrintFigure(key + "bytes_per_stream", perStream);
    }
}
