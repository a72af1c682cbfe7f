// SPDX-License-Identifier: Apache-2.0
#include "listctrl/ui/row_table_model.h"

#include <QColor>
#include <QIcon>

#include "listctrl/ui/image_list.h"

namespace kestrine {
namespace {

// Scattered changes go out as one span rather than hundreds of signals: a view
// repaints its whole viewport for any span anyway.
constexpr int kMaxRunsPerFlush = 16;

// The low byte is red, the next green and the third blue: 0x00FF8040 gives red 64, green 128 and
// blue 255. Higher bits are ignored.
QColor ToQColor(Colour c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

Qt::Alignment ToAlignment(Align align) {
    const Qt::Alignment horizontal = align == Align::Right    ? Qt::AlignRight
                                     : align == Align::Center ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
    return horizontal | Qt::AlignVCenter;
}

}  // namespace

// Registers as the observer of the rows, which is how their changes reach the private overrides.
// The zero-interval, single-shot timer fires once control is back in the event loop, so cell
// changes made in one turn share a flush.
RowTableModel::RowTableModel(RowModel& rows, QObject* parent) : QAbstractTableModel(parent), m_rows(rows) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &RowTableModel::FlushChanges);
    m_rows.SetObserver(this);
}

RowTableModel::~RowTableModel() {
    // The rows may have been given another observer since; that one must stay registered.
    if (m_rows.observer() == this) m_rows.SetObserver(nullptr);
}

const CImageList* RowTableModel::SetImageList(const CImageList* images) {
    const CImageList* before = m_images;
    m_images = images;
    // Only the icons depend on the list, so just that role is announced, at once and apart from
    // the collected changes. An empty table has no corner cells to name.
    if (before != images && rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DecorationRole});
    return before;
}

int RowTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.rowCount(); }

int RowTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.ColumnCount(); }

QVariant RowTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromUtf8(m_rows.CellText(row, column));
        case Qt::ToolTipRole: {
            // Columns keep their set widths, so a long key text is cut short on
            // screen; hovering shows it whole.
            const std::string& text = m_rows.CellText(row, column);
            return text.empty() ? QVariant() : QVariant(QString::fromUtf8(text));
        }
        case Qt::ForegroundRole:
            return ToQColor(m_rows.GetCellTextColor(row, column));
        case Qt::BackgroundRole:
            return ToQColor(m_rows.GetCellBackground(row, column));
        case Qt::DecorationRole: {
            const int image = m_rows.GetCellImage(row, column);
            // No list, no image set for the cell, or an index the list does not hold: each ends in
            // an empty QVariant rather than a null icon.
            if (!m_images || image == kNoImage) return {};
            const QIcon icon = m_images->Icon(image);
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(ToAlignment(m_rows.Column(column).align));
        default:
            return {};
    }
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) return QString::fromStdString(m_rows.Column(section).title);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ToAlignment(m_rows.Column(section).align));
    return {};
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Not editable in Qt's sense: the view opens its own edit box and does not use item delegates
    // for it.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Marks the rows and widens the pending span; nothing is emitted here. One column span serves all
// rows: changes at row 2, column 1 and at rows 5 to 6, column 3 leave marks on 2, 5 and 6, rows 2
// to 6 and columns 1 to 3. The rows must already exist, as the marks grow only to the current row
// count.
void RowTableModel::CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    if (firstRow > lastRow || firstColumn > lastColumn) return;
    if (m_dirtyRows.size() < size_t(m_rows.rowCount())) m_dirtyRows.resize(size_t(m_rows.rowCount()), 0);
    for (int r = firstRow; r <= lastRow; ++r) m_dirtyRows[size_t(r)] = 1;
    // A negative first row means nothing is pending. Only the first change of a batch starts the
    // timer, so later ones do not postpone the flush.
    if (m_dirtyFirst < 0) {
        m_dirtyFirst = firstRow;
        m_dirtyLast = lastRow;
        m_dirtyFirstColumn = firstColumn;
        m_dirtyLastColumn = lastColumn;
        m_flushTimer.start();
        return;
    }
    m_dirtyFirst = std::min(m_dirtyFirst, firstRow);
    m_dirtyLast = std::max(m_dirtyLast, lastRow);
    m_dirtyFirstColumn = std::min(m_dirtyFirstColumn, firstColumn);
    m_dirtyLastColumn = std::max(m_dirtyLastColumn, lastColumn);
}

