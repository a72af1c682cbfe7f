// SPDX-License-Identifier: Apache-2.0
// The monitor core's cost per report block, per SDES chunk and per dumped
// packet, against the number of entries already in the tables: each should
// stay flat as the tables grow. The aging pass that looks at every entry
// grows with them (its rate per entry falls once they no longer fit the
// caches).

#include <benchmark/benchmark.h>

#include <vector>

#include "dump/dump_text.h"
#include "monitor/monitor_core.h"

namespace {

using namespace kestrine;
using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// An RR from `reporter` with one block about `source`.
Bytes Rr(uint32_t reporter, uint32_t source, uint8_t fraction) {
    Bytes b{0x81, 201, 0, 7};
    Put32(b, reporter);
    Put32(b, source);
    b.insert(b.end(), {fraction, 0, 0, 3});
    for (int i = 0; i < 4; ++i) Put32(b, uint32_t(i));
    return b;
}

// An SDES packet with one chunk holding a CNAME of 16 bytes.
Bytes Sdes(uint32_t ssrc) {
    Bytes b{0x81, 202, 0, 6};
    Put32(b, ssrc);
    b.insert(b.end(), {1, 16});
    for (int i = 0; i < 16; ++i) b.push_back(uint8_t('a' + (ssrc + i) % 26));
    b.insert(b.end(), {0, 0});
    return b;
}

struct Monitor {
    MonitorCore core;
    void Feed(const Bytes& data) {
        CapturedPacket record;
        record.length = uint32_t(data.size());
        record.data = data;
        core.HandleRecord(record);
    }
};

void BM_ReportBlockForAKnownPair(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    Monitor m;
    for (uint32_t i = 0; i < rows; ++i) m.Feed(Rr(1, 0x1000 + i, 10));
    std::vector<Bytes> records;
    for (uint32_t i = 0; i < 64; ++i) records.push_back(Rr(1, 0x1000 + (i * 2654435761u) % rows, uint8_t(i)));
    size_t k = 0;
    for (auto _ : state) m.Feed(records[k++ % records.size()]);
    state.counters["rows"] = double(m.core.streams(false).size());
}
BENCHMARK(BM_ReportBlockForAKnownPair)->Arg(10)->Arg(1'000)->Arg(100'000);

void BM_SdesChunkForAKnownSource(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    Monitor m;
    for (uint32_t i = 0; i < rows; ++i) m.Feed(Sdes(0x1000 + i));
    std::vector<Bytes> records;
    for (uint32_t i = 0; i < 64; ++i) records.push_back(Sdes(0x1000 + (i * 2654435761u) % rows));
    size_t k = 0;
    for (auto _ : state) m.Feed(records[k++ % records.size()]);
    state.counters["rows"] = double(m.core.sources().size());
}
BENCHMARK(BM_SdesChunkForAKnownSource)->Arg(10)->Arg(1'000)->Arg(100'000);

void BM_AgingPass(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    Monitor m;
    for (uint32_t i = 0; i < rows; ++i) {
        m.Feed(Rr(1, 0x1000 + i, 10));
        m.Feed(Sdes(0x1000 + i));
    }
    for (auto _ : state) {
        // Reporting again keeps every entry young, and a pass that may find
        // one to drop looks at them all: once in 121 cycles.
        state.PauseTiming();
        for (uint32_t i = 0; i < rows; ++i) m.Feed(Rr(1, 0x1000 + i, 10));
        for (int c = 0; c < 120; ++c) m.core.AgeTables();
        state.ResumeTiming();
        m.core.AgeTables();
    }
    // Streams and sources.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * rows);
}
BENCHMARK(BM_AgingPass)->Arg(1'000)->Arg(10'000)->Arg(100'000);

void BM_DumpPacketIntoAFullDump(benchmark::State& state) {
    DumpText dump;
    const Bytes packet = Rr(1, 2, 3);
    for (size_t i = 0; i < DumpText::kDefaultMaxBlocks; ++i) dump.AddPacket(packet);
    for (auto _ : state) dump.AddPacket(packet);
    state.counters["blocks"] = double(dump.BlockCount());
}
BENCHMARK(BM_DumpPacketIntoAFullDump);

}  // namespace

BENCHMARK_MAIN();
