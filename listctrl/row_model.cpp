// SPDX-License-Identifier: Apache-2.0
#include "listctrl/row_model.h"

#include <algorithm>

namespace kestrine {
namespace {
// Keeps a table's rows and columns in step with each other and with an observer, if one is set.
// Each row is a heap record in m_rows with its item data at the same index in m_data, so code that
// inserts, removes or rearranges rows edits both arrays and then renumbers the records. Those
// edits run between the observer's Begin and End calls, while changed cells and states are
// reported once in place. Deletions by mask or predicate meet in EraseMarked, which takes one mark
// per row.
const std::string kEmpty;
}

RowModel::RowModel() = default;

const ColumnInfo& RowModel::Column(int column) const {
    static const ColumnInfo kNoColumn;
    return ValidColumn(column) ? m_columns[size_t(column)] : kNoColumn;
}
RowModel::~RowModel() = default;

// The first differing colour expands the shared one into a full list: with three white columns,
// setting column 1 to red stores white, red, white. From then on `all` is not read until Fill
// empties the list. `column` must be below `columns`.
void CellColours::Set(size_t column, Colour colour, size_t columns) {
    if (cells.empty()) {
        if (colour == all) return;
        cells.assign(columns, all);
    }
    cells[column] = colour;
}

void CellColours::Insert(size_t column, Colour colour, size_t columns) {
    if (cells.empty()) {
        if (colour == all) return;
        // `columns` excludes the new column, so the list reaches its full length only with the
        // insertion below.
        cells.assign(columns, all);
    }
    cells.insert(cells.begin() + ptrdiff_t(column), colour);
}

void RowModel::SetSystemColours(Colour windowText, Colour window) {
    // A row keeps the colours of the moment it was added.
    m_windowText = windowText;
    m_window = window;
}

RowRecord* RowModel::Record(int row) { return ValidRow(row) ? m_rows[size_t(row)].get() : nullptr; }
const RowRecord* RowModel::Record(int row) const { return const_cast<RowModel*>(this)->Record(row); }

void RowModel::Renumber(size_t from) {
    for (size_t i = from; i < m_rows.size(); ++i) m_rows[i]->row = int(i);
}

void RowModel::StartRecord(RowRecord& record) const {
    const size_t columns = m_columns.size();
    record.textColors.Fill(m_windowText);
    record.backColors.Fill(m_window);
    // At least one text exists even without columns, because InsertRow writes texts[0]
    // unconditionally.
    record.texts.resize(std::max<size_t>(columns, 1));
    for (std::string& text : record.texts) text.clear();
    record.images.assign(std::max<size_t>(columns, 1), kNoImage);
    record.selected = record.focused = false;
    record.stateImage = 0;
}

int RowModel::InsertRow(int row, std::string_view text) {
    ForgetSort();
    if (row < 0) return -1;
    auto record = std::make_unique<RowRecord>();
    StartRecord(*record);
    record->texts[0] = text;
    // A position past the end appends: row 10 in a table of 3 becomes row 3.
    row = std::min(row, rowCount());
    if (m_observer) m_observer->BeginInsertRows(row, row);
    m_rows.insert(m_rows.begin() + row, std::move(record));
    m_data.insert(m_data.begin() + row, 0);
    // The records must carry their new indexes before the observer hears that the insertion is
    // over.
    Renumber(size_t(row));
    if (m_observer) m_observer->EndInsertRows();
    return row;
}

int RowModel::SetCellText(int row, int column, std::string_view text) {
    ForgetSort();
    if (!ValidRow(row) || !ValidColumn(column)) return 0;
    std::string& cell = m_rows[size_t(row)]->texts[size_t(column)];
    if (cell != text) {
        cell.assign(text.data(), text.size());
        if (m_observer) m_observer->CellsChanged(row, row, column, column);
    }
    return 1;
}

const std::string& RowModel::CellText(int row, int column) const {
    // The column is checked against the row's own texts, not the column count, so column 0 gives
    // the text passed to InsertRow even before a column exists.
    if (!ValidRow(row) || column < 0) return kEmpty;
    const RowRecord& record = *m_rows[size_t(row)];
    return size_t(column) < record.texts.size() ? record.texts[size_t(column)] : kEmpty;
}

std::string RowModel::GetCellText(int row, int column) const { return CellText(row, column); }

uint32_t RowModel::GetRowData(int row) const { return ValidRow(row) ? m_data[size_t(row)] : 0; }

int RowModel::SetRowData(int row, uint32_t value) {
    if (!ValidRow(row)) return 0;
    m_data[size_t(row)] = value;
    return 1;
}

int RowModel::DeleteRow(int row, bool selectNext) {
    if (!ValidRow(row)) return 0;
    // Selecting comes before the removal, so the observer is told of the next row under the index
    // it still has.
    if (selectNext && ValidRow(row + 1)) SetRowState(row + 1, RowState::Selected);
    if (m_observer) m_observer->BeginRemoveRows(row, row);
    m_rows.erase(m_rows.begin() + row);
    m_data.erase(m_data.begin() + row);
    Renumber(size_t(row));
    if (m_observer) m_observer->EndRemoveRows();
    return 1;
}

int RowModel::EraseMarked(const std::vector<char>& marks) {
    // Rows above the first mark keep their places and need no renumbering.
    const size_t first = size_t(std::find(marks.begin(), marks.end(), char(1)) - marks.begin());
    if (first >= m_rows.size()) return 0;
    if (!m_observer) {
        // Nobody follows the removals one run at a time: close every gap in
        // one pass, rather than moving the rows below each run once per run.
        size_t kept = first;
        // With marks 0 1 0 1 0, row 2 moves to 1 and row 4 to 2, so `kept` ends at 3 and two rows
        // are removed. Moving a record into a slot destroys the marked record still there.
        for (size_t i = first; i < m_rows.size(); ++i) {
            if (marks[i]) continue;
            m_rows[kept] = std::move(m_rows[i]);
            m_data[kept] = m_data[i];
            ++kept;
        }
        const int removed = int(m_rows.size() - kept);
        m_rows.resize(kept);
        m_data.resize(kept);
        Renumber(first);
        return removed;
    }
    // Remove runs from the bottom up, so every index told to the observer is
    // still the row's index at that moment.
    int removed = 0;
    // With marks 0 1 1 0 1 the observer hears of row 4 first, then of rows 1 to 2.
    size_t end = m_rows.size();
    while (end > first) {
        if (!marks[end - 1]) {
            --end;
            continue;
        }
        size_t begin = end - 1;
        while (begin > 0 && marks[begin - 1]) --begin;
        m_observer->BeginRemoveRows(int(begin), int(end) - 1);
        m_rows.erase(m_rows.begin() + ptrdiff_t(begin), m_rows.begin() + ptrdiff_t(end));
        m_data.erase(m_data.begin() + ptrdiff_t(begin), m_data.begin() + ptrdiff_t(end));
        m_observer->EndRemoveRows();
        removed += int(end - begin);
        end = begin;
    }
    Renumber(first);
    return removed;
}

int RowModel::DeleteRows(uint32_t mask) {
    const int n = rowCount();
    if (mask & RowState::All) {
        if (n > 0) {
            if (m_observer) m_observer->BeginRemoveRows(0, n - 1);
            m_rows.clear();
            m_data.clear();
            if (m_observer) m_observer->EndRemoveRows();
        }
        return n;
    }
    // Without this check an empty mask would match every row in the test below and clear the
    // table.
    if (mask == 0) return 0;
    std::vector<char> marks(m_rows.size(), 0);
    bool any = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // A row must have all the mask's flags: Selected with Checked is 0x0A, and a selected,
        // unchecked, unfocused row reads 0x52, which shares only 0x02 and stays. A mask naming
        // both sides of one state matches no row.
        marks[i] = (GetRowState(int(i)) & mask) == mask ? 1 : 0;
        any |= marks[i] != 0;
    }
    return any ? EraseMarked(marks) : 0;
}

