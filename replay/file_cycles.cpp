// SPDX-License-Identifier: Apache-2.0
#include "replay/file_cycles.h"

#include <algorithm>

#include <boost/unordered/unordered_flat_map.hpp>

#include "capture/captured_packet.h"
#include "monitor/flow_table.h"
#include "monitor/forget_after.h"

namespace kestrine::replay {
namespace {

constexpr uint64_t kCycleUs = uint64_t(kPollIntervalMs) * 1000;

// After this many cycles in a row without a record every live row has aged
// out (report rows after 122, SDES rows after 602) and everything remembered
// without a row (SDES records, senders' last counts) has been forgotten, so
// further empty cycles change nothing: the statistics are rewritten with the
// same numbers. Longer runs of empty cycles are therefore cut to this many,
// which keeps a capture with a gap of days (or a huge --idle-cycles) from
// running for days with the same result.
constexpr uint64_t kCyclesUntilNothingChanges = kForgetAfterCycles + 1;

void EmptyCycles(MonitorCore& core, uint64_t n) {
    const uint64_t run = n < kCyclesUntilNothingChanges ? n : kCyclesUntilNothingChanges;
    for (uint64_t i = 0; i < run; ++i) core.AgeTables();
}

// Ids for the file's flows, as the service gives them, each flow made known
// to the core with its first record. Bounded as the core's table is: past
// it, flows get new ids.
class FileFlows {
public:
    uint32_t IdOf(const FlowInfo& flow, MonitorCore& core) {
        if (flow.ipVersion == 0) return 0;
        const FlowKey key = KeyOfFlow(flow);
        // Records of one flow mostly come together.
        if (m_lastId != 0 && key == m_lastKey) return m_lastId;
        m_lastKey = key;
        if (const auto it = m_ids.find(key); it != m_ids.end()) return m_lastId = it->second;
        if (m_ids.size() >= FlowTable::kLimit) m_ids.clear();
        FlowInfo named = flow;
        named.id = m_nextId++;
        core.AddFlow(named);
        m_ids.emplace(key, named.id);
        return m_lastId = named.id;
    }

private:
    boost::unordered_flat_map<FlowKey, uint32_t, FlowKeyHash> m_ids;
    FlowKey m_lastKey;
    uint32_t m_lastId = 0;
    uint32_t m_nextId = 1;
};

// The record as the monitor would read it from the device: the datagram's
// first 500 bytes at most.
CapturedPacket AsRead(const ExtractedRecord& extracted) {
    CapturedPacket record;
    record.direction = extracted.direction;
    record.length = extracted.length;
    record.timeUs = extracted.timeUs;
    record.data = extracted.payload.first(std::min(extracted.payload.size(), kMaxRecordData));
    return record;
}

}  // namespace

bool RunFileCycles(CaptureFileReader& reader, MonitorCore& core, uint64_t idleCycles, CycleCount& count,
                   std::string& error) {
    count = CycleCount{};
    ExtractedRecord extracted;
    if (!reader.Next(extracted)) {
        error = reader.error();
        count.truncated = reader.truncated();
        return error.empty();
    }
    const uint64_t t0 = extracted.timeUs;
    uint64_t k = 1;  // the cycle being run
    FileFlows flows;
    core.AgeTables();
    do {
        CapturedPacket record = AsRead(extracted);
        if (record.timeUs > t0 && (record.timeUs - t0) > k * kCycleUs) {
            // The record belongs to cycle k' = ceil((t - t0) / 500 ms); the
            // cycles between take nothing.
            const uint64_t since = record.timeUs - t0;
            const uint64_t due = since / kCycleUs + (since % kCycleUs != 0);
            EmptyCycles(core, due - k - 1);
            k = due;
            core.AgeTables();
        }
        record.flow = flows.IdOf(extracted.flow, core);
        core.HandleRecord(record);
        ++count.records;
    } while (reader.Next(extracted));
    count.cycles = k;
    const bool failed = !reader.error().empty();
    if (failed) {
        error = reader.error();
        count.truncated = reader.truncated();
        if (!count.truncated) return false;
    }
    EmptyCycles(core, idleCycles);
    count.cycles += idleCycles;
    core.SettleFigures();  // as a live cycle's drain ends
    return !failed;
}

}  // namespace kestrine::replay
