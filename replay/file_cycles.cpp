// SPDX-License-Identifier: Apache-2.0
#include "replay/file_cycles.h"

#include <algorithm>
#include <array>
#include <cstring>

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
        Key key{};
        key[0] = flow.ipVersion | uint64_t(flow.localPort) << 8 | uint64_t(flow.remotePort) << 24;
        std::memcpy(&key[1], flow.local.data(), 16);
        std::memcpy(&key[3], flow.remote.data(), 16);
        // Records of one flow mostly come together.
        if (m_lastId != 0 && Same(key, m_lastKey)) return m_lastId;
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
    using Key = std::array<uint64_t, 5>;  // version and ports, then the addresses
    struct KeyHash {
        size_t operator()(const Key& key) const {
            uint64_t h = 0;
            for (const uint64_t w : key) h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            return size_t(h ^ (h >> 29));
        }
    };
    struct KeyEqual {
        bool operator()(const Key& a, const Key& b) const { return Same(a, b); }
    };
    // Word by word: a call to memcmp for 40 bytes cost more than the rest of the lookup.
    static bool Same(const Key& a, const Key& b) {
        uint64_t differ = 0;
        for (size_t i = 0; i < a.size(); ++i) differ |= a[i] ^ b[i];
        return differ == 0;
    }
    boost::unordered_flat_map<Key, uint32_t, KeyHash, KeyEqual> m_ids;
    Key m_lastKey{};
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
