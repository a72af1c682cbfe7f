// SPDX-License-Identifier: Apache-2.0
// Arbitrary records through the poll cycle: the device replies, the record
// handling, the RTCP walk, all five tables (sorted between cycles, as a user
// may) and the dump. After every cycle the window's tables must show every
// stream and every shown source once, as its entry reads.
//
// Input, operation by operation (byte `op`, then its arguments):
//   op % 8 in 0..3  a record: direction u8, length u32 LE, n u16 LE (n % 501),
//                   then n data bytes; queued as the device's next reply
//   op % 8 == 4     a raw reply: n u16 LE (n % 601), then n bytes
//   op % 8 == 5     a failed read
//   op % 8 == 6     a poll cycle, which drains the queued replies
//   op % 8 == 7     by op / 8: sort a table (table, column, direction from the
//                   next byte), clear the captured data, or age the tables
//                   as empty cycles would, a run of a length the next byte
//                   chooses (kRuns)

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "capture/byte_reader.h"
#include "dump/dump_text.h"
#include "monitor/tables/headless_monitor.h"
#include "monitor/tables/table_texts.h"
#include "tests/support/scripted_device.h"

namespace {

using namespace kestrine;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

using Shown = std::set<std::vector<std::string>>;

// A table's rows as they read, whatever order a sort left them in, with the
// image and item data of each: no two rows may read the same.
Shown RowsOf(const RowModel& table, bool withImage) {
    Shown rows;
    for (int i = 0; i < table.CountRows(RowState::All); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < table.ColumnCount(); ++c) row.push_back(table.CellText(i, c));
        if (withImage) row.push_back(std::to_string(table.GetCellImage(i, 0)));
        row.push_back(std::to_string(table.GetRowData(i)));
        Check(rows.insert(std::move(row)).second);
    }
    return rows;
}

// The window's table shows every stream, each once, as its entry reads.
void CheckReportTable(const RowModel& table, const StreamTable& streams) {
    Shown expected;
    ReportTexts texts;
    for (const Stream& stream : streams.InOrder()) {
        Check(stream.age <= kStreamMaxAge + 1);
        StreamTexts(stream, texts);
        std::vector<std::string> row(texts.begin(), texts.end());
        row.push_back(std::to_string(StreamImage(stream)));
        row.push_back(std::to_string(stream.age));
        expected.insert(std::move(row));
    }
    Check(RowsOf(table, true) == expected);
}

void CheckSdesTable(const RowModel& table, const SourceTable& sources) {
    Shown expected;
    SdesTexts texts;
    for (const Source* source : sources.ShownInOrder()) {
        SourceTexts(*source, texts);
        std::vector<std::string> row(texts.begin(), texts.end());
        row.push_back(std::to_string(source->ssrc));
        expected.insert(std::move(row));
    }
    Check(RowsOf(table, false) == expected);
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
        Update();
        Check(direction.CountRows(RowState::All) == 7 && totals.CountRows(RowState::All) == 7);
        Check(core.dumpText().BlockCount() <= DumpText::kDefaultMaxBlocks);
    }
    void CheckTables() {
        CheckReportTable(sent, core.streams(true));
        CheckReportTable(received, core.streams(false));
        CheckSdesTable(sdes, core.sources());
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
            m.Update();
            return;
        default: {
            // Runs of empty cycles about the ages where a rule takes hold:
            // a stream's 121 cycles, a source's 601; only the aging of a
            // cycle, which is what such a run exercises.
            static constexpr int kRuns[] = {1, 2, 3, 59, 119, 120, 121, 122, 300, 599, 600, 601, 602, 603};
            uint8_t which = 0;
            if (!in.ReadU8(which)) return;
            for (int i = 0; i < kRuns[which % std::size(kRuns)]; ++i) m.core.AgeTables();
            m.Update();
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
