// SPDX-License-Identifier: Apache-2.0
// The table control as a user and the monitor view meet it: header clicks,
// the Space key, selection and focus kept in step with the rows, columns,
// grid lines, images, and the in-place editor that the monitor leaves off.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyleOptionHeader>
#include <QTest>

#include "listctrl/ui/image_list.h"
#include "tests/listctrl/qt_app.h"
#include "listctrl/ui/row_table_model.h"
#include "listctrl/ui/sortable_list_ctrl.h"

using namespace kestrine;

namespace {

// Puts a fresh control with three columns and four rows on screen before a test. Tests then drive
// it with real mouse and key events through ClickHeader and ClickRow, and read the result back
// twice: from Qt's selection model and from the row states of the control. Both readings must
// agree, so a test that changes the selection should check the two sides.
class ListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs an application object before the first widget is constructed, so this comes
        // before the control is made.
        EnsureQtApp();
        m_ctrl = std::make_unique<CSortableListCtrl>();
        // Wide enough for the columns below, 130 + 55 + 60 = 245 pixels, so the click helpers find
        // their targets without scrolling.
        m_ctrl->resize(500, 300);
        // The monitor core sets its tables up through the plain row model.
        RowModel& rows = m_ctrl->rows();
        rows.InsertColumn(0, "Sender CNAME (SSRC)", Align::Left, 130);
        rows.InsertColumn(1, "Fraction", Align::Right, 55);
        rows.InsertColumn(2, "Total lost", Align::Right, 60);
        // The texts are out of order in all three columns, so sorting by a different column brings
        // a different row to the top: "a (1)" for column 0, "10" for column 1, "w" for column 2.
        const char* texts[][3] = {
            {"c (3)", "10", "x"}, {"a (1)", "40", "y"}, {"d (4)", "30", "z"}, {"b (2)", "20", "w"}};
        for (int r = 0; r < 4; ++r) {
            rows.InsertRow(r, texts[r][0]);
            rows.SetCellText(r, 1, texts[r][1]);
            rows.SetCellText(r, 2, texts[r][2]);
            rows.SetRowData(r, uint32_t(r));
        }
        m_ctrl->show();
        // The click helpers take their positions from the laid-out view, so the window has to be
        // up first. A failure here is fatal, and gtest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_ctrl.get()));
    }

    // Clicks the middle of the section, well away from the dividers, where a press would start a
    // resize instead of a sort.
    void ClickHeader(int column) {
        QHeaderView* header = m_ctrl->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // Clicks in column 1, which also decides the cell the in-place editor opens on. The row is a
    // view position, so after a sort it names whatever row now stands there.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect cell = m_ctrl->visualRect(m_ctrl->model()->index(row, 1));
        QTest::mouseClick(m_ctrl->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    // The selection as Qt's selection model has it. Sorted, because selectedRows() promises no
    // order and the tests compare whole vectors.
    std::vector<int> SelectedRowsInView() const {
        std::vector<int> rows;
        for (const QModelIndex& i : m_ctrl->selectionModel()->selectedRows()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The same selection as the row states hold it, already ascending because the rows are walked
    // in order.
    std::vector<int> SelectedRowsInRecords() const {
        std::vector<int> rows;
        for (int r = 0; r < m_ctrl->rows().rowCount(); ++r)
            if (m_ctrl->GetRowState(r) & ROW_SELECTED) rows.push_back(r);
        return rows;
    }

    // Gives the first row with the focus flag, or -1 when no row has it.
    int FocusedRowInRecords() const {
        for (int r = 0; r < m_ctrl->rows().rowCount(); ++r)
            if (m_ctrl->GetRowState(r) & ROW_FOCUSED) return r;
        return -1;
    }

    std::unique_ptr<CSortableListCtrl> m_ctrl;
};

// The steps build on one another: each starts from the sort the step before left behind, so their
// order matters.
TEST_F(ListCtrlTest, HeaderClickSortsAscendingUnlessTheSameColumnWasLastSortedAscending) {
    QSignalSpy sorted(m_ctrl.get(), &CSortableListCtrl::listSorted);
    struct Step {
        const char* name;
        std::function<void()> before;
        int click;
        bool ascending;
        const char* firstText;  // column 1 of row 0 afterwards
    };
    // The last step shows the forgetting: column 1 was just sorted ascending, so a click would
    // normally reverse it and put "40" on top. Setting a text first makes the click ascend again,
    // with "10" on top.
    const Step steps[] = {
        {"first click on column 2", [] {}, 1, true, "10"},
        {"second click reverses", [] {}, 1, false, "40"},
        {"third click ascends again", [] {}, 1, true, "10"},
        {"other column ascends", [] {}, 2, true, "20"},
        {"after a descending sort another column ascends", [&] { m_ctrl->SortByColumn(0, false); }, 1, true, "10"},
        {"a text set in between forgets the sort", [&] { m_ctrl->rows().SetCellText(3, 2, "q"); }, 1, true, "10"},
    };
    for (const Step& s : steps) {
        s.before();
        // Cleared after before(), so that a signal from a sort made there is not counted as the
        // click's.
        sorted.clear();
        ClickHeader(s.click);
        ASSERT_EQ(sorted.count(), 1) << s.name;
        EXPECT_EQ(sorted[0][0].toInt(), s.click) << s.name;
        EXPECT_EQ(sorted[0][1].toBool(), s.ascending) << s.name;
        EXPECT_EQ(m_ctrl->GetCellText(0, 1), s.firstText) << s.name;
    }
    // Sorting is the control's own work: Qt's built-in sorting stays off and the header shows no
    // arrow, even after several sorts.
    EXPECT_FALSE(m_ctrl->horizontalHeader()->isSortIndicatorShown());
    EXPECT_FALSE(m_ctrl->isSortingEnabled());
}

TEST_F(ListCtrlTest, SortOnOneRowOrWithoutAClickableHeader) {
    QSignalSpy sorted(m_ctrl.get(), &CSortableListCtrl::listSorted);
    m_ctrl->DeleteRows(ROW_ALL);
    m_ctrl->InsertRow(0, "only");
    ClickHeader(0);
    // A single row has nothing to reorder, yet the click still counts as a sort: it signals and
    // records column 0.
    ASSERT_EQ(sorted.count(), 1);
    EXPECT_EQ(m_ctrl->rows().sortColumn(), 0);
    // Columns run from 0 to 2, so 3 is refused. A refused sort, here or with the unclickable
    // header below, neither signals nor changes the remembered column.
    EXPECT_FALSE(m_ctrl->SortByColumn(3, true));
    m_ctrl->horizontalHeader()->setSectionsClickable(false);
    EXPECT_FALSE(m_ctrl->SortByColumn(1, true));
    EXPECT_EQ(sorted.count(), 1);
    EXPECT_EQ(m_ctrl->rows().sortColumn(), 0);
}

TEST_F(ListCtrlTest, DatesSortInTheUsersShortDateFormat) {
    // A default-constructed QLocale is a copy of the current default. The default is process-wide,
    // so it is put back right after the sort, before any check.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // M/d/yy
    const char* texts[] = {"2/1/24", "12/31/23", "1/5/24", "2024-01-01", "host (1A)"};
    m_ctrl->DeleteRows(ROW_ALL);
    for (int r = 0; r < 5; ++r) m_ctrl->InsertRow(r, texts[r]);
    m_ctrl->SortByColumn(0, true);
    QLocale::setDefault(saved);
    // By character codes "1/5/24" would come before "12/31/23", since '/' is lower than '2'.
    // Seeing 12/31/23 first proves that the cells were compared as dates.
    std::vector<std::string> sorted;
    for (int r = 0; r < 5; ++r) sorted.push_back(m_ctrl->GetCellText(r, 0));
    // Two-digit years read as 19xx, so the ISO date of 2024 comes after them;
    // the key text is no date and compares as text.
    EXPECT_EQ(sorted, (std::vector<std::string>{"12/31/23", "1/5/24", "2/1/24", "2024-01-01", "host (1A)"}));
}

// Qt's item views normally use Space to select or toggle the current item, so each modifier is
// tried and both records of selection and focus are checked after it.
TEST_F(ListCtrlTest, SpaceKeyChangesNothing) {
    m_ctrl->SetRowState(1, ROW_SELECTED | ROW_FOCUSED);
    m_ctrl->setFocus();
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier),
                                            Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        QTest::keyClick(m_ctrl.get(), Qt::Key_Space, modifiers);
        EXPECT_EQ(SelectedRowsInView(), std::vector<int>{1});
        EXPECT_EQ(SelectedRowsInRecords(), std::vector<int>{1});
        EXPECT_EQ(m_ctrl->currentIndex().row(), 1);
        EXPECT_EQ(FocusedRowInRecords(), 1);
    }
    // Other keys keep the view's own behaviour.
    QTest::keyClick(m_ctrl.get(), Qt::Key_Down);
    EXPECT_EQ(FocusedRowInRecords(), 2);
    EXPECT_EQ(SelectedRowsInRecords(), std::vector<int>{2});
}

TEST_F(ListCtrlTest, SelectionAndFocusStayInStepBothWaysAndFollowASort) {
    // Row state set through the row model shows in the view.
    EXPECT_NE(m_ctrl->rows().SetRowState(2, RowState::Selected | RowState::Focused), 0);
    EXPECT_EQ(SelectedRowsInView(), std::vector<int>{2});
    EXPECT_EQ(m_ctrl->currentIndex().row(), 2);
    // The UN flags clear their states explicitly. Dropping the focus also leaves the view without
    // a current index.
    m_ctrl->SetRowState(2, ROW_UNSELECTED | ROW_UNFOCUSED);
    EXPECT_TRUE(SelectedRowsInView().empty());
    EXPECT_FALSE(m_ctrl->currentIndex().isValid());

    // The user's clicks show in the row states.
    ClickRow(0);
    // Control adds row 3 to the selection and moves the focus there, leaving row 0 selected.
    ClickRow(3, Qt::ControlModifier);
    EXPECT_EQ(SelectedRowsInRecords(), (std::vector<int>{0, 3}));
    EXPECT_EQ(FocusedRowInRecords(), 3);

    // A sort carries them along: rows 0 "c (3)" and 3 "b (2)" move to 2 and 1.
    ASSERT_TRUE(m_ctrl->SortByColumn(0, true));
    EXPECT_EQ(m_ctrl->GetCellText(1, 0), "b (2)");
    EXPECT_EQ(SelectedRowsInRecords(), (std::vector<int>{1, 2}));
    EXPECT_EQ(SelectedRowsInView(), (std::vector<int>{1, 2}));
    // The focus was on "b (2)", which the sort moved from row 3 to row 1, so it follows the row
    // and not the position.
    EXPECT_EQ(FocusedRowInRecords(), 1);
    EXPECT_EQ(m_ctrl->currentIndex().row(), 1);

    // Deleting with select-next hands the selection to the row moving up.
    m_ctrl->SetRowState(2, ROW_UNSELECTED);
    // Both rows are unselected first. Otherwise "b (2)" would arrive at row 0 still selected, and
    // the check could not tell that from a selection made by the delete.
    m_ctrl->SetRowState(1, ROW_UNSELECTED);
    m_ctrl->DeleteRow(0, true);
    EXPECT_EQ(SelectedRowsInView(), std::vector<int>{0});
    EXPECT_EQ(SelectedRowsInRecords(), std::vector<int>{0});
}

TEST_F(ListCtrlTest, ColumnsGridLinesImagesAndColoursAsTheViewSetsThemUp) {
    QHeaderView* header = m_ctrl->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 130);
    EXPECT_EQ(header->sectionSize(1), 55);
    // The new column's index is returned, and the header takes its width at once.
    EXPECT_EQ(m_ctrl->InsertColumn(3, "Jitter", LVCFMT_RIGHT, 40), 3);
    EXPECT_EQ(header->sectionSize(3), 40);
    EXPECT_EQ(m_ctrl->ColumnCount(), 4);
    EXPECT_TRUE(m_ctrl->verticalHeader()->isHidden());
    EXPECT_EQ(m_ctrl->selectionBehavior(), QAbstractItemView::SelectRows);

    EXPECT_FALSE(m_ctrl->showGrid());
    EXPECT_EQ(m_ctrl->SetGridLines(true), 0x22u);
    EXPECT_TRUE(m_ctrl->showGrid());
    m_ctrl->rows().SetGridLines(false);  // as the monitor core does it
    EXPECT_FALSE(m_ctrl->showGrid());

    CImageList discs;
    QPixmap green(16, 16);
    green.fill(Qt::green);
    discs.Add(green);
    // The call returns the list that was set before: none the first time, the same list the
    // second.
    EXPECT_EQ(m_ctrl->SetSmallImageList(&discs), nullptr);
    EXPECT_EQ(m_ctrl->SetSmallImageList(&discs), &discs);
    EXPECT_EQ(m_ctrl->SetCellImage(0, 0, 0), 1);
    EXPECT_FALSE(m_ctrl->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // New cells take the palette's text and base colours.
    const QPalette& p = m_ctrl->palette();
    EXPECT_EQ(m_ctrl->model()->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), p.color(QPalette::Text));
    EXPECT_EQ(m_ctrl->model()->index(0, 2).data(Qt::BackgroundRole).value<QColor>(), p.color(QPalette::Base));
    // Row -1 is not a row of its own: the colour reaches the existing rows, as row 3 shows.
    EXPECT_EQ(m_ctrl->SetCellBackground(-1, 1, RGB(255, 255, 198), true), 1);
    EXPECT_EQ(m_ctrl->model()->index(3, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 198));
}