void RowTableModel::FlushChanges() {
    if (m_dirtyFirst < 0) return;
    m_flushTimer.stop();
    const int first = m_dirtyFirst;
    const int last = m_dirtyLast;
    const int firstColumn = m_dirtyFirstColumn;
    const int lastColumn = m_dirtyLastColumn;
    int runs = 0;
    // Counts the rows that start a run: marks on 2, 5 and 6 make two runs.
    for (int r = first; r <= last; ++r)
        if (m_dirtyRows[size_t(r)] && (r == first || !m_dirtyRows[size_t(r - 1)])) ++runs;
    // Clear before emitting: a slot may change cells again.
    std::vector<char> marks(m_dirtyRows.begin() + first, m_dirtyRows.begin() + last + 1);
    ClearDirty();
    if (runs > kMaxRunsPerFlush) {
        emit dataChanged(index(first, firstColumn), index(last, lastColumn));
        return;
    }
    // The copied marks count from the first dirty row, hence the subtraction. Marks on 2, 5 and 6
    // give one signal for row 2 and one for rows 5 to 6.
    for (int r = first; r <= last;) {
        if (!marks[size_t(r - first)]) {
            ++r;
            continue;
        }
        int end = r;
        while (end + 1 <= last && marks[size_t(end + 1 - first)]) ++end;
        emit dataChanged(index(r, firstColumn), index(end, lastColumn));
        r = end + 1;
    }
}

// Wipes just the pending span, which covers every mark set since the last clear, so the cost
// follows the span and not the table.
void RowTableModel::ClearDirty() {
    if (m_dirtyFirst >= 0)
        std::fill(m_dirtyRows.begin() + m_dirtyFirst, m_dirtyRows.begin() + m_dirtyLast + 1, char(0));
    m_dirtyFirst = m_dirtyLast = -1;
    m_flushTimer.stop();
}

void RowTableModel::BeginInsertRows(int first, int last) {
    // Pending marks go by row number, so they must be announced while those numbers still hold,
    // before Qt hears of the insertion.
    FlushChanges();
    beginInsertRows(QModelIndex(), first, last);
}

void RowTableModel::EndInsertRows() {
    m_dirtyRows.resize(size_t(m_rows.rowCount()), 0);  // all clear: flushed before the change
    endInsertRows();
}

void RowTableModel::BeginRemoveRows(int first, int last) {
    FlushChanges();
    beginRemoveRows(QModelIndex(), first, last);
}

void RowTableModel::EndRemoveRows() {
    m_dirtyRows.resize(size_t(m_rows.rowCount()), 0);  // all clear: flushed before the change
    endRemoveRows();
}

void RowTableModel::BeginInsertColumns(int first, int last) {
    FlushChanges();
    beginInsertColumns(QModelIndex(), first, last);
}

void RowTableModel::EndInsertColumns() {
    endInsertColumns();
    // Colours move with their columns but texts and images keep their column
    // numbers, so cells right of the new column may show something else now.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void RowTableModel::BeginRowsRearranged() {
    // The marks refer to the old order and would name other rows after the sort.
    FlushChanges();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

// newIndex maps old row numbers to new ones: with {2, 0, 1}, a persistent index on row 0 moves to
// row 2 in the same column. An old row outside the map gets an invalid index.
void RowTableModel::EndRowsRearranged(const std::vector<int>& newIndex) {
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from) {
        const bool known = old.row() >= 0 && size_t(old.row()) < newIndex.size();
        to.append(known ? index(newIndex[size_t(old.row())], old.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RowTableModel::RowStateChanged(int row) { emit rowStateChanged(row); }

void RowTableModel::RepaintNow() {
    // Collected changes go out first, so views know what changed before they are asked to repaint.
    FlushChanges();
    emit repaintRequested();
}

void RowTableModel::ExtendedStyleChanged() { emit extendedStyleChanged(); }

}  // namespace kestrine
