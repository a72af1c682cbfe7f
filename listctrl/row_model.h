// SPDX-License-Identifier: Apache-2.0
#pragma once
// The rows and columns behind one table: per row the caller's item data, the
// cell texts and images, per-cell text and background colours and the row's
// selection, check-mark and focus state. No widget code: the table control
// shows a RowModel through a Qt item model, the monitor core and the tools
// write to it directly.
//
// Row indexes passed in and out are the current positions; a RowRecord keeps
// its identity while rows move (sorting, deletions above it), so a caller may
// hold a RowRecord* between calls as long as it drops it when the row goes.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

using Colour = uint32_t;  // 0x00BBGGRR

constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b) { return Colour(r) | Colour(g) << 8 | Colour(b) << 16; }

// Row state flags: read by GetRowState, applied by SetRowState, masks of
// CountRows/DeleteRows. Each state has a flag for either side, so that one
// mask can set some states, clear others and leave the rest alone.
namespace RowState {
constexpr uint32_t All = 0x01;
constexpr uint32_t Selected = 0x02;
constexpr uint32_t Unselected = 0x04;
constexpr uint32_t Checked = 0x08;
constexpr uint32_t Unchecked = 0x10;
constexpr uint32_t Focused = 0x20;
constexpr uint32_t Unfocused = 0x40;
}  // namespace RowState

// The style bits a table keeps; only the grid lines can be switched.
namespace TableStyle {
constexpr uint32_t GridLines = 0x01;
constexpr uint32_t SubItemImages = 0x02;
constexpr uint32_t FullRowSelect = 0x20;
}  // namespace TableStyle

// How a column places its texts.
enum class Align { Left, Right, Center };

constexpr int kNoImage = -1;

struct ColumnInfo {
    std::string title;
    Align align = Align::Left;
    int width = -1;
};

// The colours of a row's cells: one for them all until a cell is given its
// own, so that a table of many rows in the usual colours keeps one each.
struct CellColours {
    Colour all = 0;
    std::vector<Colour> cells;  // one per column once a cell differs, else empty

    Colour At(size_t column) const { return cells.empty() ? all : cells[column]; }
    void Set(size_t column, Colour colour, size_t columns);
    void Fill(Colour colour) {
        cells.clear();
        all = colour;
    }
    // A column inserted at `column`, of `columns` before it.
    void Insert(size_t column, Colour colour, size_t columns);
};

// A row's cells and states. Its item data is not here: the model keeps every
// row's item data side by side in one array (see DeleteRowsWhereData), which a
// pass over all the rows reads without visiting each row's allocation.
struct RowRecord {
    int row = -1;                    // current index, kept up to date by the model
    std::vector<std::string> texts;  // one per column
    std::vector<int> images;         // one per column, kNoImage when none
    CellColours textColors;
    CellColours backColors;
    bool selected = false;
    bool focused = false;
    int stateImage = 0;  // check mark: 2 or more reads as checked
};

// Told of every change, so that a view can follow without ever being reset.
// Begin* calls come before the model changes, End* calls after.
class RowModelObserver {
public:
    virtual ~RowModelObserver() = default;
    virtual void BeginInsertRows(int first, int last) = 0;
    virtual void EndInsertRows() = 0;
    virtual void BeginRemoveRows(int first, int last) = 0;
    virtual void EndRemoveRows() = 0;
    virtual void BeginInsertColumns(int first, int last) = 0;
    virtual void EndInsertColumns() = 0;
    virtual void CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) = 0;
    // Rows were rearranged: newIndex[oldIndex] gives each row's new place.
    virtual void BeginRowsRearranged() = 0;
    virtual void EndRowsRearranged(const std::vector<int>& newIndex) = 0;
    // The selection, focus or check mark of a row was set through the model.
    virtual void RowStateChanged(int row) = 0;
    // A change asked to be shown at once.
    virtual void RepaintNow() = 0;
    // The extended style (grid lines) changed.
    virtual void ExtendedStyleChanged() {}
};

// Reads a text as a moment for the date rule of sorting: true and the moment
// (days since 30 December 1899, time of day as the fraction, linear) when the
// text is a date, false otherwise. Must refuse the empty text.
using DateParser = std::function<bool(std::string_view text, double& moment)>;

// The default date rule: ISO 8601 calendar dates, with an optional time of day
// after 'T' or one space, and ISO times of day alone.
bool ParseIsoDate(std::string_view text, double& moment);

class RowModel {
public:
    RowModel();
    ~RowModel();
    RowModel(const RowModel&) = delete;
    RowModel& operator=(const RowModel&) = delete;

    void SetObserver(RowModelObserver* observer) { m_observer = observer; }
    RowModelObserver* observer() const { return m_observer; }
    // The colours new cells start with (the platform's window text and window colours).
    void SetSystemColours(Colour windowText, Colour window);
    Colour windowTextColour() const { return m_windowText; }
    Colour windowColour() const { return m_window; }