TEST_F(ListCtrlTest, TitlesTooLongForTheirColumnEndInAnEllipsisWhateverTheAlignment) {
    const QString title = QStringLiteral("Packets Sent and Received");
    const int titleWidth = m_ctrl->horizontalHeader()->fontMetrics().horizontalAdvance(title);
    // Far too narrow, and too narrow only once the section's margins are taken off.
    for (int width : {titleWidth / 2, titleWidth + 2})
        for (Align align : {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER}) {
            // Builds a table whose column 1 has the given title, alignment and width, so that two
            // headers differing in their text alone can be compared. The lambda returns a value,
            // so it uses EXPECT_TRUE: gtest's ASSERT macros need a void function.
            const auto header = [&](const QString& text) {
                auto table = std::make_unique<CSortableListCtrl>();
                table->InsertColumn(0, "", LVCFMT_LEFT, 40);
                table->InsertColumn(1, text.toStdString(), align, width);
                table->resize(400, 100);
                table->show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
                return table;
            };
            const auto titled = header(title);
            QHeaderView* view = titled->horizontalHeader();
            QStyleOptionHeader section;
            section.initFrom(view);
            section.rect = QRect(view->sectionViewportPosition(1), 0, width, view->height());
            section.text = title;
            // Asks the style for the label's room inside the section, because margins vary with
            // the style. This is why a section 2 pixels wider than the title can still be too
            // narrow.
            const int room = view->style()->subElementRect(QStyle::SE_HeaderLabel, &section, view).width();
            const QString elided = view->fontMetrics().elidedText(title, Qt::ElideRight, room);
            // Guards the comparison below: if the title fitted uncut, both headers would hold the
            // same text and the images would match without testing anything.
            ASSERT_TRUE(elided.endsWith(QChar(0x2026))) << "width " << width;
            // Drawn exactly as the title cut short by hand, which fits.
            const auto expected = header(elided);
            EXPECT_TRUE(view->grab().toImage() == expected->horizontalHeader()->grab().toImage())
                << "width " << width << ", alignment " << int(align);
        }
}

