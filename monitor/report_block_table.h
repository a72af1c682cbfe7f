// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Sent and Received tables: one row per stream, an ordered pair of SSRCs
// (media sender, receiver that reports on it), with the latest reception
// report for it, graded by its fraction lost. A row's item data is its age in
// poll cycles; a row left alone for more than 121 cycles goes.
//
// The first two cells are key texts, "CNAME (SSRC)", from which the pair can
// always be read back. Rather than reading every row's texts back for each
// report block, the table keeps an index from the pair to its row, in step
// with the rows: at most one row holds a pair, so both find the same row.
//
// A report block writes its figures into the row's values (RowRecord::values)
// and marks the row's figure cells stale; the texts of the three figures and
// the loss disc are made from them only when the row is read (shown, printed,
// sorted), so a block touches the index and the row's first cache line, not
// the row's texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/flat_index.h"
#include "listctrl/row_model.h"

namespace kestrine {

class SdesTable;

constexpr uint32_t kReportBlockMaxAge = 120;  // a row older than this goes

// 0 no report block (fraction lost -1, the grey disc), 1 up to 10 % (green),
// 2 up to 30 % (yellow), 3 above (red). Also the image index of the row.
int LossLevel(int32_t fractionLost);

// The text read as hexadecimal, kept to 32 bits; 0 for an empty text or one
// holding anything but hexadecimal digits.
uint32_t ParseHexSsrc(std::string_view text);

// The SSRC of a key text: its last piece between parentheses, however many
// parentheses the CNAME before it holds.
uint32_t KeyTextSsrc(std::string_view keyText);

// "%s (%X)": the CNAME, a space and the SSRC in parentheses.
void FormatKeyText(std::string_view cname, uint32_t ssrc, std::string& out);

class ReportBlockTable final : public CellMaker {
public:
    explicit ReportBlockTable(RowModel& rows) : m_rows(rows) { m_rows.SetCellMaker(this); }
    ~ReportBlockTable() override { m_rows.SetCellMaker(nullptr); }
    ReportBlockTable(const ReportBlockTable&) = delete;
    ReportBlockTable& operator=(const ReportBlockTable&) = delete;

    // Writes the report about the media of firstSsrc from the receiver
    // secondSsrc into the pair's row, appending a row for a new pair. SSRC
    // FFFFFFFF is taken as 0. fractionLost and cumulativeLost are -1 for an SR
    // without report blocks (its sender, 0): that row shows no figures.
    void UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost, int32_t cumulativeLost,
                              uint32_t jitter, const SdesTable& sdes);
    // Every row one cycle older; rows already older than the limit go.
    void Age();
    void Clear();

    // The current index of the pair's row, or -1.
    int FindRow(uint32_t firstSsrc, uint32_t secondSsrc) const;
    // Fetches, without waiting, what an update of the pair will read: step 0
    // the index slot, step 1 the row, step 2 the row's item data, and from
    // step 1 on what the SDES table reads to tell whether the key texts still
    // stand, when the CNAME epoch moved since they were made. Each step
    // assumes the one before was asked for a while ago. Changes nothing.
    void Prefetch(uint32_t firstSsrc, uint32_t secondSsrc, int step, const SdesTable& sdes) const;

    // The figure texts and the loss disc of a row, from its values.
    void MakeCells(RowRecord& record) const override;

private:
    static uint64_t PairKey(uint32_t first, uint32_t second) { return uint64_t(first) << 32 | second; }

    // The bits of the SDES table's CNAME epoch an entry keeps: more changes
    // than that never come.
    static constexpr uint64_t kEpochMask = (uint64_t(1) << 60) - 1;
    struct Indexed {
        RowRecord* row = nullptr;
        // The SDES table's CNAME epoch when the row's key texts were written:
        // while it stands, the key texts are still right and are not made again.
        uint64_t keyEpoch : 60 = 0;
        uint64_t level : 2 = 0;  // the loss level the row's disc shows
        // Whether each key text was made from a CNAME (not empty), so that the
        // SDES table can tell if the key texts still stand after the epoch moved.
        uint64_t firstNamed : 1 = 0;
        uint64_t secondNamed : 1 = 0;
    };
    // Where a row keeps its latest figures; fraction lost -1 for none (an SR without blocks).
    enum Value { kFraction, kLost, kJitter };

    // Whether the key texts of the row of (first, second), made at the entry's
    // epoch, are still the texts the SDES table's CNAMEs make.
    static bool KeysStillRight(const Indexed& entry, uint32_t first, uint32_t second, const SdesTable& sdes);

    RowModel& m_rows;
    FlatIndex<Indexed> m_index;
    std::string m_firstKey;  // reused for every report block
    std::string m_secondKey;
};

}  // namespace kestrine
