// SPDX-License-Identifier: Apache-2.0
#include "monitor/report_block_table.h"

#include "capture/prefetch.h"
#include "monitor/number_text.h"
#include "monitor/sdes_table.h"
#include "monitor/table_layout.h"

namespace kestrine {
namespace {

uint32_t Normalised(uint32_t ssrc) { return ssrc == 0xFFFFFFFFu ? 0 : ssrc; }

}  // namespace

int LossLevel(int32_t fractionLost) {
    if (fractionLost == -1) return 0;
    // fractionLost / 256 as a percentage; exact in a double.
    const double percent = fractionLost * 0.390625;
    if (percent <= 10) return 1;
    if (percent <= 30) return 2;
    return 3;
}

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

bool ReportBlockTable::KeysStillRight(const Indexed& entry, uint32_t first, uint32_t second, const SdesTable& sdes) {
    auto same = [&](uint32_t ssrc, bool named) {
        return ssrc == 0 || sdes.CnameSameAsAt(ssrc, entry.keyEpoch, !named);
    };
    return same(first, entry.firstNamed) && same(second, entry.secondNamed);
}

int ReportBlockTable::FindRow(uint32_t firstSsrc, uint32_t secondSsrc) const {
    const Indexed* found = m_index.Find(PairKey(Normalised(firstSsrc), Normalised(secondSsrc)));
    return found ? found->row->row : -1;
}

void ReportBlockTable::Prefetch(uint32_t firstSsrc, uint32_t secondSsrc, int step, const SdesTable& sdes) const {
    const uint64_t key = PairKey(Normalised(firstSsrc), Normalised(secondSsrc));
    if (step == 0) {
        m_index.Prefetch(key);
        return;
    }
    const Indexed* found = m_index.Find(key);
    if (!found) return;
    if (found->keyEpoch != (sdes.cnameEpoch() & kEpochMask)) {
        sdes.PrefetchCnameStamp(Normalised(firstSsrc), step - 1);
        sdes.PrefetchCnameStamp(Normalised(secondSsrc), step - 1);
    }
    if (step == 1)
        PrefetchLine(found->row);
    else if (const void* data = m_rows.RowDataAddress(found->row->row))
        PrefetchLine(data);
}

void ReportBlockTable::UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost,
                                            int32_t cumulativeLost, uint32_t jitter, const SdesTable& sdes) {
    const uint32_t first = Normalised(firstSsrc);
    const uint32_t second = Normalised(secondSsrc);
    const uint64_t key = PairKey(first, second);
    Indexed* found = m_index.Find(key);
    const uint64_t epoch = sdes.cnameEpoch() & kEpochMask;
    bool keysCurrent = found && found->keyEpoch == epoch;
    // Another SSRC's CNAME moved the epoch: most rows' key texts still stand,
    // which the SDES table tells without the CNAMEs being read.
    if (found && !keysCurrent && KeysStillRight(*found, first, second, sdes)) {
        found->keyEpoch = epoch;
        keysCurrent = true;
    }

    // SSRC 0 never has a CNAME looked up.
    bool firstNamed = false, secondNamed = false;
    if (!keysCurrent) {
        const std::string_view firstCname = first != 0 ? std::string_view(sdes.Cname(first)) : std::string_view();
        const std::string_view secondCname = second != 0 ? std::string_view(sdes.Cname(second)) : std::string_view();
        FormatKeyText(firstCname, first, m_firstKey);
        FormatKeyText(secondCname, second, m_secondKey);
        firstNamed = !firstCname.empty();
        secondNamed = !secondCname.empty();
    }

    // Only an SR without report blocks comes without a fraction: its row
    // shows no figures. A real block always shows its three, a cumulative
    // lost of -1 included (duplicates, or "none lost" after a restart).
    if (fractionLost == -1) cumulativeLost = 0, jitter = 0;
    const unsigned level = unsigned(LossLevel(fractionLost));

    int row;
    bool isNew = false;
    RowRecord* record;
    if (found) {
        record = found->row;
        row = record->row;
        if (!keysCurrent) {
            m_rows.SetCellText(row, int(ReportColumn::Sender), m_firstKey);
            m_rows.SetCellText(row, int(ReportColumn::Receiver), m_secondKey);
            found->keyEpoch = epoch;
            found->firstNamed = firstNamed;
            found->secondNamed = secondNamed;
        }
    } else {
        row = m_rows.InsertRow(m_rows.CountRows(RowState::All), m_firstKey);
        if (row < 0) return;
        bool inserted = false;
        Indexed entry;
        record = m_rows.Record(row);
        entry.row = record;
        entry.keyEpoch = epoch;
        entry.firstNamed = firstNamed;
        entry.secondNamed = secondNamed;
        found = &m_index.Insert(key, entry, inserted);
        m_rows.SetCellText(row, int(ReportColumn::Receiver), m_secondKey);
        isNew = true;
    }
    // Figures equal to the row's make the same texts: only the sort state
    // changes, as rewriting the same texts would do.
    std::array<int32_t, 3>& values = record->values;
    if (isNew || values[kFraction] != fractionLost || values[kLost] != cumulativeLost ||
        values[kJitter] != int32_t(jitter)) {
        // The disc is in the first column.
        const bool newLevel = isNew || found->level != level;
        values = {fractionLost, cumulativeLost, int32_t(jitter)};
        found->level = level & 3;
        m_rows.CellsStale(row, int(newLevel ? ReportColumn::Sender : ReportColumn::Fraction),
                          int(ReportColumn::Jitter));
    } else {
        m_rows.ForgetSort();
    }
    m_rows.SetRowData(row, 0);
}

void ReportBlockTable::MakeCells(RowRecord& record) const {
    if (record.texts.size() <= size_t(ReportColumn::Jitter) || record.images.empty()) return;
    const int32_t fractionLost = record.values[kFraction];
    NumberText fraction, lost, jitter;  // empty unless set
    if (fractionLost != -1) {
        fraction = DecimalText(fractionLost);
        lost = DecimalText(record.values[kLost]);
        jitter = UnsignedText(uint32_t(record.values[kJitter]));
    }
    record.texts[size_t(ReportColumn::Fraction)].assign(fraction.view());
    record.texts[size_t(ReportColumn::TotalLost)].assign(lost.view());
    record.texts[size_t(ReportColumn::Jitter)].assign(jitter.view());
    record.images[size_t(ReportColumn::Sender)] = LossLevel(fractionLost);
}

void ReportBlockTable::Age() {
    m_rows.DeleteRowsWhereData([this](uint32_t& age, int row) {
        if (age <= kReportBlockMaxAge) {
            ++age;
            return false;
        }
        // The row's pair is in its key texts.
        const RowRecord& record = *m_rows.Record(row);
        auto cell = [&record](ReportColumn column) {
            const size_t c = size_t(column);
            return c < record.texts.size() ? std::string_view(record.texts[c]) : std::string_view();
        };
        const uint64_t key =
            PairKey(KeyTextSsrc(cell(ReportColumn::Sender)), KeyTextSsrc(cell(ReportColumn::Receiver)));
        const Indexed* found = m_index.Find(key);
        if (found && found->row == &record) m_index.Erase(key);
        return true;
    });
}

void ReportBlockTable::Clear() {
    m_index.Clear();
    m_rows.DeleteRows(RowState::All);
}

}  // namespace kestrine
