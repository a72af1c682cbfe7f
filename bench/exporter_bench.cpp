// SPDX-License-Identifier: Apache-2.0
// The exporter's page over tables of 14,290 and 142,860 report rows (today's
// mix, every stream reporting every 5 s, after ten minutes of that traffic):
// the rows the first page made and the memory in use it added (mallinfo2,
// less the page itself), the first page's time, and the median, minimum and
// maximum of 20 pages after it, each after a poll cycle of 1,000 new records
// (half a second at 2,000 records/s).
//
//   exporter_bench [--streams=N]   only the tables of N streams

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/rtcpgen/traffic.h"
#include "bench/support/figures.h"
#include "bench/support/model_device.h"
#include "exporter/metrics_text.h"
#include "monitor/monitor_core.h"

namespace {

using namespace kestrine;

// Memory in use from the heap and from the allocator's own mappings, where
// a block as long as a page goes.
double InUseMiB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Measure(uint32_t streams) {
    rtcpgen::TrafficModel model(streams);
    MonitorCore monitor;
    bench::ModelDevice device;
    uint64_t next = 0;
    auto cycle = [&](uint64_t count) {
        const auto records = bench::ModelRecords(model, next, count, 5e6 / streams);
        device.Queue(records, 0, records.size());
        next += count;
        while (device.queued() > 0) monitor.RunPollCycle(device, {});
    };
    for (int round = 0; round < 120; ++round) cycle(streams);

    exporter::MetricsText text;
    const exporter::ServiceState service;
    const double inUseBefore = InUseMiB();
    auto start = std::chrono::steady_clock::now();
    std::string page = text.Render(monitor, service);
    const double firstMs = MsSince(start);
    const double memoryAdded = InUseMiB() - inUseBefore - double(page.capacity()) / 1048576.0;
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        cycle(1000);
        start = std::chrono::steady_clock::now();
        page = text.Render(monitor, service);
        ms.push_back(MsSince(start));
    }
    const bench::Spread spread = bench::SpreadOf(ms);
    const int rows = int(monitor.streams(true).size() + monitor.streams(false).size());
    std::printf(
        "  %6d streams: the first page (%.1f ms) added %.1f MiB in use; a page "
        "%.1f ms (min %.1f, max %.1f); %zu bytes\n",
        rows, firstMs, memoryAdded, spread.median, spread.min, spread.max, page.size());
    const std::string key = "exporter." + std::to_string(rows) + "_rows.";
    bench::PrintFigure(key + "memory_added_mib", memoryAdded, "by the first page, less the page");
    bench::PrintFigure(key + "page_ms", spread.median, "median of 20");
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t only = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--streams=", 0) == 0) only = uint32_t(std::strtoul(arg.c_str() + 10, nullptr, 10));
    }
    std::printf("Exporter page (today's mix, every stream reporting every 5 s):\n");
    for (const uint32_t streams : {5716u, 57144u})
        if (only == 0 || only == streams) Measure(streams);
    if (only != 0 && only != 5716 && only != 57144) Measure(only);
    return 0;
}
