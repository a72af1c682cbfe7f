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
//
// A writer with a CellMaker may add rows unmade (InsertUnmadeRow): such a row
// has no RowRecord until something reads or writes its cells or states, and
// then the maker makes all of it at once. A table of hundreds of thousands of
// rows that nobody looks at thus costs its writer's own few bytes a row, not
// a record with its texts and colours each. An unmade row reads exactly as it
// would made: its states are the defaults and its colours the window's.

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

// A row's cells and states. Its item data is not here: the model keeps every
// row's item data side by side in one array (see DeleteRowsWhereData), which a
// pass over all the rows reads without visiting each row's allocation.
struct RowRecord {
    int row = -1;                    // current index, kept up to date by the model
    std::vector<std::string> texts;  // one per column
    std::vector<int> images;         // one per column, kNoImage when none
    std::vector<Colour> textColors;  // one per column
    std::vector<Colour> backColors;  // one per column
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

// A row's writer id when its writer gave it none.
constexpr uint32_t kNoWriterId = 0x7FFFFFFF;

// Makes the cells that a writer keeps as values of its own (the figures of a
// report row) when they are read, rather than on every write: the writer
// marks them with RowModel::CellsStale, and the model asks for them before a
// stale row's text or image is next read or written. Reading may thus write a
// row's cells: a RowModel is read on the one thread that writes it.
class CellMaker {
public:
    virtual ~CellMaker() = default;
    // Writes the row's made texts and images into `record`, without telling
    // anyone. `writerId` is the id the writer gave the row (SetWriterId).
    virtual void MakeCells(RowRecord& record, uint32_t writerId) const = 0;
    // Writes every cell of an unmade row into `record`, whose texts are empty
    // and images kNoImage, without telling anyone. `forKeeps`: the record
    // becomes the row's own, and the writer may drop what it kept to make it;
    // otherwise it is a copy for one reading (RecordForReading).
    virtual void MakeRecord(RowRecord& record, uint32_t writerId, bool forKeeps) const {
        (void)forKeeps;
        MakeCells(record, writerId);
    }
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
    // Adds a row that the cell maker will make when it is first read or
    // written (see above), with the writer's id for it. -1 for a row below 0,
    // an id not below kNoWriterId or a model without a cell maker.
    int InsertUnmadeRow(int row, uint32_t writerId);
    // Whether the row has its record; false for an unmade row and a row outside the table.
    bool IsMade(int row) const { return ValidRow(row) && m_rows[size_t(row)] != nullptr; }
    // The row as it reads, for one reading: a made row's own record, or for an
    // unmade row `scratch` filled in, leaving the row unmade. For a reader that
    // reads every row once (a printer), and which must not keep the reference
    // past its next call. Null for a row outside the table.
    const RowRecord* RecordForReading(int row, RowRecord& scratch) const;
    // A cell of such a record, as CellText and GetCellImage read the row's.
    const std::string& CellTextOf(const RowRecord& record, int column) const;
    int CellImageOf(const RowRecord& record, int column) const {
        return ValidColumn(column) && size_t(column) < record.images.size() ? record.images[size_t(column)] : kNoImage;
    }
    int SetCellText(int row, int column, std::string_view text);
    std::string GetCellText(int row, int column) const;
    const std::string& CellText(int row, int column) const;  // no copy; empty when there is no such cell
    uint32_t GetRowData(int row) const;
    int SetRowData(int row, uint32_t value);
    // A number of the writer's own for the row, below kNoWriterId, by which it
    // finds what it keeps about the row elsewhere; kept beside the item data,
    // so a pass over every row reads it without visiting the rows. kNoWriterId
    // until set, and for a row outside the table.
    int SetWriterId(int row, uint32_t id);
    uint32_t WriterId(int row) const { return ValidRow(row) ? m_hot[size_t(row)].writerId : kNoWriterId; }
    // The maker of stale cells and unmade rows; null (the default) for none.
    // Not owned. Without it, stale cells keep the texts they had and an
    // unmade row reads empty: a writer lets go of its rows only when nothing
    // will read them again (the monitor core, as it goes with the window).
    void SetCellMaker(const CellMaker* maker) { m_maker = maker; }
    // The row's made cells changed: the maker makes them again before they are
    // next read. Tells the observer of the columns, and forgets the sort as
    // setting their texts would.
    void CellsStale(int row, int firstColumn, int lastColumn);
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
    // Moves on whenever rows already in the table may change their indexes
    // (a deletion, a sort, an insertion above the last row), so that a writer
    // may keep a row's index and trust it while this stays the same.
    uint64_t layoutGeneration() const { return m_layoutGeneration; }
    RowRecord* Record(int row);
    const RowRecord* Record(int row) const;