int RowModel::CountRows(uint32_t mask) const {
    if (mask == RowState::All) return rowCount();
    // The special masks are treated as in DeleteRows, so the count is what that call would remove.
    if (mask == 0) return 0;
    if (mask & RowState::All) return rowCount();
    int count = 0;
    for (int i = 0; i < rowCount(); ++i)
        if ((GetRowState(i) & mask) == mask) ++count;
    return count;
}

int RowModel::InsertColumn(int column, std::string_view title, Align align, int width, int /*subItem*/) {
    if (column < 0) return -1;
    const int c = std::min(column, ColumnCount());
    if (m_observer) m_observer->BeginInsertColumns(c, c);
    m_columns.insert(m_columns.begin() + c, ColumnInfo{std::string(title), align, width});
    for (auto& r : m_rows) {
        // Colours shift along with their columns, unlike texts and images. The column is already
        // in m_columns, hence the size less one.
        r->textColors.Insert(size_t(c), m_windowText, m_columns.size() - 1);
        r->backColors.Insert(size_t(c), m_window, m_columns.size() - 1);
        // Texts and images stay with their column numbers, as a report list
        // keeps its sub-items when a column is inserted; only grow to fit.
        if (r->texts.size() < m_columns.size()) r->texts.resize(m_columns.size());
        if (r->images.size() < m_columns.size()) r->images.resize(m_columns.size(), kNoImage);
    }
    if (m_observer) m_observer->EndInsertColumns();
    return c;
}

int RowModel::SetCellImage(int row, int column, int image) {
    if (!ValidRow(row) || !ValidColumn(column)) return 0;
    int& cell = m_rows[size_t(row)]->images[size_t(column)];
    if (cell != image) {
        cell = image;
        if (m_observer) m_observer->CellsChanged(row, row, column, column);
    }
    return 1;
}