TEST_F(ListCtrlTest, DraggingAColumnDividerWidensTheColumnWithoutSorting) {
    QSignalSpy sorted(m_ctrl.get(), &CSortableListCtrl::listSorted);
    QHeaderView* header = m_ctrl->horizontalHeader();
    QWidget* target = header->viewport();
    // One pixel left of column 1, at 129, lies on the divider's grip and belongs to column 0, so
    // the drag resizes column 0.
    const QPoint from(header->sectionViewportPosition(1) - 1, header->height() / 2);
    const QPoint to = from + QPoint(50, 0);
    QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A move has no button of its own, but lists the left one as held, which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    for (QMouseEvent* event : {&press, &move, &release}) QCoreApplication::sendEvent(target, event);
    // 130 + 50 dragged pixels. Column 1 is pushed along at its old width, and the release is not
    // taken for a header click.
    EXPECT_EQ(header->sectionSize(0), 180);
    EXPECT_EQ(header->sectionSize(1), 55);
    EXPECT_EQ(sorted.count(), 0);
}

TEST_F(ListCtrlTest, RowsAreAsHighAsALineOfTheFontOrAnImage) {
    const int textRow = m_ctrl->rowHeight(0);
    EXPECT_GE(textRow, m_ctrl->fontMetrics().height());
    EXPECT_LE(textRow, m_ctrl->fontMetrics().lineSpacing() + 4);

    // No image is added: the list's image size alone raises the rows, and taking the list away
    // restores the text height.
    CImageList discs;  // 16 by 16
    m_ctrl->SetSmallImageList(&discs);
    EXPECT_GE(m_ctrl->rowHeight(0), 17);
    EXPECT_GE(m_ctrl->rowHeight(3), 17);
    m_ctrl->SetSmallImageList(nullptr);
    EXPECT_EQ(m_ctrl->rowHeight(0), textRow);

    // A larger font makes every row higher.
    QFont large = m_ctrl->font();
    large.setPointSize(large.pointSize() * 2);
    m_ctrl->setFont(large);
    EXPECT_GE(m_ctrl->rowHeight(2), QFontMetrics(large).height());
}