    // Deletes, in one pass, every row for which `doomed(record)` is true, with the
    // same result as deleting them one at a time from the top.
    template <class Doomed>
    int DeleteRowsWhere(Doomed doomed) {
        std::vector<char> marks(m_rows.size(), 0);
        bool any = false;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            // Every row is a separate allocation; fetching a few ahead keeps a
            // pass over tens of thousands of rows from waiting on each one.
            if (i + kPrefetchRows < m_rows.size()) __builtin_prefetch(m_rows[i + kPrefetchRows].get());
            marks[i] = doomed(Made(i)) ? 1 : 0;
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
        for (size_t i = 0; i < m_hot.size(); ++i) {
            uint32_t data = DataOf(m_hot[i]);
            const uint32_t before = data;
            const bool goes = doomed(data, int(i));
            if (data != before) SetData(m_hot[i], data);
            if (!goes) continue;
            if (marks.empty()) marks.resize(m_hot.size(), 0);
            marks[i] = 1;
        }
        return marks.empty() ? 0 : EraseMarked(marks);
    }
    // Ages every row by its item data: a row whose item data is at most
    // `limit` gets one more, the others go, each told to `going(row)` before
    // any row goes (its item data then reads 0xFFFFFFFF); as
    // DeleteRowsWhereData would with the same rule. `limit` below 0xFFFFFFFE.
    //
    // A row keeps the age clock's reading at which its item data was 0, and
    // aging moves the clock: only when some row may have passed the limit
    // are the rows looked at, so a cycle in which none can costs nothing
    // however many rows the table holds.
    template <class Going>
    int AgeRows(uint32_t limit, Going going) {
        if (m_ageClock - m_oldestStamp <= limit) {
            ++m_ageClock;
            return 0;
        }
        // A going row's item data becomes 0xFFFFFFFF once the clock has moved on.
        const uint32_t goingStamp = m_ageClock + 2;
        uint32_t oldest = 0;
        bool anyGoing = false;
        for (RowHot& hot : m_hot) {
            const uint32_t age = m_ageClock - hot.ageStamp;
            if (age <= limit) {
                oldest = std::max(oldest, age);
            } else {
                hot.ageStamp = goingStamp;
                anyGoing = true;
            }
        }
        m_oldestStamp = m_ageClock - oldest;
        ++m_ageClock;
        if (!anyGoing) return 0;
        std::vector<char> marks(m_hot.size(), 0);
        for (size_t i = 0; i < m_hot.size(); ++i) {
            if (m_hot[i].ageStamp != goingStamp) continue;
            marks[i] = 1;
            going(int(i));
        }
        return EraseMarked(marks);
    }
    // Where a write of the row's item data or a CellsStale writes, for a
    // caller to fetch ahead; null for a row outside the table.
    const void* RowDataAddress(int row) const { return ValidRow(row) ? &m_hot[size_t(row)] : nullptr; }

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
    static constexpr size_t kPrefetchRows = 24;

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
    // Renumbers after rows from `from` on may have moved, moving the layout generation on.
    void RowsMoved(size_t from);
    struct RowHot;
    int InsertAt(int row, std::unique_ptr<RowRecord> record, RowHot hot);
    int EraseMarked(const std::vector<char>& marks);
    // Has the maker make the row's stale cells, or the whole of an unmade
    // row, so that they can be read or written.
    void MakeStaleCells(int row) const {
        RowHot& hot = m_hot[size_t(row)];
        if (!m_rows[size_t(row)]) {
            Made(size_t(row));
            return;
        }
        if (!hot.stale) return;
        hot.stale = false;
        if (m_maker) m_maker->MakeCells(*m_rows[size_t(row)], hot.writerId);
    }
    // The row's record, made first if the row is unmade.
    RowRecord& Made(size_t row) const;
    // Empty cells for the present columns, in the colours of the moment.
    void StartRecord(RowRecord& record) const;

    // What a poll cycle writes or ages for every row, by row index, in step with m_rows.
    struct RowHot {
        // The age clock's reading at which the item data was 0: the item data
        // is the clock's reading less this, so that aging moves the clock and
        // leaves the rows alone. In a table never aged the clock stays at 0.
        uint32_t ageStamp = 0;
        uint32_t writerId : 31 = kNoWriterId;
        uint32_t stale : 1 = 0;  // the maker's cells are to be made again
    };

    uint32_t DataOf(const RowHot& hot) const { return m_ageClock - hot.ageStamp; }
    void SetData(RowHot& hot, uint32_t data) {
        hot.ageStamp = m_ageClock - data;
        if (data > m_ageClock - m_oldestStamp) m_oldestStamp = hot.ageStamp;
    }

    std::vector<ColumnInfo> m_columns;
    // Null for an unmade row; made on first use, so filled in by const reads too.
    mutable std::vector<std::unique_ptr<RowRecord>> m_rows;
    mutable std::vector<RowHot> m_hot;
    const CellMaker* m_maker = nullptr;
    RowModelObserver* m_observer = nullptr;
    Colour m_windowText = Rgb(0, 0, 0);
    Colour m_window = Rgb(255, 255, 255);
    uint32_t m_extendedStyle = TableStyle::FullRowSelect | TableStyle::SubItemImages;
    uint64_t m_layoutGeneration = 0;
    uint32_t m_ageClock = 0;    // moved on by AgeRows
    uint32_t m_oldestStamp = 0;  // no row's item data is above the clock's reading less this
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    int m_sortHeapsorts = 0;
    std::optional<std::string> m_separatorText;
    DateParser m_dateParser;
};

}  // namespace kestrine
