// SPDX-License-Identifier: Apache-2.0
// The poll cycle's cost per record with 200 rows in the tables and with
// 20,000: the records of a cycle update rows that exist, as in steady traffic,
// and the cost of one must not grow with the rows. Also the whole cycle per
// record (aging and statistics included, which do grow with the rows, once
// per cycle), and the same with one READ per record.
//
// "batched" is the monitor's own drain: batched reads, rows fetched ahead;
// "no-ahead" the same without the fetching ahead; "single" one READ a record.
//
//   poll_cycle_bench [benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "bench/support/model_device.h"
#include "monitor/poll_cycle.h"
#include "monitor/headless_monitor.h"
#include "bench/rtcpgen/traffic.h"

namespace {

using namespace kestrine;

constexpr uint64_t kRecordsPerCycle = 5000;

// 2.5 report rows and one SDES row per stream: 56 streams make 196 rows,
// 5716 make 20,006.
uint32_t StreamsFor(int64_t rows) { return rows <= 200 ? 56 : 5716; }

struct Loaded {
    rtcpgen::TrafficModel model;
    HeadlessMonitor monitor;
    std::vector<std::vector<uint8_t>> records;  // the cycles to come
    explicit Loaded(int64_t rows) : model(StreamsFor(rows)) {
        bench::ModelDevice device;
        const auto first = bench::ModelRecords(model, 0, model.streams());
        device.Queue(first, 0, first.size());
        monitor.core.RunPollCycle(device, {});
        records = bench::ModelRecords(model, model.streams(), 4 * kRecordsPerCycle);
    }
    int rows() const { return monitor.sent.rowCount() + monitor.received.rowCount() + monitor.sdes.rowCount(); }
};

std::map<std::string, double> g_nsPerRecord;

// The summary takes the best single cycle of all runs: on a shared machine
// the quickest cycle is the one least disturbed by anything else.
void Note(benchmark::State& state, const std::string& name, const Loaded& l, double seconds, uint64_t records,
          double bestCycleSeconds) {
    state.counters["rows"] = l.rows();
    state.counters["ns_per_record"] = seconds * 1e9 / double(records);
    const double best = bestCycleSeconds * 1e9 / double(kRecordsPerCycle);
    const std::string key = name + "/" + std::to_string(state.range(0));
    if (!g_nsPerRecord.count(key) || best < g_nsPerRecord[key]) g_nsPerRecord[key] = best;
}

// Times `cycle` once per benchmark iteration, each over the next
// kRecordsPerCycle records queued on `device`, and notes the figures as `name`.
template <class Cycle>
void TimeCycles(benchmark::State& state, const std::string& name, Loaded& l, bench::ModelDevice& device, Cycle cycle) {
    size_t at = 0;
    double seconds = 0, best = 1e9;
    uint64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        device.Queue(l.records, at, at + kRecordsPerCycle);
        at = (at + kRecordsPerCycle) % l.records.size();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        cycle();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += took;
        best = std::min(best, took);
        records += kRecordsPerCycle;
    }
    Note(state, name, l, seconds, records, best);
    state.SetItemsProcessed(int64_t(records));
}

// The drain alone: each record read, counted and walked into the tables.
void BM_RecordHandling(benchmark::State& state) {
    Loaded l(state.range(0));
    bench::ModelDevice device(state.range(1) != 0);
    const bool lookahead = state.range(2) != 0;
    RecordBuffer buffer{};
    std::vector<uint8_t> batch(kMaxBatchBytes);
    const char* name = !state.range(1) ? "single" : lookahead ? "batched" : "no-ahead";
    TimeCycles(state, name, l, device, [&] {
        DrainDevice(
            device, buffer, batch, [&](const CapturedPacket& r) { l.monitor.core.HandleRecord(r); }, {},
            [&](const CapturedPacket& r, size_t distance) {
                if (lookahead) l.monitor.core.Prefetch(r, distance);
            });
    });
}
// As the monitor drains: batches with lookahead; and without either.
BENCHMARK(BM_RecordHandling)
    ->Args({200, 1, 1})
    ->Args({20000, 1, 1})
    ->Args({200, 1, 0})
    ->Args({20000, 1, 0})
    ->Args({200, 0, 0})
    ->Args({20000, 0, 0})
    ->ArgNames({"rows", "batch", "lookahead"})
    ->Unit(benchmark::kMillisecond);

// A whole cycle: aging, the drain and the statistics.
void BM_WholeCycle(benchmark::State& state) {
    Loaded l(state.range(0));
    bench::ModelDevice device;
    TimeCycles(state, "cycle", l, device, [&] { l.monitor.core.RunPollCycle(device, {}); });
}
BENCHMARK(BM_WholeCycle)->Arg(200)->Arg(20000)->ArgName("rows")->Unit(benchmark::kMillisecond);

void PrintSummary() {
    std::printf("\nPoll cycle, per record (5,000 records a cycle, the best cycle of all runs):\n");
    for (const char* kind : {"batched", "no-ahead", "single", "cycle"}) {
        const double small = g_nsPerRecord[std::string(kind) + "/200"];
        const double large = g_nsPerRecord[std::string(kind) + "/20000"];
        if (small <= 0 || large <= 0) continue;
        std::printf("  %-8s %8.1f ns/record with 200 rows, %8.1f ns/record with 20,000 rows: ratio %.2f\n", kind, small,
                    large, large / small);
    }
    const double small = g_nsPerRecord["batched/200"], large = g_nsPerRecord["batched/20000"];
    if (small > 0 && large > 0)
        std::printf("RATIO record handling 20,000 rows / 200 rows %.2f (target at most 1.5)\n", large / small);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
