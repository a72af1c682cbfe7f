// SPDX-License-Identifier: Apache-2.0
#pragma once
// Shows a RowModel to Qt views. The model follows every change of the rows as
// inserts, removes, ranged dataChanged and, for a sort, a layout change with the
// persistent indexes moved, so a view keeps its selection, current index and
// scroll position; it is never reset.
//
// Cell changes are collected and announced together: a poll cycle rewrites
// thousands of cells, and one ranged signal per run of changed rows costs the
// views far less than one per cell. They go out on the next turn of the event
// loop, on FlushChanges(), and always before any structural change.

#include <QAbstractTableModel>
#include <QTimer>

#include <vector>

#include "listctrl/row_model.h"

class CImageList;

namespace kestrine {

class RowTableModel : public QAbstractTableModel, public RowModelObserver {
    Q_OBJECT
public:
    explicit RowTableModel(RowModel& rows, QObject* parent = nullptr);
    ~RowTableModel() override;

    RowModel& rows() { return m_rows; }
    const RowModel& rows() const { return m_rows; }

    // Images of DecorationRole; the caller owns the list. Returns the one before.
    const CImageList* SetImageList(const CImageList* images);
    const CImageList* imageList() const { return m_images; }

    // Announces the collected cell changes now.
    void FlushChanges();
    bool hasPendingChanges() const { return m_dirtyFirst >= 0; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The row model asked for a change to be shown at once.
    void repaintRequested();
    // A row's selection, focus or check mark was set through the row model.
    void rowStateChanged(int row);
    // The extended style (grid lines) changed through the row model.
    void extendedStyleChanged();

private:
    void BeginInsertRows(int first, int last) override;
    void EndInsertRows() override;
    void BeginRemoveRows(int first, int last) override;
    void EndRemoveRows() override;
    void BeginInsertColumns(int first, int last) override;
    void EndInsertColumns() override;
    void CellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn) override;
    void BeginRowsRearranged() override;
    void EndRowsRearranged(const std::vector<int>& newIndex) override;
    void RowStateChanged(int row) override;
    void RepaintNow() override;
    void ExtendedStyleChanged() override;

    void ClearDirty();

    RowModel& m_rows;
    const CImageList* m_images = nullptr;
    QTimer m_flushTimer;
    // Changed cells not yet announced: a mark per row, the row span and the column span.
    std::vector<char> m_dirtyRows;
    int m_dirtyFirst = -1;
    int m_dirtyLast = -1;
    int m_dirtyFirstColumn = 0;
    int m_dirtyLastColumn = 0;
};

}  // namespace kestrine
