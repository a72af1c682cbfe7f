// SPDX-License-Identifier: Apache-2.0
// The monitor's memory over an hour of traffic from 10,000 streams, replayed
// as fast as it goes through the same core and reader as kestrine-replay:
// resident memory sampled as the hour goes by (it must level off once every
// stream has its rows), the peak, and an account of what the live tables, the
// SDES records and the dump's bound hold at the end. Then kestrine-replay
// itself on the same file, for its peak.
//
//   memory_bench --capture=HOUR_FILE [--replay=PATH]
// The file: rtcpgen --count 1000000 --streams 10000 --duration 3600 --out FILE

#include <cstdio>
#include <string>
#include <vector>

#include "extract/capture_file_reader.h"
#include "bench/support/child_run.h"
#include "dump/dump_text.h"
#include "replay/file_cycles.h"
#include "monitor/headless_monitor.h"

namespace {

using namespace kestrine;

// Passes records through, noting this process's resident memory every `every`.
class SamplingReader final : public CaptureFileReader {
public:
    SamplingReader(std::unique_ptr<CaptureFileReader> inner, uint64_t every)
        : m_inner(std::move(inner)), m_every(every) {}
    bool Next(ExtractedRecord& out) override {
        if (++m_records % m_every == 0) samples.push_back({m_records, bench::OwnRssMiB()});
        return m_inner->Next(out);
    }
    const std::string& error() const override { return m_inner->error(); }
    std::vector<std::pair<uint64_t, double>> samples;

private:
    std::unique_ptr<CaptureFileReader> m_inner;
    uint64_t m_every;
    uint64_t m_records = 0;
};

// Heap bytes of a string: nothing while it fits in place, else its buffer and
// the allocator's header.
size_t StringHeap(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 + 16 : 0; }
template <class T>
size_t VectorHeap(const std::vector<T>& v) {
    return v.capacity() ? v.capacity() * sizeof(T) + 16 : 0;
}

double TableMiB(const RowModel& table) {
    size_t bytes = 0;
    for (int r = 0; r < table.rowCount(); ++r) {
        const RowRecord& row = *table.Record(r);
        bytes += sizeof(RowRecord) + 16 + 8;  // the record, its header and its pointer
        bytes +=
            VectorHeap(row.texts) + VectorHeap(row.images) + VectorHeap(row.textColors) + VectorHeap(row.backColors);
        for (const auto& t : row.texts) bytes += StringHeap(t);
    }
    return double(bytes) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    std::string capture, replay = KESTRINE_REPLAY_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--capture=", 0) == 0)
            capture = arg.substr(10);
        else if (arg.rfind("--replay=", 0) == 0)
            replay = arg.substr(9);
    }
    if (capture.empty()) {
        std::fprintf(stderr, "memory_bench: give --capture=FILE (rtcpgen --duration 3600 --streams 10000)\n");
        return 2;
    }
    const double baseline = bench::OwnRssMiB();
    std::string error;
    auto file = CaptureFileReader::Open(capture, error);
    if (!file) {
        std::fprintf(stderr, "memory_bench: %s\n", error.c_str());
        return 1;
    }
    SamplingReader reader(std::move(file), 100000);
    auto monitor = std::make_unique<HeadlessMonitor>();
    replay::CycleCount count;
    if (!replay::RunFileCycles(reader, monitor->core, 0, count, error)) {
        std::fprintf(stderr, "memory_bench: %s\n", error.c_str());
        return 1;
    }
    const double peak = bench::OwnPeakRssMiB();
    std::printf("Memory over %llu records in %llu poll cycles (%.1f hours of cycles):\n",
                static_cast<unsigned long long>(count.records), static_cast<unsigned long long>(count.cycles),
                double(count.cycles) * kPollIntervalMs / 1000 / 3600);
    std::printf("  resident MiB as the records go by:");
    for (const auto& [records, mib] : reader.samples) std::printf(" %.1f", mib);
    std::printf("\n");

    const double tables = TableMiB(monitor->sent) + TableMiB(monitor->received) + TableMiB(monitor->sdes);
    // An SDES record: its texts in place and its CNAME on the heap, its pointer and slot in the index.
    const size_t sdesRecords = monitor->core.SdesRecordCount();
    const double records = double(sdesRecords) * (8 * 32 + 8 + 16 + 48 + 8 + 2 * 16) / (1 << 20);
    // The report-block index: at most half full, 32 bytes a slot.
    const int reportRows = monitor->sent.rowCount() + monitor->received.rowCount();
    const double index = double(4 * reportRows * 32 + 4 * sdesRecords * 24) / (1 << 20);
    // The dump keeps at most 10,000 packets of at most 500 bytes; their blocks are made when read.
    const DumpText& dump = monitor->core.dumpText();
    const double dumpNow = double(dump.BlockCount()) *
                           (double(dump.TextSize()) / 4 / double(std::max<size_t>(dump.BlockCount(), 1)) + 16 + 24) /
                           (1 << 20);
    const double dumpBound = double(DumpText::kDefaultMaxBlocks) * (500 + 16 + 24 + 4 * 500) / (1 << 20);
    std::printf("  rows: %d Sent, %d Received, %d SDES; %zu SDES records; %zu dump blocks\n", monitor->sent.rowCount(),
                monitor->received.rowCount(), monitor->sdes.rowCount(), sdesRecords, dump.BlockCount());
    std::printf(
        "  account: tables %.1f MiB + SDES records %.1f MiB + indexes %.1f MiB + dump %.1f MiB (bound %.1f MiB)\n",
        tables, records, index, dumpNow, dumpBound);
    const double account = tables + records + index + dumpNow;
    std::printf("  resident: %.1f MiB before reading, peak %.1f MiB; growth %.1f MiB against %.1f MiB accounted for\n",
                baseline, peak, peak - baseline, account);
    std::printf("MEMORY core peak %.1f MiB; bound = baseline %.1f + live tables %.1f + dump bound %.1f = %.1f MiB\n",
                peak, baseline, tables + records + index, dumpBound, baseline + tables + records + index + dumpBound);
    monitor.reset();

    const bench::ChildRun run = bench::RunChild({replay, "--dump", capture});
    if (run.ok)
        std::printf(
            "MEMORY kestrine-replay --dump peak RSS %.1f MiB (%.2f s; its printed text is held in memory too)\n",
            run.peakRssMiB, run.seconds);
    return 0;
}
