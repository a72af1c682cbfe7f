// SPDX-License-Identifier: Apache-2.0
#pragma once
// The streams of one direction, as the Sent or the Received table shows
// them: for each pair (media sender SSRC, reporting receiver SSRC) the latest
// report block about it, or for an SR without report blocks (its sender, 0)
// the mark that it came. A stream goes after more than kStreamMaxAge poll
// cycles without a report.
//
// A stream keeps the CNAMEs of both SSRCs as they stood when it was last
// written: that is what its row shows, so that a CNAME learned later shows
// from the stream's next report on.
//
// While the quality figures are kept, each stream's (quality/quality_stream.h)
// live beside its row, found by the same lookup and gone with it.
//
// The table holds at most its limit of streams (keyed/admission.h): past
// it, a new stream takes the place of one reported only once, or is left
// out and counted.

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "keyed/admission.h"
#include "monitor/source_table.h"
#include "monitor/table_changes.h"
#include "quality/quality_stream.h"
#include "rtcp/ssrc.h"

namespace kestrine {

// 0 no report block (fraction lost -1, the grey disc), 1 up to 10 % (green),
// 2 up to 30 % (yellow), 3 above (red). fractionLost / 256 as a percentage:
// up to 10 % is up to 25.6, up to 30 % up to 76.8.
inline int LossLevel(int32_t fractionLost) {
    if (fractionLost == -1) return 0;
    if (fractionLost <= 25) return 1;
    if (fractionLost <= 76) return 2;
    return 3;
}

// A stream as its readers see it.
struct Stream {
    uint32_t sender = 0;    // media sender, or the SR's sender for an SR without blocks
    uint32_t receiver = 0;  // reporting receiver, 0 for an SR without blocks
    // The latest figures; fraction lost -1 for an SR without report blocks,
    // which has none (and then 0 and 0).
    int32_t fractionLost = -1;
    int32_t cumulativeLost = 0;
    uint32_t jitter = 0;
    uint32_t age = 0;          // poll cycles since the latest report
    uint64_t rowOrder = 0;     // rows appear in this order
    SharedText senderCname;    // as of the latest report
    SharedText receiverCname;

    bool HasFigures() const { return fractionLost != -1; }
    uint64_t key() const { return PairKey(sender, receiver); }
};

class StreamTable {
public:
    // The report about the media of `sender` from `receiver`, in poll cycle
    // `cycle`; SSRC FFFFFFFF is taken as 0. fractionLost is -1 for an SR
    // without report blocks (its sender, 0). False when the stream is new
    // and the table, at its limit, leaves it out.
    bool Update(uint32_t sender, uint32_t receiver, int32_t fractionLost, int32_t cumulativeLost, uint32_t jitter,
                const SourceTable& sources, uint64_t cycle);
    // The aging step of `cycle`: streams older than kStreamMaxAge go.
    void Age(uint64_t cycle);
    void Clear();

    // Feedback from `receiver` about `sender` in the current cycle: the
    // stream's figures, renewed, so that they stay while any RTCP names the
    // pair, a report block or not. With `make`, a pair the table does not
    // hold gets an entry of figures alone, with no row (the table may leave
    // it out, as Update does); its row comes with its first report block.
    // Null when there are no figures to give. SSRCs as the table holds them.
    QualityStream* Hear(uint32_t sender, uint32_t receiver, bool make);
    // Takes out an entry of figures alone whose figures could not be opened.
    void DropUnopened(uint32_t sender, uint32_t receiver);

    // Rows: the streams with a report block in the last 121 cycles.
    std::optional<Stream> Find(uint32_t sender, uint32_t receiver) const;
    size_t size() const { return m_rows; }
    // The most streams held at once (kDefaultTableLimit unless set).
    void SetLimit(size_t limit) { m_admission.SetLimit(limit); }
    // New streams left out since the start, the limit being reached.
    uint64_t leftOut() const { return m_admission.leftOut(); }
    // Every stream in the order their rows appeared.
    std::vector<Stream> InOrder() const;

    ChangeLog& changes() { return m_changes; }

