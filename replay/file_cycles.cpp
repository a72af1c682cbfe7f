// SPDX-License-Identifier: Apache-2.0
#include "replay/file_cycles.h"

#include <algorithm>
#include <array>

#include "capture/captured_packet.h"
#include "rtcp/record_lookahead.h"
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
    for (uint64_t i = 0; i < run; ++i) {
        core.AgeTables();
        core.RefreshStatistics();
    }
}

// The records read but not yet handled, each as the monitor would read it
// from the device: the datagram's first 500 bytes at most, copied, since the
// reader's view of a datagram lasts only until it reads the next. Reading a
// few records ahead lets the core fetch their rows while it handles the one
// before (MonitorCore::Prefetch).
class Ahead {
public:
    explicit Ahead(CaptureFileReader& reader) : m_reader(reader) { Fill(); }
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    const CapturedPacket& operator[](size_t k) const { return m_slots[(m_first + k) % kSlots].record; }
    void PopAndFill() {
        m_first = (m_first + 1) % kSlots;
        --m_size;
        Fill();
    }

private:
    static constexpr size_t kSlots = kLookaheadSteps + 1;
    struct Slot {
        CapturedPacket record;
        std::array<uint8_t, kMaxRecordData> bytes;
    };
    void Fill() {
        ExtractedRecord extracted;
        while (m_size < kSlots && m_reader.Next(extracted)) {
            Slot& slot = m_slots[(m_first + m_size) % kSlots];
            const size_t n = std::min(extracted.payload.size(), kMaxRecordData);
            std::copy_n(extracted.payload.begin(), n, slot.bytes.begin());
            slot.record.direction = extracted.direction;
            slot.record.length = extracted.length;
            slot.record.timeUs = extracted.timeUs;
            slot.record.data = std::span<const uint8_t>(slot.bytes.data(), n);
            ++m_size;
        }
    }
    CaptureFileReader& m_reader;
    std::array<Slot, kSlots> m_slots;
    size_t m_first = 0;
    size_t m_size = 0;
};

}  // namespace

bool RunFileCycles(CaptureFileReader& reader, MonitorCore& core, uint64_t idleCycles, CycleCount& count,
                   std::string& error, HeapHugePages* heap) {
    count = CycleCount{};
    Ahead ahead(reader);
    if (ahead.empty()) {
        error = reader.error();
        count.truncated = reader.truncated();
        return error.empty();
    }
    const uint64_t t0 = ahead[0].timeUs;
    uint64_t k = 1;  // the cycle being run
    core.AgeTables();
    while (!ahead.empty()) {
        const CapturedPacket& record = ahead[0];
        if (record.timeUs > t0 && (record.timeUs - t0) > k * kCycleUs) {
            // The record belongs to cycle k' = ceil((t - t0) / 500 ms); the
            // cycles between take nothing.
            const uint64_t since = record.timeUs - t0;
            const uint64_t due = since / kCycleUs + (since % kCycleUs != 0);
            core.RefreshStatistics();
            EmptyCycles(core, due - k - 1);
            k = due;
            core.AgeTables();
        }
        for (size_t distance = kLookaheadSteps; distance >= 1; --distance)
            if (distance < ahead.size()) core.Prefetch(ahead[distance], distance);
        core.HandleRecord(record);
        if (heap) heap->Follow();
        ++count.records;
        ahead.PopAndFill();
    }
    core.RefreshStatistics();
    count.cycles = k;
    const bool failed = !reader.error().empty();
    if (failed) {
        error = reader.error();
        count.truncated = reader.truncated();
        if (!count.truncated) return false;
    }
    EmptyCycles(core, idleCycles);
    count.cycles += idleCycles;
    return !failed;
}

}  // namespace kestrine::replay
