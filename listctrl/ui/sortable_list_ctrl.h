// SPDX-License-Identifier: Apache-2.0
#pragma once
// The report-style table behind every table of the monitor: rows with item
// data, columns with titles, widths and alignment, per-cell colours and images,
// sorting by a click on a column header, and row states kept in step with the
// view's selection and current row.
//
// The rows live in a plain RowModel (rows()), which the monitor core writes
// into directly; the operations below forward to it for callers that hold the
// widget. Texts are UTF-8.

#include <QItemSelection>
#include <QTableView>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "listctrl/row_model.h"

class CImageList;
class QLineEdit;

// The control's own names for what its operations take and give: row-state
// flags, column formats, the grid-line style bit and cell colours. Each stands
// for the row model's plain name, so both may be mixed on one table.
constexpr uint32_t ROW_ALL = kestrine::RowState::All;
constexpr uint32_t ROW_SELECTED = kestrine::RowState::Selected;
constexpr uint32_t ROW_UNSELECTED = kestrine::RowState::Unselected;
constexpr uint32_t ROW_CHECKED = kestrine::RowState::Checked;
constexpr uint32_t ROW_UNCHECKED = kestrine::RowState::Unchecked;
constexpr uint32_t ROW_FOCUSED = kestrine::RowState::Focused;
constexpr uint32_t ROW_UNFOCUSED = kestrine::RowState::Unfocused;

constexpr kestrine::Align LVCFMT_LEFT = kestrine::Align::Left;
constexpr kestrine::Align LVCFMT_RIGHT = kestrine::Align::Right;
constexpr kestrine::Align LVCFMT_CENTER = kestrine::Align::Center;

constexpr uint32_t LVS_EX_GRIDLINES = kestrine::TableStyle::GridLines;

constexpr kestrine::Colour RGB(uint8_t r, uint8_t g, uint8_t b) { return kestrine::Rgb(r, g, b); }

namespace kestrine {
class RowTableModel;
}

class CSortableListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CSortableListCtrl(QWidget* parent = nullptr);
    ~CSortableListCtrl() override;

    kestrine::RowModel& rows() { return *m_rows; }
    const kestrine::RowModel& rows() const { return *m_rows; }
    kestrine::RowTableModel& tableModel() { return *m_model; }

    // Rows and columns; results as kestrine::RowModel gives them.
    int InsertRow(int row, std::string_view text);
    int SetCellText(int row, int column, std::string_view text);
    std::string GetCellText(int row, int column) const;
    uint32_t GetRowData(int row) const;
    int SetRowData(int row, uint32_t value);
    int DeleteRow(int row, bool selectNext);
    int DeleteRows(uint32_t mask);
    int CountRows(uint32_t mask) const;
    // Also sizes and aligns the header section (width -1 keeps the default width).
    int InsertColumn(int column, std::string_view title, kestrine::Align align, int width = -1, int subItem = -1);
    int ColumnCount() const;
    int SetCellImage(int row, int column, int image);
    int GetCellImage(int row, int column) const;
    // The caller keeps the list alive while the table uses it; returns the list attached before.
    CImageList* SetSmallImageList(CImageList* images);
    // Grid lines show only while on; returns the extended style before.
    uint32_t SetGridLines(bool on);
    uint32_t GetRowState(int row) const;
    int SetRowState(int row, uint32_t flags);
    // Returns 1 when `redraw` asked for the table to be repainted at once, else 0.
    int SetCellBackground(int row, int column, int64_t colour, bool redraw);
    // False, with nothing changed and no listSorted, for a column outside the
    // header or a table whose header cannot be clicked.
    bool SortByColumn(int column, bool ascending);

    // Behaviours that the monitor leaves off.
    void SetSeparatorText(std::optional<std::string> text);
    void SetEditEnabled(bool on);
    bool IsEditEnabled() const { return m_editEnabled; }
    void SetCheckMode(int mode);  // 0 to 3
    int GetCheckMode() const { return m_checkMode; }
    bool IsEditing() const { return m_editRecord != nullptr; }

signals:
    // After every sort: the column and the direction.
    void listSorted(int column, bool ascending);
    // A click changed a row's check mark and the check-mark mode acted.
    void checkClicked(int row);
    // An in-place edit changed a cell's text.
    void cellEdited(int row, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnHeaderClicked(int column);
    void OnColumnsInserted(int first, int last);
    void OnRowStateChanged(int row);
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void OnCurrentChanged(const QModelIndex& current);
    void ApplyExtendedStyle();
    void UpdateRowHeight();
    void ReadSystemColours();
    void HandleButton(QMouseEvent* event, bool doubleClick);
    void ApplyCheckMode(int row, bool checkedBefore);

    // In-place editor.
    void OpenEdit(int row, int column);
    void CloseEdit(bool commit);
    void PlaceEditor();
    bool EditorKey(int key);

    std::unique_ptr<kestrine::RowModel> m_rows;
    kestrine::RowTableModel* m_model = nullptr;  // child of this widget
    CImageList* m_images = nullptr;
    bool m_syncingState = false;  // true while a row-state change is passed between the row model and the view

    QLineEdit* m_editBox = nullptr;  // child of the viewport, made on first use
    bool m_editEnabled = false;
    int m_checkMode = 1;
    int m_editAlign = 0;
    // The cell being edited: its row's record, so that the edit follows the row when rows move.
    kestrine::RowRecord* m_editRecord = nullptr;
    int m_editColumn = -1;
};
