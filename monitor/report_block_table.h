// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Sent and Received tables: one row per stream, an ordered pair of SSRCs
// (media sender, receiver that reports on it), with the latest reception
// report for it, graded by its fraction lost. A row's item data is its age in
// poll cycles; a row left alone for more than 121 cycles goes.
//
// The first two cells are key texts, "CNAME (SSRC)", from which the pair can
// always be read back. Rather than reading every row's texts back for each
// report block, the table keeps what a report block needs of a pair (its
// latest figures, where its row is, whether its key texts still stand) in one
// small entry, side by side with the other pairs' entries, and an index from
// the pair to its entry: at most one row holds a pair.
//
// A report block writes its figures into the entry and marks the row's figure
// cells stale; the texts of the three figures and the loss disc are made from
// them only when the row is read (shown, printed, sorted). A block thus
// touches the index, the entry and the row's item data, never the row's own
// allocation, which tables of hundreds of thousands of rows spread over far
// more memory than the caches hold. A new row is added unmade: until it is
// first read the table keeps what its two key texts are made from, and a
// printer that reads it once through RowModel::RecordForReading leaves it so.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/entry_index.h"
#include "listctrl/row_model.h"

namespace kestrine {

class SdesTable;

constexpr uint32_t kReportBlockMaxAge = 120;  // a row older than this goes

// 0 no report block (fraction lost -1, the grey disc), 1 up to 10 % (green),
// 2 up to 30 % (yellow), 3 above (red). Also the image index of the row.
// fractionLost / 256 as a percentage: up to 10 % is up to 25.6, up to 30 %
// up to 76.8.
inline int LossLevel(int32_t fractionLost) {
    if (fractionLost == -1) return 0;
    if (fractionLost <= 25) return 1;
    if (fractionLost <= 76) return 2;
    return 3;
}

// The text read as hexadecimal, kept to 32 bits; 0 for an empty text or one
// holding anything but hexadecimal digits.
uint32_t ParseHexSsrc(std::string_view text);

// The SSRC of a key text: its last piece between parentheses, however many
// parentheses the CNAME before it holds.
uint32_t KeyTextSsrc(std::string_view keyText);

// "%s (%X)": the CNAME, a space and the SSRC in parentheses.
void FormatKeyText(std::string_view cname, uint32_t ssrc, std::string& out);

// What the lookahead learns of a pair at its first steps, for the later steps
// and the update itself, so that neither looks the pair up again: its hash,
// and the entry its index slot most likely names. Only a hint: the update
// checks the entry.
struct PairHint {
    static constexpr uint32_t kNoEntry = EntryIndex::kNone;
    uint64_t hash = 0;
    uint32_t entry = kNoEntry;
};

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
    // `hint`, when given, is what Prefetch left for this pair.
    void UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost, int32_t cumulativeLost,
                              uint32_t jitter, const SdesTable& sdes, const PairHint* hint = nullptr);
    // Every row one cycle older; rows already older than the limit go.
    void Age();
    void Clear();

    // The current index of the pair's row, or -1.
    int FindRow(uint32_t firstSsrc, uint32_t secondSsrc) const;
    // A new hint for the pair: its hash, no entry yet.
    static PairHint HintFor(uint32_t firstSsrc, uint32_t secondSsrc);
    // Fetches, without waiting, what an update of the pair will read: step 0
    // the index slot, step 1 the pair's entry, step 2 the row's item data,
    // and from step 2 on what the SDES table reads to tell whether the key
    // texts still stand, when the CNAME epoch moved since they were made. Each
    // step assumes the one before was asked for a while ago. Step 1 notes the
    // entry in `hint` (made by HintFor); the table changes in nothing.
    void Prefetch(uint32_t firstSsrc, uint32_t secondSsrc, int step, const SdesTable& sdes, PairHint& hint) const;

    // The figure texts and the loss disc of a row, from its pair's entry.
    void MakeCells(RowRecord& record, uint32_t writerId) const override;
    // The whole of a row added unmade: its key texts, figures and disc.
    void MakeRecord(RowRecord& record, uint32_t writerId, bool forKeeps) const override;

private:
    static uint64_t PairKey(uint32_t first, uint32_t second) { return uint64_t(first) << 32 | second; }
    // The pair's entry: the hinted one when it holds the pair, else the
    // index's; EntryIndex::kNone for a new pair.
    uint32_t FindEntry(uint64_t key, const PairHint* hint) const;
    uint32_t FindEntry(uint64_t key, uint64_t hash) const {
        return m_index.Find(key, hash, [this](uint32_t id) { return m_pairs[id].key; });
    }

    // The bits of the SDES table's CNAME epoch an entry keeps: more changes
    // than that never come.
    static constexpr uint64_t kEpochMask = (uint64_t(1) << 60) - 1;
    // A pair's entry; its place in m_pairs is the row's writer id. Half a
    // cache line, so that a block fetches one line for it.
    struct Pair {
        uint64_t key = 0;
        // The SDES table's CNAME epoch when the row's key texts were written:
        // while it stands, the key texts are still right and are not made again.
        uint64_t keyEpoch : 60 = 0;
        // Whether each key text was made from a CNAME (not empty), so that the
        // SDES table can tell if the key texts still stand after the epoch moved.
        uint64_t firstNamed : 1 = 0;
        uint64_t secondNamed : 1 = 0;
        uint64_t used : 1 = 0;
        // The latest figures; fraction lost -1 for none (an SR without blocks).
        int32_t fraction = -1;
        int32_t lost = 0;
        uint32_t jitter = 0;
        uint32_t row = 0;  // the row's index as of m_rowsGeneration
    };

    // Whether the key texts of the row of (first, second), made at the entry's
    // epoch, are still the texts the SDES table's CNAMEs make.
    static bool KeysStillRight(const Pair& pair, uint32_t first, uint32_t second, const SdesTable& sdes);
    // The pair's row index, with every entry's row made right again first
    // when rows moved since they were last.
    int RowOf(uint32_t id);
    void RefreshRows();
    // The CNAMEs a row's key texts are made from, as the SDES table shares
    // them (null for none), while the row is unmade.
    struct KeyNames {
        std::shared_ptr<const std::string> first, second;
    };
    // The key texts of a row, from its names and its pair's key.
    static void FormatKeyTexts(const KeyNames& names, uint64_t key, std::string& first, std::string& second);
    // Gives the row the key texts made from `names`, which it takes.
    void WriteKeyTexts(int row, uint32_t id, KeyNames& names);
    uint32_t NewPair();
    void DropPair(uint32_t id);

    RowModel& m_rows;
    EntryIndex m_index;  // pair key -> entry
    std::vector<Pair> m_pairs;
    // What the key texts of each entry's row are made from while the row is
    // unmade, by entry; empty once the row has its record, which keeps its
    // texts from then on. Rows by the hundred thousand share a few thousand
    // CNAMEs: a text each would be most of the table's memory.
    mutable std::vector<KeyNames> m_keyNames;
    std::vector<uint32_t> m_freePairs;
    uint64_t m_rowsGeneration = 0;  // the model's layout generation the entries' rows hold for
    std::string m_firstKey;         // the key texts of a made row, reused
    std::string m_secondKey;
};

}  // namespace kestrine
