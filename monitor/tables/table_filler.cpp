// SPDX-License-Identifier: Apache-2.0
#include "monitor/tables/table_filler.h"

#include <algorithm>

namespace kestrine {

// Only the three live tables need change notes; the statistics tables are rewritten whole from the
// counters at each refresh.
TableFiller::TableFiller(MonitorCore& core, MonitorTables tables)
    : m_core(core),
      m_tables(tables),
      m_sent{tables.sent, {}, {}},
      m_received{tables.received, {}, {}},
      m_sdes{tables.sdes, {}, {}},
      m_statistics(tables.direction, tables.totals) {
    for (LiveTable table : {LiveTable::Sent, LiveTable::Received, LiveTable::Sdes}) m_core.changes(table).Follow(true);
}

// Uses the core once more to end the following, so the core must still exist when the filler is
// destroyed.
TableFiller::~TableFiller() {
    for (LiveTable table : {LiveTable::Sent, LiveTable::Received, LiveTable::Sdes}) m_core.changes(table).Follow(false);
}

void TableFiller::SetUpTables() { kestrine::SetUpTables(m_tables); }
void TableFiller::ResetStatistics() { m_statistics.ResetTexts(); }
void TableFiller::RefreshStatistics() { m_statistics.Refresh(m_core.counters()); }

// m_reportTexts is a scratch buffer shared by all stream rows; it holds one row's texts only until
// the next call.
void TableFiller::WriteStream(RowModel& rows, int row, const Stream& stream) {
    StreamTexts(stream, m_reportTexts);
    for (int c = 0; c < int(ReportColumn::Count); ++c) rows.SetCellText(row, c, m_reportTexts[size_t(c)]);
    // Every write restarts the age at 0, and Aged notes then add to it.
    rows.SetRowData(row, 0);  // its age
    rows.SetCellImage(row, int(ReportColumn::Sender), StreamImage(stream));
}

void TableFiller::WriteSource(RowModel& rows, int row, const Source& source) {
    SourceTexts(source, m_sdesTexts);
    for (int c = 0; c < int(SdesColumn::Count); ++c) rows.SetCellText(row, c, m_sdesTexts[size_t(c)]);
}

// The notes in the order they were made. Rows that go are deleted together
// at the end, in one pass: deleting them one by one would move every row
// below each of them.
template <class WriteRow>
void TableFiller::Apply(LiveTable table, Followed& followed, WriteRow writeRow) {
    m_core.changes(table).Take(m_notes);
    RowModel& rows = followed.rows;
    for (const ChangeNote& note : m_notes) {
        switch (note.change) {
            case Change::Added:
            case Change::Written: {
                // For a new key, operator[] adds a null pointer, which marks that a row has yet to
                // be inserted. `record` refers into the map, so it must not be used after the
                // erase calls below.
                RowRecord*& record = followed.byKey[note.key];
                if (!record) {
                    const int row = rows.InsertRow(rows.CountRows(RowState::All), "");
                    if (row < 0) {
                        // Without this the null entry would stay in the map, and a Removed note
                        // would queue a null pointer for deletion.
                        followed.byKey.erase(note.key);
                        break;
                    }
                    // The record is kept instead of a row number, because sorting changes the
                    // numbers; record->row gives the position at the time of writing.
                    record = rows.Record(row);
                }
                if (!writeRow(record->row, note.key)) {
                    // Queued before the erase, which ends the life of the map slot that `record`
                    // refers to.
                    followed.going.push_back(record);
                    followed.byKey.erase(note.key);
                }
                break;
            }
            case Change::Removed:
                // A key may have no row any more. If an entry was added and removed within one
                // batch, its Added note finds it gone and queues the row, and the Removed note
                // then finds nothing, so the row is not queued twice.
                if (const auto it = followed.byKey.find(note.key); it != followed.byKey.end()) {
                    followed.going.push_back(it->second);
                    followed.byKey.erase(it);
                }
                break;
            case Change::Aged:
                // Used as a walk over the row data: the callback returns false, so no row is
                // deleted. The note's key carries the number of cycles here. SDES rows are left
                // out because their data is the SSRC, which adding would corrupt.
                if (table != LiveTable::Sdes) rows.DeleteRowsWhereData([cycles = note.key](uint32_t& age, int) {
                    age += uint32_t(cycles);
                    return false;
                });
                break;
            case Change::Cleared:
                followed.byKey.clear();
                // The queued pointers belong to rows that the next line deletes, so they must not
                // reach the pass at the end.
                followed.going.clear();
                rows.DeleteRows(RowState::All);
                break;
        }
    }
    if (followed.going.empty()) return;
    // Sorted by address for the binary search below. Queued rows stay in the table until this
    // point, so a key removed and added again in one batch gets a new row at the end while its old
    // row is deleted here.
    std::sort(followed.going.begin(), followed.going.end());
    rows.DeleteRowsWhere([&followed](RowRecord& record) {
        return std::binary_search(followed.going.begin(), followed.going.end(), &record);
    });
    followed.going.clear();
}

void TableFiller::UpdateLiveTables() {
    for (const bool sent : {true, false}) {
        const StreamTable& streams = m_core.streams(sent);
        Followed& followed = sent ? m_sent : m_received;
        // An entry noted and gone since has a Removed note after this one.
        Apply(sent ? LiveTable::Sent : LiveTable::Received, followed, [&](int row, uint64_t key) {
            const std::optional<Stream> stream = streams.Find(PairSender(key), PairReceiver(key));
            if (stream) WriteStream(followed.rows, row, *stream);
            return stream.has_value();
        });
    }
    const SourceTable& sources = m_core.sources();
    Apply(LiveTable::Sdes, m_sdes, [&](int row, uint64_t key) {
        // Looks up the source as it is now, so several notes for one key write the same current
        // texts. Returning false for a source that is missing or not shown makes Apply drop its
        // row.
        const Source* source = sources.Find(uint32_t(key));
        if (!source || !source->shown) return false;
        m_sdes.rows.SetRowData(row, source->ssrc);
        WriteSource(m_sdes.rows, row, *source);
        return true;
    });
}

}  // namespace kestrine
