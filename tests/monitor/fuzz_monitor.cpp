// SPDX-License-Identifier: Apache-2.0
// Arbitrary records through the poll cycle: the device replies, the record
// handling, the RTCP walk, all five tables (sorted between cycles, as a user
// may) and the dump. After every cycle the tables must still hold at most one
// row per SSRC pair and per SDES source.
//
// Input, operation by operation (byte `op`, then its arguments):
//   op % 8 in 0..3  a record: direction u8, length u32 LE, n u16 LE (n % 501),
//                   then n data bytes; queued as the device's next reply
//   op % 8 == 4     a raw reply: n u16 LE (n % 601), then n bytes
//   op % 8 == 5     a failed read
//   op % 8 == 6     a poll cycle, which drains the queued replies
//   op % 8 == 7     by op / 8: sort a table (table, column, direction from the
//                   next byte), clear the captured data, or age the tables
//                   as u16 LE (% 1024) empty cycles would

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "capture/byte_reader.h"
#include "dump/dump_text.h"
#include "monitor/headless_monitor.h"
#include "monitor/report_block_table.h"
#include "monitor/sdes_table.h"
#include "monitor/table_layout.h"
#include "tests/support/scripted_device.h"

namespace {

using namespace kestrine;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckReportTable(const RowModel& table) {
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    for (int i = 0; i < table.CountRows(RowState::All); ++i) {
        const uint32_t sender = KeyTextSsrc(table.CellText(i, int(ReportColumn::Sender)));
        const bool fresh = pairs.emplace(sender, KeyTextSsrc(table.CellText(i, int(ReportColumn::Receiver)))).second;
        Check(fresh);
        Check(table.GetRowData(i) <= kReportBlockMaxAge + 1);
    }
}

void CheckSdesTable(const RowModel& table, const MonitorCore& core) {
    std::set<uint32_t> sources;
    for (int i = 0; i < table.CountRows(RowState::All); ++i) {
        const uint32_t ssrc = table.GetRowData(i);
        Check(sources.insert(ssrc).second);
        const CSdesRecord* record = core.FindSdesRecord(ssrc);
        Check(record != nullptr);
        Check(table.CellText(i, int(SdesColumn::Cname)) == record->cname);
        Check(ParseHexSsrc(table.CellText(i, int(SdesColumn::Ssrc))) == ssrc);
    }
}

struct Monitor : HeadlessMonitor {
    // Replies go out one to a READ or, when it offers batches, as many to a
    // batch as fit, raw ones too; a raw reply may claim more than fits.
    test::ScriptedDevice device;

    RowModel& Table(uint8_t which) {
        RowModel* tables[] = {&sent, &received, &sdes, &direction, &totals};
        return *tables[which % 5];
    }
    void Cycle() {
        core.RunPollCycle(device, [] {});
        Check(direction.CountRows(RowState::All) == 7 && totals.CountRows(RowState::All) == 7);
        Check(core.dumpText().BlockCount() <= DumpText::kDefaultMaxBlocks);
    }
    void CheckTables() {
        CheckReportTable(sent);
        CheckReportTable(received);
        CheckSdesTable(sdes, core);
    }
};

void QueueRecord(Monitor& m, ByteReader& in) {
    uint8_t direction = 0;
    uint32_t length = 0;
    uint16_t n = 0;
    in.ReadU8(direction);
    in.ReadU32LE(length);
    in.ReadU16LE(n);
    if (!in.ok()) return;
    std::span<const uint8_t> data;
    if (!in.ReadBytes(std::min<size_t>(n % 501, in.remaining()), data)) return;
    m.device.QueueBytes(test::RecordBytes(direction, data, length));
}

void QueueRawReply(Monitor& m, ByteReader& in) {
    uint16_t n = 0;
    if (!in.ReadU16LE(n)) return;
    std::span<const uint8_t> bytes;
    if (!in.ReadBytes(std::min<size_t>(n % 601, in.remaining()), bytes)) return;
    m.device.QueueBytes(test::Bytes(bytes.begin(), bytes.end()));
}

void Other(Monitor& m, uint8_t op, ByteReader& in) {
    switch ((op >> 3) % 3) {
        case 0: {
            uint8_t how = 0;
            if (!in.ReadU8(how)) return;
            RowModel& table = m.Table(how);
            table.SortByColumn((how >> 3) % 8, (how & 0x80) != 0);
            return;
        }
        case 1:
            m.core.ClearCapturedData();
            return;
        default: {
            uint16_t n = 0;
            if (!in.ReadU16LE(n)) return;
            // Long enough for every row to age out; only the aging of a
            // cycle, which is what such a run exercises.
            for (int i = 0; i < n % 1024; ++i) m.core.AgeTables();
            m.CheckTables();
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Monitor m;
    ByteReader in(std::span<const uint8_t>(data, size));
    uint8_t op = 0;
    while (in.ReadU8(op)) {
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
            case 3:
                QueueRecord(m, in);
                break;
            case 4:
                QueueRawReply(m, in);
                break;
            case 5:
                m.device.QueueFailure();
                break;
            case 6:
                m.device.offersBatches = (op & 0x80) != 0;
                m.Cycle();
                m.CheckTables();
                break;
            default:
                Other(m, op, in);
        }
    }
    m.Cycle();
    m.CheckTables();
    return 0;
}
