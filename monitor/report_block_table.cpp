// SPDX-License-Identifier: Apache-2.0
#include "monitor/report_block_table.h"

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

int ReportBlockTable::FindRow(uint32_t firstSsrc, uint32_t secondSsrc) const {
    const Indexed* found = m_index.Find(PairKey(Normalised(firstSsrc), Normalised(secondSsrc)));
    return found ? found->row->row : -1;
}

void ReportBlockTable::Prefetch(uint32_t firstSsrc, uint32_t secondSsrc, int step) const {
    const uint64_t key = PairKey(Normalised(firstSsrc), Normalised(secondSsrc));
    if (step == 0) {
        m_index.Prefetch(key);
        return;
    }
    const Indexed* found = m_index.Find(key);
    if (!found) return;
    if (step == 1) {
        __builtin_prefetch(found->row);
    } else if (found->row->texts.size() > size_t(ReportColumn::Jitter)) {
        __builtin_prefetch(&found->row->texts[size_t(ReportColumn::Fraction)]);
        __builtin_prefetch(&found->row->texts[size_t(ReportColumn::Jitter)]);
    }
}

void ReportBlockTable::UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost,
                                            int32_t cumulativeLost, uint32_t jitter, const SdesTable& sdes) {
    const int level = LossLevel(fractionLost);
    const uint32_t first = Normalised(firstSsrc);
    const uint32_t second = Normalised(secondSsrc);
    const uint64_t key = PairKey(first, second);
    Indexed* const found = m_index.Find(key);
    const uint64_t epoch = sdes.cnameEpoch();
    const bool keysCurrent = found && found->keyEpoch == epoch;

    // SSRC 0 never has a CNAME looked up.
    if (!keysCurrent) {
        FormatKeyText(first != 0 ? std::string_view(sdes.Cname(first)) : std::string_view(), first, m_firstKey);
        FormatKeyText(second != 0 ? std::string_view(sdes.Cname(second)) : std::string_view(), second, m_secondKey);
    }

    // Only an SR without report blocks comes without a fraction: its row
    // shows no figures. A real block always shows its three, a cumulative
    // lost of -1 included (duplicates, or "none lost" after a restart).
    NumberText fraction, lost, jitterText;  // empty unless set
    if (fractionLost != -1) {
        fraction = DecimalText(fractionLost);
        lost = DecimalText(cumulativeLost);
        jitterText = UnsignedText(jitter);
    }

    int row;
    if (found) {
        row = found->row->row;
        if (!keysCurrent) {
            m_rows.SetCellText(row, int(ReportColumn::Sender), m_firstKey);
            m_rows.SetCellText(row, int(ReportColumn::Receiver), m_secondKey);
            found->keyEpoch = epoch;
        }
    } else {
        row = m_rows.InsertRow(m_rows.CountRows(RowState::All), m_firstKey);
        if (row < 0) return;
        bool inserted = false;
        Indexed entry;
        entry.row = m_rows.Record(row);
        entry.keyEpoch = epoch;
        m_index.Insert(key, entry, inserted);
        m_rows.SetCellText(row, int(ReportColumn::Receiver), m_secondKey);
    }
    m_rows.SetCellText(row, int(ReportColumn::Fraction), fraction.view());
    m_rows.SetCellText(row, int(ReportColumn::TotalLost), lost.view());
    m_rows.SetCellText(row, int(ReportColumn::Jitter), jitterText.view());
    m_rows.SetRowData(row, 0);
    // Only this table sets the image, so one the row already shows is not set again.
    Indexed* const indexed = found ? found : m_index.Find(key);
    if (!found || indexed->level != unsigned(level)) {
        m_rows.SetCellImage(row, int(ReportColumn::Sender), level);
        if (indexed) indexed->level = unsigned(level) & 3;
    }
}

void ReportBlockTable::Age() {
    m_rows.DeleteRowsWhere([this](RowRecord& row) {
        if (row.itemData <= kReportBlockMaxAge) {
            ++row.itemData;
            return false;
        }
        // The row's pair is in its key texts.
        auto cell = [&row](ReportColumn column) {
            const size_t c = size_t(column);
            return c < row.texts.size() ? std::string_view(row.texts[c]) : std::string_view();
        };
        const uint64_t key =
            PairKey(KeyTextSsrc(cell(ReportColumn::Sender)), KeyTextSsrc(cell(ReportColumn::Receiver)));
        const Indexed* found = m_index.Find(key);
        if (found && found->row == &row) m_index.Erase(key);
        return true;
    });
}

void ReportBlockTable::Clear() {
    m_index.Clear();
    m_rows.DeleteRows(RowState::All);
}

}  // namespace kestrine