    // Rows and cells. Failures: -1 from InsertRow/InsertColumn, 0 from the others,
    // an empty text from GetCellText.
    int InsertRow(int row, std::string_view text);
    int SetCellText(int row, int column, std::string_view text);
    std::string GetCellText(int row, int column) const;
    const std::string& CellText(int row, int column) const;  // no copy; empty when there is no such cell
    uint32_t GetRowData(int row) const;
    int SetRowData(int row, uint32_t value);
    int DeleteRow(int row, bool selectNext);
    int DeleteRows(uint32_t mask);
    int CountRows(uint32_t mask) const;
    int InsertColumn(int column, std::string_view title, Align align, int width = -1, int subItem = -1);
    int ColumnCount() const { return int(m_columns.size()); }
    const ColumnInfo& Column(int column) const;  // an empty left-aligned column for an index outside the table
    int SetCellImage(int row, int column, int image);
    int GetCellImage(int row, int column) const;

    uint32_t GetRowState(int row) const;
    int SetRowState(int row, uint32_t flags);

    // colour -1 is the window colour at the time of the call. Returns 1 when
    // asked to redraw (the change is shown at once), else 0.
    int SetCellBackground(int row, int column, int64_t colour, bool redraw);
    Colour GetCellBackground(int row, int column) const;
    Colour GetCellTextColor(int row, int column) const;

    uint32_t SetGridLines(bool on);  // returns the extended style before
    uint32_t extendedStyle() const { return m_extendedStyle; }

    // Sort state; -1 means the table counts as unsorted.
    int sortColumn() const { return m_sortColumn; }
    // What setting any cell text does to the sort state, for a writer that
    // leaves out texts it knows a cell already holds.
    void ForgetSort() {
        m_sortColumn = -1;
        m_sortAscending = true;
    }
    bool sortAscending() const { return m_sortAscending; }

    int rowCount() const { return int(m_rows.size()); }
    RowRecord* Record(int row);
    const RowRecord* Record(int row) const;

    // Deletes, in one pass, every row for which `doomed(record)` is true, with the
    // same result as deleting them one at a time from the top.
    template <class Doomed>
    int DeleteRowsWhere(Doomed doomed) {
        std::vector<char> marks(m_rows.size(), 0);
        bool any = false;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            marks[i] = doomed(*m_rows[i]) ? 1 : 0;
            any |= marks[i] != 0;
        }
        return any ? EraseMarked(marks) : 0;
    }
    // The same by item data: `doomed(itemData, row)` may change the item data
    // of the rows it keeps. Reads only the array of item data, so that aging
    // every row of a large table each cycle costs a few bytes a row.
    template <class Doomed>
    int DeleteRowsWhereData(Doomed doomed) {
        std::vector<char> marks;
        for (size_t i = 0; i < m_data.size(); ++i) {
            if (!doomed(m_data[i], int(i))) continue;
            if (marks.empty()) marks.resize(m_data.size(), 0);
            marks[i] = 1;
        }
        return marks.empty() ? 0 : EraseMarked(marks);
    }

    // Sorts the rows by the texts of `column` (row_sort.cpp). Returns false, and
    // changes nothing, for a column outside the table.
    bool SortByColumn(int column, bool ascending);
    // How many ranges the last sort finished by heapsort because its
    // partitions kept coming out lopsided: 0 for all but crafted tables.
    int lastSortHeapsorts() const { return m_sortHeapsorts; }

    // Rows whose text in the sort column equals the separator text split a sort
    // into segments sorted apart; none by default.
    void SetSeparatorText(std::optional<std::string> text) { m_separatorText = std::move(text); }
    const std::optional<std::string>& separatorText() const { return m_separatorText; }
    // The date rule of sorting; an empty parser restores ParseIsoDate.
    void SetDateParser(DateParser parser);

private:
    // For the sort: rows in their new order, given as old indexes.
    void Rearrange(const std::vector<int>& order);
    void SetSortState(int column, bool ascending) {
        m_sortColumn = column;
        m_sortAscending = ascending;
    }
    bool IsSeparatorRow(int row, int column) const;
    bool ValidRow(int row) const { return row >= 0 && row < int(m_rows.size()); }
    bool ValidColumn(int column) const { return column >= 0 && column < int(m_columns.size()); }
    void Renumber(size_t from);
    int EraseMarked(const std::vector<char>& marks);
    // Empty cells for the present columns, in the colours of the moment.
    void StartRecord(RowRecord& record) const;

    std::vector<ColumnInfo> m_columns;
    std::vector<std::unique_ptr<RowRecord>> m_rows;
    std::vector<uint32_t> m_data;  // each row's item data, in step with m_rows
    RowModelObserver* m_observer = nullptr;
    Colour m_windowText = Rgb(0, 0, 0);
    Colour m_window = Rgb(255, 255, 255);
    uint32_t m_extendedStyle = TableStyle::FullRowSelect | TableStyle::SubItemImages;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    int m_sortHeapsorts = 0;
    std::optional<std::string> m_separatorText;
    DateParser m_dateParser;
};

}  // namespace kestrine
