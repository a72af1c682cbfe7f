#include "sdes_table.h"

#include "number_text.h"
#include "utf8.h"

namespace kestrine {

void SdesTable::UpdateChunk(const SdesChunk& chunk) {
    Entry& entry = m_sdesMap[chunk.ssrc];
    CSdesRecord& record = entry.record;
    std::string* const texts[kSdesItemTypes] = {&record.cname, &record.name, &record.email, &record.phone,
                                                &record.loc,   &record.tool, &record.note,  &record.priv};
    if (chunk.Has(1)) {
        DecodeUtf8Replacing(chunk.Item(1), m_cnameScratch);
        if (m_cnameScratch != record.cname) {
            record.cname.swap(m_cnameScratch);
            ++m_cnameEpoch;
        }
    }
    for (int type = 2; type <= kSdesItemTypes; ++type)
        if (chunk.Has(type)) DecodeUtf8Replacing(chunk.Item(type), *texts[type - 1]);
    record.age = 0;

    const NumberText ssrcText = HexText(chunk.ssrc);
    if (!entry.row) {
        const int row = m_rows.InsertRow(m_rows.CountRows(ROW_ALL), ssrcText.view());
        if (row < 0) return;
        m_rows.SetRowData(row, chunk.ssrc);
        entry.row = m_rows.Record(row);
    }
    const int row = entry.row->row;
    m_rows.SetCellText(row, 0, ssrcText.view());
    for (int column = 1; column <= 7; ++column) m_rows.SetCellText(row, column, *texts[column - 1]);
}

void SdesTable::Age() {
    m_rows.DeleteRowsWhere([this](RowRecord& row) {
        const auto it = m_sdesMap.find(row.itemData);
        if (it == m_sdesMap.end()) return false;
        Entry& entry = it->second;
        if (entry.record.age > kSdesMaxAge) {
            entry.row = nullptr;
            return true;
        }
        ++entry.record.age;
        return false;
    });
}

void SdesTable::Clear() {
    m_sdesMap.clear();
    ++m_cnameEpoch;
    m_rows.DeleteRows(ROW_ALL);
}

const std::string& SdesTable::Cname(uint32_t ssrc) const {
    static const std::string kNone;
    const CSdesRecord* record = FindRecord(ssrc);
    return record ? record->cname : kNone;
}

const CSdesRecord* SdesTable::FindRecord(uint32_t ssrc) const {
    const auto it = m_sdesMap.find(ssrc);
    return it == m_sdesMap.end() ? nullptr : &it->second.record;
}

}  // namespace kestrine