TEST_F(ListCtrlTest, InPlaceEditorStaysClosedWhileOffAndCommitsWhenOn) {
    ClickRow(1);
    // The first click selects and focuses the row. A click on a row already in that state is what
    // opens the editor once editing is on.
    ClickRow(1);  // selected and focused before this click
    EXPECT_FALSE(m_ctrl->IsEditing());

    QSignalSpy edited(m_ctrl.get(), &CSortableListCtrl::cellEdited);
    m_ctrl->SetEditEnabled(true);
    m_ctrl->SortByColumn(1, true);
    // The sort moved the focused row, "a (1)" with 40, from 1 to 3, so its position is read again
    // before the click.
    const int row = m_ctrl->currentIndex().row();
    ClickRow(row);
    ASSERT_TRUE(m_ctrl->IsEditing());
    QLineEdit* box = m_ctrl->findChild<QLineEdit*>();
    ASSERT_NE(box, nullptr);
    // The whole text starts out selected, so typing replaces it: the cell becomes "77", not
    // "4077".
    EXPECT_EQ(box->selectedText(), QString::fromStdString(m_ctrl->GetCellText(row, 1)));
    EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QTest::keyClicks(box, "77");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(m_ctrl->IsEditing());
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited[0][0].toInt(), row);
    EXPECT_EQ(m_ctrl->GetCellText(row, 1), "77");
    // The commit changes a cell's text, so the sort is forgotten, and the row stays where it is.
    EXPECT_EQ(m_ctrl->rows().sortColumn(), -1);

    // Escape discards; a row removed under an open box closes it.
    ClickRow(row);
    ASSERT_TRUE(m_ctrl->IsEditing());
    // The pointer found earlier is used again: the control reopens the same line edit.
    QTest::keyClicks(box, "zz");
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(m_ctrl->GetCellText(row, 1), "77");
    ClickRow(row);
    ASSERT_TRUE(m_ctrl->IsEditing());
    m_ctrl->rows().DeleteRow(row, false);
    EXPECT_FALSE(m_ctrl->IsEditing());
    // Still the one signal from Return: neither Escape nor the deletion reports an edit.
    EXPECT_EQ(edited.count(), 1);
}

}  // namespace
