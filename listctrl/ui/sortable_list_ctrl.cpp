// SPDX-License-Identifier: Apache-2.0
#include "listctrl/ui/sortable_list_ctrl.h"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionHeader>

#include <algorithm>

#include "listctrl/ui/image_list.h"
#include "listctrl/ui/row_table_model.h"

using kestrine::RowModel;
using kestrine::RowRecord;

namespace {

// Day 0 of the sort's moments, 30 December 1899, as a Julian day.
const qint64 kMomentEpoch = QDate(1899, 12, 30).toJulianDay();

// Packs the three colour channels and drops alpha.
kestrine::Colour ToColour(const QColor& c) {
    return kestrine::Rgb(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

// True when `format` opens with a numeric field (d, dd, M, MM, y...), as the
// short date formats of nearly every locale do.
bool StartsWithNumericField(const QString& format) {
    // An empty format gives no ground for the quick rejection in ParseTableDate, so it counts as
    // not numeric.
    if (format.isEmpty()) return false;
    const QChar first = format[0];
    if (first == u'y') return true;
    if (first != u'd' && first != u'M') return false;
    // Counts the repeats of the opening letter: "dd.MM.yy" gives 2, a number, while "ddd d MMM"
    // gives 3, a name.
    qsizetype run = 1;
    while (run < format.size() && format[run] == first) ++run;
    return run <= 2;  // three or four letters are day or month names
}

// True when `text` holds every separator that `format` puts between its
// fields ('/', '.', ' ' and so on, quoted literals aside): the locale's parser
// matches them literally, so a text without one of them is no date.
bool HasSeparatorsOf(const QString& text, const QString& format) {
    // Each quote flips the state, so a doubled quote leaves it as it was. With the format
    // "dd/MM/yy" the text "12.05.24" fails at the first '/', because it holds none. Only presence
    // is tested, not order or number; the parser settles the rest.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        const bool field = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!quoted && !field && !text.contains(c)) return false;
    }
    return true;
}

// ISO 8601 first, then the user's short date (and date-time) format, so a
// table sorts dates the way the user writes them. Both texts of a comparison
// go through here.
bool ParseTableDate(std::string_view text, double& moment) {
    // The ISO reading does not depend on the locale, so such texts get the same moment for every
    // user.
    if (kestrine::ParseIsoDate(text, moment)) return true;
    // The first byte is read below, so an empty text must leave here; the length limit keeps long
    // cell texts away from the slow parser.
    if (text.empty() || text.size() > 64) return false;
    const QLocale locale;
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // The locale's parser is slow, and most texts of a table (names, key texts,
    // numbers) are plainly no date: they open with a letter where a number must
    // be, or lack the format's separators. Bytes beyond ASCII may be the
    // locale's own digits and go on to the parser.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x80 && (first < '0' || first > '9') && StartsWithNumericField(format)) return false;
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (!HasSeparatorsOf(s, format)) return false;
    // The date-time form is tried before the plain date, so that a time of day in the text counts
    // in the moment.
    const QDateTime dateTime = locale.toDateTime(s, QLocale::ShortFormat);
    if (dateTime.isValid()) {
        // Whole days since the epoch plus the fraction of the day: noon on 1 January 1900 is 2 +
        // 43200000 / 86400000 = 2.5. A time before the epoch still sorts in order, as 18:00 on 29
        // December 1899 is -1 + 0.75 = -0.25.
        moment =
            double(dateTime.date().toJulianDay() - kMomentEpoch) + dateTime.time().msecsSinceStartOfDay() / 86400000.0;
        return true;
    }
    const QDate date = locale.toDate(s, QLocale::ShortFormat);
    if (!date.isValid()) return false;
    moment = double(date.toJulianDay() - kMomentEpoch);
    return true;
}

// Column titles too long for their section end in "..." whatever their
// alignment, fitted to the room the style leaves for the title.
class HeaderTitleStyle : public QProxyStyle {
public:
    // Changes only the header label; every other element, and an option of another type, passes
    // straight to the base style. The option is const, so the title is shortened in a local copy.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != CE_HeaderLabel || !header) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionHeaderV2 label;
        if (const auto* v2 = qstyleoption_cast<const QStyleOptionHeaderV2*>(option))
            label = *v2;
        else
            static_cast<QStyleOptionHeader&>(label) = *header;
        // An icon takes its own width and a margin from the title: a 100 pixel label with a 16
        // pixel icon and a 4 pixel margin leaves 80. In a very narrow section this can fall below
        // zero, hence the clamp when eliding.
        int room = label.rect.width();
        if (!label.icon.isNull())
            room -= pixelMetric(PM_SmallIconSize, option, widget) + pixelMetric(PM_HeaderMargin, option, widget);
        label.text = label.fontMetrics.elidedText(label.text, Qt::ElideRight, std::max(room, 0));
        // The text is already fitted, so the base style is told not to elide it a second time.
        label.textElideMode = Qt::ElideNone;
        QProxyStyle::drawControl(element, &label, painter, widget);
    }
};

}  // namespace

