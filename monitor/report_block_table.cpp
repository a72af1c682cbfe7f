// SPDX-License-Identifier: Apache-2.0
#include "monitor/report_block_table.h"

#include "capture/prefetch.h"
#include "monitor/number_text.h"
#include "monitor/sdes_table.h"
#include "monitor/table_layout.h"

namespace kestrine {
namespace {

uint32_t Normalised(uint32_t ssrc) { return ssrc == 0xFFFFFFFFu ? 0 : ssrc; }

// Two CNAMEs as a key text shows them: null is the empty one.
bool SameName(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
    return a == b || (a && b && *a == *b);
}

}  // namespace

uint32_t ParseHexSsrc(std::string_view text) {
    uint32_t value = 0;
    for (const char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else
            return 0;
        value = value << 4 | digit;
    }
    return value;
}

uint32_t KeyTextSsrc(std::string_view keyText) {
    auto isParen = [](char c) { return c == '(' || c == ')'; };
    size_t end = keyText.size();
    while (end > 0 && isParen(keyText[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !isParen(keyText[begin - 1])) --begin;
    return ParseHexSsrc(keyText.substr(begin, end - begin));
}

void FormatKeyText(std::string_view cname, uint32_t ssrc, std::string& out) {
    out.assign(cname);
    out += " (";
    out += HexText(ssrc).view();
    out += ')';
}

bool ReportBlockTable::KeysStillRight(const Pair& pair, uint32_t first, uint32_t second, const SdesTable& sdes) {
    auto same = [&](uint32_t ssrc, bool named) {
        return ssrc == 0 || sdes.CnameSameAsAt(ssrc, pair.keyEpoch, !named);
    };
    return same(first, pair.firstNamed) && same(second, pair.secondNamed);
}

int ReportBlockTable::FindRow(uint32_t firstSsrc, uint32_t secondSsrc) const {
    const uint64_t key = PairKey(Normalised(firstSsrc), Normalised(secondSsrc));
    const uint32_t id = FindEntry(key, EntryIndex::Hash(key));
    return id != EntryIndex::kNone ? const_cast<ReportBlockTable*>(this)->RowOf(id) : -1;
}

int ReportBlockTable::RowOf(uint32_t id) {
    if (m_rowsGeneration != m_rows.layoutGeneration()) RefreshRows();
    return int(m_pairs[id].row);
}

// Rows moved (a sort, a deletion): one pass over the item data tells each
// entry its row again, where following each row as it moved would visit them all.
void ReportBlockTable::RefreshRows() {
    const int rows = m_rows.rowCount();
    for (int row = 0; row < rows; ++row) {
        const uint32_t id = m_rows.WriterId(row);
        if (id < m_pairs.size()) m_pairs[id].row = uint32_t(row);
    }
    m_rowsGeneration = m_rows.layoutGeneration();
}

uint32_t ReportBlockTable::NewPair() {
    uint32_t id;
    if (!m_freePairs.empty()) {
        id = m_freePairs.back();
        m_freePairs.pop_back();
        m_pairs[id] = Pair{};
    } else {
        id = uint32_t(m_pairs.size());
        m_pairs.emplace_back();
        m_keyNames.emplace_back();
    }
    m_pairs[id].used = 1;
    return id;
}

void ReportBlockTable::DropPair(uint32_t id) {
    m_index.Erase(EntryIndex::Hash(m_pairs[id].key), id);  // a pair never indexed (its row refused) is not found
    m_pairs[id].used = 0;
    m_keyNames[id] = KeyNames{};
    m_freePairs.push_back(id);
}

PairHint ReportBlockTable::HintFor(uint32_t firstSsrc, uint32_t secondSsrc) {
    return PairHint{EntryIndex::Hash(PairKey(Normalised(firstSsrc), Normalised(secondSsrc)))};
}

uint32_t ReportBlockTable::FindEntry(uint64_t key, const PairHint* hint) const {
    if (!hint) return FindEntry(key, EntryIndex::Hash(key));
    // An entry in use that holds the pair is the index's for it: at most one row holds a pair.
    if (hint->entry < m_pairs.size() && m_pairs[hint->entry].used && m_pairs[hint->entry].key == key)
        return hint->entry;
    return FindEntry(key, hint->hash);
}

void ReportBlockTable::Prefetch(uint32_t firstSsrc, uint32_t secondSsrc, int step, const SdesTable& sdes,
                                PairHint& hint) const {
    if (step == 0) {
        m_index.PrefetchHash(hint.hash);
        return;
    }
    if (step == 1) {
        // The entries are not in the caches yet: the first whose hash bits
        // match is most likely the pair's, and the update checks it.
        hint.entry = m_index.Guess(hint.hash);
        if (hint.entry < m_pairs.size()) PrefetchLine(&m_pairs[hint.entry]);
        return;
    }
    // An entry found at step 1 may have gone since (the tables aged); as the
    // row, it is fetched from where it was: only a hint.
    if (hint.entry >= m_pairs.size()) return;
    const Pair& pair = m_pairs[hint.entry];
    if (const void* data = m_rows.RowDataAddress(int(pair.row))) PrefetchLine(data);
    // The SDES table is small enough to stay in the caches: its stamps are
    // found at once, and only their lines are fetched.
    if (pair.keyEpoch != (sdes.cnameEpoch() & kEpochMask)) {
        sdes.PrefetchCnameStamp(Normalised(firstSsrc), 1);
        sdes.PrefetchCnameStamp(Normalised(secondSsrc), 1);
    }
}

void ReportBlockTable::UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost,
                                            int32_t cumulativeLost, uint32_t jitter, const SdesTable& sdes,
                                            const PairHint* hint) {
    const uint32_t first = Normalised(firstSsrc);
    const uint32_t second = Normalised(secondSsrc);
    const uint64_t key = PairKey(first, second);
    const uint32_t found = FindEntry(key, hint);
    Pair* pair = found != EntryIndex::kNone ? &m_pairs[found] : nullptr;
    const uint64_t epoch = sdes.cnameEpoch() & kEpochMask;
    bool keysCurrent = pair && pair->keyEpoch == epoch;
    // Another SSRC's CNAME moved the epoch: most rows' key texts still stand,
    // which the SDES table tells without the CNAMEs being read.
    if (pair && !keysCurrent && KeysStillRight(*pair, first, second, sdes)) {
        pair->keyEpoch = epoch;
        keysCurrent = true;
    }

    // SSRC 0 never has a CNAME looked up.
    KeyNames names;
    if (!keysCurrent) {
        if (first != 0) names.first = sdes.SharedCname(first);
        if (second != 0) names.second = sdes.SharedCname(second);
    }

    // Only an SR without report blocks comes without a fraction: its row
    // shows no figures. A real block always shows its three, a cumulative
    // lost of -1 included (duplicates, or "none lost" after a restart).
    if (fractionLost == -1) cumulativeLost = 0, jitter = 0;

    int row;
    bool isNew = false;
    if (pair) {
        row = RowOf(found);
        if (!keysCurrent) WriteKeyTexts(row, found, names);
    } else {
        // What the row is made from is in place before the row is: a view
        // told of the new row may read it at once.
        const uint32_t id = NewPair();
        pair = &m_pairs[id];
        pair->key = key;
        pair->fraction = fractionLost;
        pair->lost = cumulativeLost;
        pair->jitter = jitter;
        m_keyNames[id] = names;
        row = m_rows.InsertUnmadeRow(m_rows.rowCount(), id);
        if (row < 0) {
            DropPair(id);
            return;
        }
        pair->row = uint32_t(row);
        m_index.Insert(hint ? hint->hash : EntryIndex::Hash(key), id);
        isNew = true;
    }
    if (!keysCurrent) {
        pair->keyEpoch = epoch;
        pair->firstNamed = names.first != nullptr;
        pair->secondNamed = names.second != nullptr;
    }
    // Figures equal to the row's make the same texts: only the sort state
    // changes, as rewriting the same texts would do.
    if (isNew || pair->fraction != fractionLost || pair->lost != cumulativeLost || pair->jitter != jitter) {
        // The disc is in the first column.
        const bool newLevel = isNew || LossLevel(pair->fraction) != LossLevel(fractionLost);
        pair->fraction = fractionLost;
        pair->lost = cumulativeLost;
        pair->jitter = jitter;
        m_rows.CellsStale(row, int(newLevel ? ReportColumn::Sender : ReportColumn::Fraction),
                          int(ReportColumn::Jitter));
    } else {
        m_rows.ForgetSort();
    }
    m_rows.SetRowData(row, 0);
}

void ReportBlockTable::FormatKeyTexts(const KeyNames& names, uint64_t key, std::string& first, std::string& second) {
    static const std::string kNone;
    FormatKeyText(names.first ? *names.first : kNone, uint32_t(key >> 32), first);
    FormatKeyText(names.second ? *names.second : kNone, uint32_t(key), second);
}

// Key texts go where the row keeps them: its record once made, until then the
// table, as the names they are made from.
void ReportBlockTable::WriteKeyTexts(int row, uint32_t id, KeyNames& names) {
    if (m_rows.IsMade(row)) {
        FormatKeyTexts(names, m_pairs[id].key, m_firstKey, m_secondKey);
        m_rows.SetCellText(row, int(ReportColumn::Sender), m_firstKey);
        m_rows.SetCellText(row, int(ReportColumn::Receiver), m_secondKey);
        return;
    }
    // What setting the texts of a made row does: the sort is forgotten, and a
    // view is told of each text that changed.
    m_rows.ForgetSort();
    KeyNames& keys = m_keyNames[id];
    const bool firstChanged = !SameName(keys.first, names.first);
    const bool secondChanged = !SameName(keys.second, names.second);
    keys = std::move(names);
    if (RowModelObserver* observer = m_rows.observer()) {
        if (firstChanged) observer->CellsChanged(row, row, int(ReportColumn::Sender), int(ReportColumn::Sender));
        if (secondChanged)
            observer->CellsChanged(row, row, int(ReportColumn::Receiver), int(ReportColumn::Receiver));
    }
}

void ReportBlockTable::MakeRecord(RowRecord& record, uint32_t writerId, bool forKeeps) const {
    if (record.texts.size() <= size_t(ReportColumn::Receiver) || writerId >= m_keyNames.size()) return;
    FormatKeyTexts(m_keyNames[writerId], m_pairs[writerId].key, record.texts[size_t(ReportColumn::Sender)],
                   record.texts[size_t(ReportColumn::Receiver)]);
    // A made row keeps its key texts in its record from now on.
    if (forKeeps) m_keyNames[writerId] = KeyNames{};
    MakeCells(record, writerId);
}

void ReportBlockTable::MakeCells(RowRecord& record, uint32_t writerId) const {
    if (record.texts.size() <= size_t(ReportColumn::Jitter) || record.images.empty()) return;
    if (writerId >= m_pairs.size()) return;
    const Pair& pair = m_pairs[writerId];
    NumberText fraction, lost, jitter;  // empty unless set
    if (pair.fraction != -1) {
        fraction = DecimalText(pair.fraction);
        lost = DecimalText(pair.lost);
        jitter = UnsignedText(pair.jitter);
    }
    record.texts[size_t(ReportColumn::Fraction)].assign(fraction.view());
    record.texts[size_t(ReportColumn::TotalLost)].assign(lost.view());
    record.texts[size_t(ReportColumn::Jitter)].assign(jitter.view());
    record.images[size_t(ReportColumn::Sender)] = LossLevel(pair.fraction);
}

void ReportBlockTable::Age() {
    m_rows.AgeRows(kReportBlockMaxAge, [this](int row) {
        const uint32_t id = m_rows.WriterId(row);
        if (id < m_pairs.size() && m_pairs[id].used) DropPair(id);
    });
}

void ReportBlockTable::Clear() {
    m_index.Clear();
    m_pairs.clear();
    m_keyNames.clear();
    m_freePairs.clear();
    m_rows.DeleteRows(RowState::All);
}

}  // namespace kestrine