    // The quality figures. Whether each stream has room for them (not by
    // default); changing it forgets them all.
    void KeepFigures(bool keep);
    // The figures of the stream the last Update wrote; null when it left
    // the stream out or no figures are kept. Valid until the next Update,
    // Age or Clear.
    QualityStream* LastFigures() { return m_lastFigures; }
    // The stream's figures, null when it has none (QualityStream::open).
    // SSRCs as the table holds them.
    QualityStream* FindFigures(uint32_t sender, uint32_t receiver);
    const QualityStream* FindFigures(uint32_t sender, uint32_t receiver) const;
    void CollectFigures(std::vector<const QualityStream*>& out) const;
    template <class Visit>
    void ForEachFigures(Visit visit) {
        for (QualityStream& figures : m_figures)
            if (figures.open) visit(figures);
    }
    // The keys of the streams with figures that went since the caller last
    // emptied these: for their age, and to make room (displaced). Clear
    // empties them.
    std::vector<uint64_t>& agedWithFigures() { return m_agedWithFigures; }
    std::vector<uint64_t>& displacedWithFigures() { return m_displacedWithFigures; }

private:
    // What every report reads and writes: the figures and the cycle of the
    // latest report. In a slot of its own beside the names, so that the
    // index and these stay small enough for the caches.
    struct Entry {
        uint64_t key = 0;
        uint32_t written = 0;  // the poll cycle's low 32 bits: ages are far below 2^32
        int32_t fractionLost = -1;
        int32_t cumulativeLost = 0;
        uint32_t jitter = 0;
        uint32_t namesVersion = 0;  // the sources' CNAME version the names were taken at
        uint32_t notedRound = 0;
        uint16_t reports = 0;  // up to 2: whether the stream came more than once
        uint8_t used = 0;      // the slot holds a stream
        uint8_t row = 0;       // and it has a row; without one it holds figures alone
    };
    // Every report reads one: the cycle of the latest other RTCP stays with
    // the figures, so that an entry keeps to 40 bytes.
    static_assert(sizeof(Entry) == 40);
    // What a report seldom touches.
    struct Names {
        uint64_t rowOrder = 0;
        SharedText senderCname;
        SharedText receiverCname;
    };
    Stream Read(uint64_t key, uint32_t slot) const;
    uint32_t NewSlot(uint64_t cycle);
    // Drops the group's streams past the age limit; `now` is the cycle before this one.
    void AgeGroup(size_t group, uint32_t now);
    // Whether a new stream may be added, making room if need be.
    bool Admit(uint64_t key, bool& seenTwice);
    bool SeenOnce(uint64_t key) const;
    // The cycle whose age takes the entry's next step: its row's going, or
    // for figures alone their own (QualityStream::heardCycle).
    uint32_t DueCycle(const Entry& entry, size_t slot) const {
        return entry.row ? entry.written : m_figures[slot].heardCycle;
    }
    // The entry of a new key, admitted; null when left out.
    Entry* Add(uint64_t key, uint32_t& slot);
    void StartRow(Entry& entry, uint32_t slot, const SourceTable* sources);
    void Remove(uint64_t key, uint32_t slot, std::vector<uint64_t>& goneWithFigures);

    boost::unordered_flat_map<uint64_t, uint32_t> m_index;  // PairKey -> slot
    std::vector<Entry> m_entries;  // by slot
    std::vector<Names> m_names;    // by slot
    std::vector<uint32_t> m_freeSlots;
    // By group of kAgingGroup slots: no stream of the group has an older
    // latest report (see Age).
    static constexpr size_t kAgingGroup = 16;
    std::vector<uint32_t> m_groupOldest;
    uint64_t m_cycle = 0;
    uint64_t m_nextRowOrder = 0;
    size_t m_rows = 0;
    ChangeLog m_changes;
    Admission m_admission;
    // By slot while kept, apart from the entries: most of a report's work
    // reads no figures, and a row's entry stays small for the caches.
    std::vector<QualityStream> m_figures;
    bool m_keepFigures = false;
    QualityStream* m_lastFigures = nullptr;
    std::vector<uint64_t> m_agedWithFigures;
    std::vector<uint64_t> m_displacedWithFigures;
};

}  // namespace kestrine