// The order matters: the row model gets its colours and date parser first, then the item model
// attaches to it, and setModel must come before the connections to selectionModel(), because the
// view creates that object for the model it is given.
CSortableListCtrl::CSortableListCtrl(QWidget* parent) : QTableView(parent), m_rows(std::make_unique<RowModel>()) {
    ReadSystemColours();
    m_rows->SetDateParser(ParseTableDate);
    m_model = new kestrine::RowTableModel(*m_rows, this);
    setModel(m_model);

    // A report list: whole rows selected, several at once, no row header, no
    // sort mark in the column header, no editing but our own.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves the focus out of the table instead of from cell to cell; inside the edit box
    // EditorKey handles it.
    setTabKeyNavigation(false);
    setWordWrap(false);
    // Qt's own sorting stays off; header clicks reach the row model through OnHeaderClicked.
    setSortingEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows as low as a report list's (UpdateRowHeight).
    verticalHeader()->setMinimumSectionSize(1);
    UpdateRowHeight();
    // The header's own style only fits long titles into their sections.
    auto* headerStyle = new HeaderTitleStyle;
    // QWidget::setStyle does not take ownership, so the table is made the parent to get the style
    // deleted.
    headerStyle->setParent(this);
    horizontalHeader()->setStyle(headerStyle);
    // SortByColumn also checks this flag, so turning it off disables sorting by call as well as by
    // click.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    // The signal connected below reports later changes only, so the present style is applied once
    // here.
    ApplyExtendedStyle();

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CSortableListCtrl::OnHeaderClicked);
    connect(m_model, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnColumnsInserted(first, last); });
    connect(m_model, &kestrine::RowTableModel::rowStateChanged, this, &CSortableListCtrl::OnRowStateChanged);
    // repaint() draws at once, where update() would wait for the event loop.
    connect(m_model, &kestrine::RowTableModel::repaintRequested, this, [this] { viewport()->repaint(); });
    connect(m_model, &kestrine::RowTableModel::extendedStyleChanged, this, &CSortableListCtrl::ApplyExtendedStyle);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CSortableListCtrl::OnSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
    // An edit box must never outlive its row, and follows it when rows move.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        // This signal comes before the removal, so the record can still be read for its row. The
        // text is dropped, as its cell is going away.
        if (m_editRecord && m_editRecord->row >= first && m_editRecord->row <= last) CloseEdit(false);
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { PlaceEditor(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { PlaceEditor(); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { PlaceEditor(); });
    // Slots run in the order they were connected, so OnColumnsInserted has set the new widths
    // before the edit box is placed.
    connect(m_model, &QAbstractItemModel::columnsInserted, this, [this] { PlaceEditor(); });
}

CSortableListCtrl::~CSortableListCtrl() {
    // Discarding the text also means that no cellEdited signal leaves a half-destroyed table.
    CloseEdit(false);
    // The item model refers to the rows; take it out of the view and end it first.
    setModel(nullptr);
    // Left to its parent, the item model would be deleted by QObject's destructor, after m_rows is
    // gone, yet its own destructor still asks the rows for their observer.
    delete m_model;
    m_model = nullptr;
}

// ---- Rows and columns -------------------------------------------------------

int CSortableListCtrl::InsertRow(int row, std::string_view text) {
    // The open edit is written back first, while its row number is still the one the user edited.
    // The other calls that commit before a change rely on the same order.
    CloseEdit(true);
    return m_rows->InsertRow(row, text);
}

int CSortableListCtrl::SetCellText(int row, int column, std::string_view text) {
    // If this very cell is being edited, the typed text is stored first and the given text then
    // replaces it.
    CloseEdit(true);
    return m_rows->SetCellText(row, column, text);
}

std::string CSortableListCtrl::GetCellText(int row, int column) const { return m_rows->GetCellText(row, column); }
uint32_t CSortableListCtrl::GetRowData(int row) const { return m_rows->GetRowData(row); }
int CSortableListCtrl::SetRowData(int row, uint32_t value) { return m_rows->SetRowData(row, value); }

int CSortableListCtrl::DeleteRow(int row, bool selectNext) {
    // Text typed into the row being deleted is dropped without a cellEdited signal; text typed
    // into another row is kept.
    if (m_editRecord && m_editRecord->row == row)
        CloseEdit(false);
    else
        CloseEdit(true);
    return m_rows->DeleteRow(row, selectNext);
}

int CSortableListCtrl::DeleteRows(uint32_t mask) {
    // The edit is discarded whichever row it is in, even one that the mask does not match.
    CloseEdit(false);
    return m_rows->DeleteRows(mask);
}

int CSortableListCtrl::CountRows(uint32_t mask) const { return m_rows->CountRows(mask); }

int CSortableListCtrl::InsertColumn(int column, std::string_view title, kestrine::Align align, int width, int subItem) {
    CloseEdit(true);
    return m_rows->InsertColumn(column, title, align, width, subItem);
}

int CSortableListCtrl::ColumnCount() const { return m_rows->ColumnCount(); }
int CSortableListCtrl::SetCellImage(int row, int column, int image) { return m_rows->SetCellImage(row, column, image); }
int CSortableListCtrl::GetCellImage(int row, int column) const { return m_rows->GetCellImage(row, column); }

// The caller keeps ownership of both lists and gets the previous one back. Passing null removes
// the images but leaves the icon size as it was. The row height is worked out last because it
// reads m_images.
CImageList* CSortableListCtrl::SetSmallImageList(CImageList* images) {
    CImageList* before = m_images;
    m_images = images;
    m_model->SetImageList(images);
    if (images) setIconSize(images->ImageSize());
    UpdateRowHeight();
    return before;
}

void CSortableListCtrl::UpdateRowHeight() {
    // Rows as dense as a report list's: a line of text and a pixel above and
    // below it, and room for an image and a pixel while images are attached.
    int height = fontMetrics().lineSpacing() + 2;
    if (m_images) height = std::max(height, m_images->ImageSize().height() + 1);
    verticalHeader()->setDefaultSectionSize(height);
}

uint32_t CSortableListCtrl::SetGridLines(bool on) { return m_rows->SetGridLines(on); }
uint32_t CSortableListCtrl::GetRowState(int row) const { return m_rows->GetRowState(row); }
int CSortableListCtrl::SetRowState(int row, uint32_t flags) { return m_rows->SetRowState(row, flags); }

int CSortableListCtrl::SetCellBackground(int row, int column, int64_t colour, bool redraw) {
    return m_rows->SetCellBackground(row, column, colour, redraw);
}

bool CSortableListCtrl::SortByColumn(int column, bool ascending) {
    // Committed before sorting, so the new text takes part in the comparison. This happens even
    // when one of the checks below then refuses the sort.
    CloseEdit(true);
    if (column < 0 || column >= ColumnCount()) return false;
    if (horizontalHeader()->isHidden() || !horizontalHeader()->sectionsClickable()) return false;
    m_rows->SortByColumn(column, ascending);
    // Reports the order the row model now holds, not the arguments.
    emit listSorted(m_rows->sortColumn(), m_rows->sortAscending());
    return true;
}

void CSortableListCtrl::SetSeparatorText(std::optional<std::string> text) { m_rows->SetSeparatorText(std::move(text)); }

void CSortableListCtrl::SetEditEnabled(bool on) {
    // Switching editing off keeps what was typed so far.
    if (!on) CloseEdit(true);
    m_editEnabled = on;
}

void CSortableListCtrl::SetCheckMode(int mode) {
    // A mode outside 0 to 3 is ignored and the current one stays; ApplyCheckMode gives the modes
    // their effect.
    if (mode >= 0 && mode <= 3) m_checkMode = mode;
}

// ---- Reactions to the row model ---------------------------------------------

void CSortableListCtrl::OnHeaderClicked(int column) {
    // A second click on the column last sorted ascending reverses it; any other click sorts ascending.
    const bool ascending = column != m_rows->sortColumn() || !m_rows->sortAscending();
    // Clicks take the same path as calls, so they too commit an open edit and emit listSorted.
    SortByColumn(column, ascending);
}

void CSortableListCtrl::OnColumnsInserted(int first, int last) {
    for (int c = first; c <= last; ++c) {
        const int width = m_rows->Column(c).width;
        // A negative width leaves the section at the header's default; zero is applied as given.
        if (width >= 0) horizontalHeader()->resizeSection(c, width);
    }
}

void CSortableListCtrl::ApplyExtendedStyle() {
    setShowGrid((m_rows->extendedStyle() & kestrine::TableStyle::GridLines) != 0);
}

void CSortableListCtrl::ReadSystemColours() {
    // The active group is used, so the colours do not depend on whether the window has the focus.
    const QPalette& p = palette();
    m_rows->SetSystemColours(ToColour(p.color(QPalette::Active, QPalette::Text)),
                             ToColour(p.color(QPalette::Active, QPalette::Base)));
}

void CSortableListCtrl::changeEvent(QEvent* event) {
    // The item model answers with explicit text and background colours taken from the rows, so a
    // new palette must be read into them to show in the cells.
    if (event->type() == QEvent::PaletteChange) ReadSystemColours();
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateRowHeight();
}

// ---- Row state in step with the view ----------------------------------------

void CSortableListCtrl::OnRowStateChanged(int row) {
    const RowRecord* record = m_rows->Record(row);
    if (!record || m_syncingState) return;
    m_syncingState = true;
    const QModelIndex index = m_model->index(row, 0);
    if (index.isValid()) {
        const auto command = (record->selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                             QItemSelectionModel::Rows;
        if (selectionModel()->isSelected(index) != record->selected) selectionModel()->select(index, command);
        // NoUpdate moves the current cell without touching the selection. Losing the focus clears
        // the current cell only if it is in this row, so another row's focus is left alone.
        if (record->focused && currentIndex().row() != row)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        else if (!record->focused && currentIndex().row() == row)
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_syncingState = false;
}

void CSortableListCtrl::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (m_syncingState) return;
    // Asks the selection model for the final state instead of trusting which list a range came in.
    // The field is written directly, not through SetRowState, so nothing is reported back to the
    // view.
    auto apply = [this](const QItemSelection& ranges) {
        for (const QItemSelectionRange& range : ranges)
            for (int row = range.top(); row <= range.bottom(); ++row)
                if (RowRecord* record = m_rows->Record(row))
                    record->selected = selectionModel()->isSelected(m_model->index(row, range.left()));
    };
    apply(deselected);
    apply(selected);
}

void CSortableListCtrl::OnCurrentChanged(const QModelIndex& current) {
    if (m_syncingState) return;
    // Clearing every row first keeps at most one record focused; an invalid current index leaves
    // none.
    for (int row = 0; row < m_rows->rowCount(); ++row) m_rows->Record(row)->focused = false;
    if (RowRecord* record = current.isValid() ? m_rows->Record(current.row()) : nullptr) record->focused = true;
}

// ---- Keys and mouse buttons -------------------------------------------------

void CSortableListCtrl::keyPressEvent(QKeyEvent* event) {
    // Space would toggle the selection of the current row; in these tables it does nothing.
    if (event->key() == Qt::Key_Space && !IsEditing()) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Qt delivers the second press of a quick pair as a double-click event, so both go through one
// handler and fast clicking works like slow clicking.
void CSortableListCtrl::mousePressEvent(QMouseEvent* event) { HandleButton(event, false); }
void CSortableListCtrl::mouseDoubleClickEvent(QMouseEvent* event) { HandleButton(event, true); }

// Compares the row's state before and after Qt's own handling of the click, then decides whether a
// check mark changed or an edit should open. The earlier readings must stay ahead of the base
// class call, which moves selection and focus.
void CSortableListCtrl::HandleButton(QMouseEvent* event, bool doubleClick) {
    const QModelIndex hit = indexAt(event->position().toPoint());
    const int row = hit.isValid() ? hit.row() : -1;
    const int column = hit.isValid() ? hit.column() : -1;
    const bool checkedBefore = (m_rows->GetRowState(row) & kestrine::RowState::Checked) != 0;
    // Read before CloseEdit clears it: a click that ends one edit does not start another.
    const bool editWasOpen = IsEditing();
    CloseEdit(true);
    const bool left = event->button() == Qt::LeftButton;
    constexpr uint32_t kSelectedFocused = kestrine::RowState::Selected | kestrine::RowState::Focused;
    // Taken before the base class selects the row, otherwise the first click on any row would
    // already count as a click on a selected one.
    const bool wasSelectedFocused = left && (m_rows->GetRowState(row) & kSelectedFocused) == kSelectedFocused;

    if (doubleClick)
        QTableView::mouseDoubleClickEvent(event);
    else
        QTableView::mousePressEvent(event);

    bool checkActed = false;
    const bool checkedNow = (m_rows->GetRowState(row) & kestrine::RowState::Checked) != 0;
    if (row >= 0 && checkedNow != checkedBefore) {
        ApplyCheckMode(row, checkedBefore);
        // In mode 0 a changed mark has no further effect, so the same click may still open the
        // editor.
        checkActed = m_checkMode != 0;
    }
    // With editing enabled, the first click on row 3 only selects it; a second left click there,
    // in column 1, opens the editor on that cell. A double click on an unselected row does both,
    // as its first press selects.
    if (left && m_editEnabled && !checkActed && !editWasOpen && wasSelectedFocused && row >= 0) OpenEdit(row, column);
}

// Runs after the mark has changed. Modes 1 and 2 make the row the only selected one, and mode 2
// also keeps it the only checked one; mode 3 takes the change back, the one use of checkedBefore.
void CSortableListCtrl::ApplyCheckMode(int row, bool checkedBefore) {
    using namespace kestrine;
    switch (m_checkMode) {
        case 1:
        case 2:
            for (int r = 0; r < m_rows->rowCount(); ++r)
                if (r != row && (m_rows->GetRowState(r) & RowState::Selected))
                    m_rows->SetRowState(r, RowState::Unselected);
            // Only a newly set mark clears the others; unchecking a row leaves the rest as they
            // are.
            if (m_checkMode == 2 && (m_rows->GetRowState(row) & RowState::Checked))
                for (int r = 0; r < m_rows->rowCount(); ++r)
                    if (r != row && (m_rows->GetRowState(r) & RowState::Checked))
                        m_rows->SetRowState(r, RowState::Unchecked);
            m_rows->SetRowState(row, RowState::Selected | RowState::Focused);
            emit checkClicked(row);
            break;
        case 3:
            m_rows->SetRowState(row, checkedBefore ? RowState::Checked : RowState::Unchecked);
            break;
        default:
            break;
    }
}

// ---- In-place editor --------------------------------------------------------

void CSortableListCtrl::OpenEdit(int row, int column) {
    RowRecord* record = m_rows->Record(row);
    if (!record || column < 0 || column >= ColumnCount()) return;
    // One box is created on first use and then reused. As a child of the viewport it shares the
    // coordinates that visualRect returns, and the event filter lets the table see its keys first.
    if (!m_editBox) {
        m_editBox = new QLineEdit(viewport());
        m_editBox->installEventFilter(this);
        m_editBox->hide();
    }
    const kestrine::Align align = m_rows->Column(column).align;
    // 0 is left, 1 centre and 2 right.
    m_editAlign = align == kestrine::Align::Center ? 1 : (align == kestrine::Align::Right ? 2 : 0);
    m_editBox->setAlignment(m_editAlign == 1 ? Qt::AlignHCenter : (m_editAlign == 2 ? Qt::AlignRight : Qt::AlignLeft));
    m_editRecord = record;
    m_editColumn = column;
    m_editBox->setText(QString::fromStdString(m_rows->CellText(row, column)));
    m_editBox->selectAll();
    // Needs m_editRecord and m_editColumn, so it comes after both are set.
    PlaceEditor();
    m_editBox->show();
    m_editBox->setFocus();
}

void CSortableListCtrl::PlaceEditor() {
    if (!m_editRecord || !m_editBox) return;
    m_editBox->setGeometry(visualRect(m_model->index(m_editRecord->row, m_editColumn)));
}

void CSortableListCtrl::CloseEdit(bool commit) {
    if (!m_editRecord) return;
    const int row = m_editRecord->row;
    const int column = m_editColumn;
    // Text, row and column are copied out before the edit state is cleared. Clearing it ahead of
    // the calls below makes a nested CloseEdit, say from a slot of cellEdited, return at once.
    const std::string text = m_editBox->text().toStdString();
    m_editRecord = nullptr;
    m_editColumn = -1;
    // Asked before hiding, because a hidden box loses the focus. The table takes the focus back
    // only if the box had it.
    const bool hadFocus = m_editBox->hasFocus();
    m_editBox->hide();
    if (hadFocus) setFocus();
    // Unchanged text is neither stored nor signalled; when it did change, slots of cellEdited
    // already find the new text in the row.
    if (commit && m_rows->CellText(row, column) != text) {
        m_rows->SetCellText(row, column, text);
        emit cellEdited(row, column);
    }
}

bool CSortableListCtrl::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the key. The filter runs before the box's own handling, so Tab is
    // caught before Qt would move the focus.
    if (watched == m_editBox && event->type() == QEvent::KeyPress && EditorKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QTableView::eventFilter(watched, event);
}

// True means the key was used up here; false lets the line edit have it.
bool CSortableListCtrl::EditorKey(int key) {
    if (!m_editRecord) return false;
    // Copied now because CloseEdit clears both members before the next cell is opened.
    const int row = m_editRecord->row;
    const int column = m_editColumn;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            CloseEdit(true);
            return true;
        case Qt::Key_Escape:
            CloseEdit(false);
            return true;
        case Qt::Key_Tab:
            CloseEdit(true);
            // Wraps within the row: with three columns, Tab in column 2 goes on to column 0 of the
            // same row.
            OpenEdit(row, column + 1 < ColumnCount() ? column + 1 : 0);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const int next = key == Qt::Key_Up ? row - 1 : row + 1;
            // At the first or last row the edit stays open and uncommitted.
            if (next < 0 || next >= m_rows->rowCount()) return false;
            CloseEdit(true);
            // Scrolled into view before opening, since the box takes its place from the cell's
            // position at that moment.
            scrollTo(m_model->index(next, column));
            OpenEdit(next, column);
            return true;
        }
        default:
            return false;
    }
}