int RowModel::GetCellImage(int row, int column) const {
    if (!ValidRow(row) || !ValidColumn(column)) return kNoImage;
    return m_rows[size_t(row)]->images[size_t(column)];
}

uint32_t RowModel::GetRowState(int row) const {
    const RowRecord* r = Record(row);
    if (!r) return RowState::Unselected | RowState::Unchecked | RowState::Unfocused;
    return (r->selected ? RowState::Selected : RowState::Unselected) |
           (r->stateImage >= 2 ? RowState::Checked : RowState::Unchecked) |
           (r->focused ? RowState::Focused : RowState::Unfocused);
}

// For each state the setting flag is applied before the clearing one, so clearing wins when a
// caller passes both.
int RowModel::SetRowState(int row, uint32_t flags) {
    if (flags == 0) return 0;
    RowRecord* r = Record(row);
    if (!r) return 0;
    if (flags & RowState::Selected) r->selected = true;
    if (flags & RowState::Unselected) r->selected = false;
    if (flags & RowState::Checked) r->stateImage = 2;
    if (flags & RowState::Unchecked) r->stateImage = 1;
    if (flags & RowState::Focused) {
        // Only one row has the focus.
        for (auto& other : m_rows) other->focused = false;
        r->focused = true;
    }
    if (flags & RowState::Unfocused) r->focused = false;
    if (m_observer) m_observer->RowStateChanged(row);
    return 1;
}

// The 64-bit parameter keeps -1 apart from every 32-bit colour, 0xFFFFFFFF included. Row -1 with
// column 2 paints column 2 in every row; painting without a valid column also drops the rows'
// single-cell colours.
int RowModel::SetCellBackground(int row, int column, int64_t colour, bool redraw) {
    // An index outside the table widens the change to every row or every column.
    const Colour c = colour == -1 ? m_window : Colour(colour);
    const bool oneRow = ValidRow(row);
    const bool oneColumn = ValidColumn(column);
    auto paint = [&](RowRecord& r) {
        if (oneColumn)
            r.backColors.Set(size_t(column), c, m_columns.size());
        else
            r.backColors.Fill(c);
    };
    if (oneRow)
        paint(*m_rows[size_t(row)]);
    else
        for (auto& r : m_rows) paint(*r);
    // Without rows or columns there is no range to report, as the last index would be -1.
    if (m_observer && !m_rows.empty() && !m_columns.empty())
        m_observer->CellsChanged(oneRow ? row : 0, oneRow ? row : rowCount() - 1, oneColumn ? column : 0,
                                 oneColumn ? column : ColumnCount() - 1);
    if (!redraw) return 0;
    if (m_observer) m_observer->RepaintNow();
    return 1;
}

Colour RowModel::GetCellBackground(int row, int column) const {
    return ValidRow(row) && ValidColumn(column) ? m_rows[size_t(row)]->backColors.At(size_t(column)) : m_window;
}

Colour RowModel::GetCellTextColor(int row, int column) const {
    return ValidRow(row) && ValidColumn(column) ? m_rows[size_t(row)]->textColors.At(size_t(column)) : m_windowText;
}

uint32_t RowModel::SetGridLines(bool on) {
    const uint32_t before = m_extendedStyle;
    // The other two styles are set again whatever `on` says: 0x22 becomes 0x23 with grid lines and
    // returns to 0x22 without.
    m_extendedStyle = (on ? (before | TableStyle::GridLines) : (before & ~TableStyle::GridLines)) |
                      TableStyle::FullRowSelect | TableStyle::SubItemImages;
    if (m_observer && m_extendedStyle != before) m_observer->ExtendedStyleChanged();
    return before;
}

// `order` must name every old index exactly once, since a repeated one would find its record
// already moved out and an omitted row would be lost. Order 2 0 1 puts old row 2 first and gives
// newIndex 1 2 0, the inverse mapping that the observer receives.
void RowModel::Rearrange(const std::vector<int>& order) {
    if (m_observer) m_observer->BeginRowsRearranged();
    std::vector<std::unique_ptr<RowRecord>> rows(m_rows.size());
    std::vector<uint32_t> data(m_data.size());
    std::vector<int> newIndex(m_rows.size());
    for (size_t k = 0; k < order.size(); ++k) {
        rows[k] = std::move(m_rows[size_t(order[k])]);
        data[k] = m_data[size_t(order[k])];
        newIndex[size_t(order[k])] = int(k);
    }
    m_rows = std::move(rows);
    m_data = std::move(data);
    // Only the pointers moved, so a held RowRecord* stays valid and sees its new index here.
    Renumber(0);
    if (m_observer) m_observer->EndRowsRearranged(newIndex);
}

}  // namespace kestrine
