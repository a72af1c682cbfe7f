#include "file_cycles.h"

#include <algorithm>

#include "captured_packet.h"
#include "sdes_table.h"

namespace kestrine::replay {
namespace {

constexpr uint64_t kCycleUs = uint64_t(kPollIntervalMs) * 1000;

// After this many cycles in a row without a record every live row has aged
// out (report rows after 122, SDES rows after 602), and further empty
// cycles change nothing: the statistics are rewritten with the same numbers
// and records without a row do not age. Longer runs of empty cycles are
// therefore cut to this many, which keeps a capture with a gap of days (or
// a huge --idle-cycles) from running for days with the same result.
constexpr uint64_t kCyclesUntilNothingChanges = uint64_t(kSdesMaxAge) + 2;

void EmptyCycles(MonitorCore& core, uint64_t n) {
    const uint64_t run = n < kCyclesUntilNothingChanges ? n : kCyclesUntilNothingChanges;
    for (uint64_t i = 0; i < run; ++i) {
        core.AgeTables();
        core.RefreshStatistics();
    }
}

// The record as the monitor would read it from the device: the datagram's
// first 500 bytes at most. A view of them, rather than a copy into a record
// buffer, since nothing past them is ever read.
void Handle(MonitorCore& core, const ExtractedRecord& extracted) {
    CapturedPacket record;
    record.direction = extracted.direction;
    record.length = extracted.length;
    record.timeUs = extracted.timeUs;
    record.data = extracted.payload.first(std::min(extracted.payload.size(), kMaxRecordData));
    core.HandleRecord(record);
}

}  // namespace

bool RunFileCycles(CaptureFileReader& reader, MonitorCore& core, uint64_t idleCycles, CycleCount& count,
                   std::string& error) {
    count = CycleCount{};
    ExtractedRecord record;
    if (!reader.Next(record)) {
        error = reader.error();
        return error.empty();
    }
    const uint64_t t0 = record.timeUs;
    uint64_t k = 1;  // the cycle being run
    core.AgeTables();
    for (;;) {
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
        Handle(core, record);
        ++count.records;
        if (!reader.Next(record)) break;
    }
    core.RefreshStatistics();
    count.cycles = k;
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }
    EmptyCycles(core, idleCycles);
    count.cycles += idleCycles;
    return true;
}

}  // namespace kestrine::replay
