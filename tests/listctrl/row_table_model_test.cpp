// SPDX-License-Identifier: Apache-2.0
// The Qt item model over a row model: checked by QAbstractItemModelTester
// through every kind of change, its roles, and the collecting of cell changes.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>

#include "listctrl/ui/image_list.h"
#include "tests/listctrl/qt_app.h"
#include "listctrl/ui/row_table_model.h"

using namespace kestrine;

namespace {

// Drives a RowModel and watches what the RowTableModel built over it reports to Qt views. Fill
// builds three columns and the wanted rows, then flushes, so a test starts with no cell change
// waiting. From there the tests edit m_rows directly and check m_model through its roles, indexes
// and signals. Cell edits wait in the model until FlushChanges, the next turn of the event loop or
// a structural change, whichever comes first; inserts, removals and sorts are signalled as they
// happen.
class RowTableModelTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApp(); }

    void Fill(int rows) {
        m_rows.InsertColumn(0, "Sender", Align::Left, 130);
        m_rows.InsertColumn(1, "Fraction", Align::Right, 55);
        m_rows.InsertColumn(2, "Mid", Align::Center, 40);
        for (int r = 0; r < rows; ++r) {
            // 7 shares no factor with 40, 10 or 20000, so at those sizes the texts are distinct
            // but out of order, which gives a sort something to move. With 40 rows, row 3 gets
            // "row 21" and row 6 gets "row 2".
            m_rows.InsertRow(r, "row " + std::to_string((r * 7) % rows));
            m_rows.SetCellText(r, 1, std::to_string(r));
            m_rows.SetRowData(r, uint32_t(r));
        }
        m_model.FlushChanges();
    }

    RowModel m_rows;
    // Members are built in declaration order and destroyed in reverse, so m_rows has to stay above
    // the model that follows it.
    RowTableModel m_model{m_rows};
};

TEST_F(RowTableModelTest, FollowsEveryChangeWithoutAReset) {
    // Attached while the model is still empty, so it also checks the inserts made by Fill. In
    // Fatal mode the first broken rule ends the process instead of recording a test failure.
    QAbstractItemModelTester tester(&m_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&m_model, &QAbstractItemModel::modelAboutToBeReset);
    Fill(40);
    ASSERT_EQ(m_model.rowCount(), 40);
    ASSERT_EQ(m_model.columnCount(), 3);

    m_rows.SetCellText(3, 2, "x");
    m_rows.SetCellImage(4, 0, 1);
    m_rows.SetCellBackground(-1, 1, Rgb(1, 2, 3), true);
    m_rows.DeleteRow(0, true);
    m_rows.SetRowState(5, RowState::Selected);
    // Rows 5 and 9 are not neighbours, so DeleteRows cannot remove them as one contiguous range.
    m_rows.SetRowState(9, RowState::Selected);
    m_rows.DeleteRows(RowState::Selected);
    m_rows.InsertColumn(1, "Inserted", Align::Left, 20);
    ASSERT_EQ(m_model.columnCount(), 4);

    // A persistent index follows its row through a sort.
    RowRecord* record = m_rows.Record(10);
    // After the deletions row 10 holds "row 11". Bytewise only "row 1" and "row 10" come before
    // it, so the sort moves it to row 2 and the EXPECT_NE below really tests a move.
    QPersistentModelIndex persistent(m_model.index(10, 2));
    // Created after the inserts and deletions, so it counts only what the sort emits.
    QSignalSpy layouts(&m_model, &QAbstractItemModel::layoutChanged);
    ASSERT_TRUE(m_rows.SortByColumn(0, true));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_NE(record->row, 10);
    EXPECT_EQ(persistent.row(), record->row);
    EXPECT_EQ(persistent.column(), 2);

    m_rows.DeleteRows(RowState::All);
    EXPECT_EQ(m_model.rowCount(), 0);
    // Even emptying the table has to go out as row removals. A reset would make views drop their
    // selection and invalidate persistent indexes.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(RowTableModelTest, ServesTextColoursImagesAndAlignmentFromRoles) {
    Fill(3);
    CImageList images;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // Takes index 0, so that red becomes image 1, the number given to cell (0, 0) below.
    images.Add(QPixmap(16, 16));
    images.Add(red);
    m_rows.SetCellText(0, 0, "caf\xC3\xA9");
    m_rows.SetCellBackground(1, 2, Rgb(165, 255, 198), false);
    m_rows.SetCellImage(0, 0, 1);
    m_rows.SetCellImage(1, 0, 7);  // no such image

    EXPECT_EQ(m_model.data(m_model.index(0, 0)).toString(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(m_model.data(m_model.index(0, 0), Qt::ToolTipRole).toString(), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(m_model.data(m_model.index(1, 2), Qt::ToolTipRole).isValid());  // nothing to show for an empty cell
    EXPECT_EQ(m_model.data(m_model.index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(165, 255, 198));
    EXPECT_EQ(m_model.data(m_model.index(1, 1), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    EXPECT_EQ(m_model.data(m_model.index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    EXPECT_FALSE(m_model.data(m_model.index(0, 0), Qt::DecorationRole).isValid());  // no list attached yet
    // SetImageList returns the list attached before: none here, and &images when it is detached
    // below.
    EXPECT_EQ(m_model.SetImageList(&images), nullptr);
    const QIcon icon = m_model.data(m_model.index(0, 0), Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    // With a list attached, two cases still give no icon: row 1 names image 7 in a list of two,
    // and row 2 was never given an image.
    EXPECT_FALSE(m_model.data(m_model.index(1, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(m_model.data(m_model.index(2, 0), Qt::DecorationRole).isValid());
    // The list is a local that dies before the fixture's model, so it is detached while it still
    // exists.
    EXPECT_EQ(m_model.SetImageList(nullptr), &images);

    const auto align = [&](int column) {
        return m_model.data(m_model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    EXPECT_EQ(align(0), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(align(1), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(align(2), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(m_model.headerData(1, Qt::Horizontal).toString(), "Fraction");
    EXPECT_EQ(m_model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_FALSE(m_model.flags(m_model.index(0, 0)) & Qt::ItemIsEditable);
}

// One dataChanged range with both corners inclusive, so a single cell has top equal to bottom and
// left equal to right. The defaulted comparison lets EXPECT_EQ compare whole vectors.
struct Span {
    int top, left, bottom, right;
    bool operator==(const Span&) const = default;
};

std::vector<Span> Spans(const QSignalSpy& spy) {
    std::vector<Span> out;
    for (const QList<QVariant>& args : spy) {
        const auto a = args[0].value<QModelIndex>();
        const auto b = args[1].value<QModelIndex>();
        out.push_back({a.row(), a.column(), b.row(), b.column()});
    }
    return out;
}

TEST_F(RowTableModelTest, CollectsCellChangesIntoFewRangedSignals) {
    Fill(20000);
    // Created after Fill has flushed, so the signals for the initial texts are not counted.
    QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cells;  // row, column
        std::vector<Span> expected;
    };
    std::vector<std::pair<int, int>> run, scattered;
    for (int r = 10; r < 110; ++r) run.push_back({r, 2});
    // 7919 shares no factor with 20000, so these are 5000 different rows. k = 0 hits row 0, column
    // 0, and k = 2321 hits row 19999, column 2 (2321 * 7919 = 18379999), so the edits reach both
    // corners of the expected span.
    for (int k = 0; k < 5000; ++k) scattered.push_back({(k * 7919) % 20000, k % 3});
    // Columns are merged over the whole batch, not per run: cells (5, 1), (6, 2) and (50, 0) give
    // rows 5-6 and row 50, both with columns 0-2, although row 50 changed only in column 0.
    const Case cases[] = {
        {"one run of rows", run, {{10, 2, 109, 2}}},
        {"two runs share the column span", {{5, 1}, {6, 2}, {50, 0}}, {{5, 0, 6, 2}, {50, 0, 50, 2}}},
        {"scattered rows become one span", scattered, {{0, 0, 19999, 2}}},
    };
    int stamp = 0;
    for (const Case& c : cases) {
        changed.clear();
        ++stamp;
        // The stamp gives each case a text that no earlier write used, so every write is a real
        // change even where cases touch the same cell.
        for (auto [r, col] : c.cells) m_rows.SetCellText(r, col, "v" + std::to_string(stamp));
        EXPECT_EQ(changed.count(), 0) << c.name;
        EXPECT_TRUE(m_model.hasPendingChanges());
        m_model.FlushChanges();
        EXPECT_EQ(Spans(changed), c.expected) << c.name;
    }
    // Without an explicit flush the next turn of the event loop sends them.
    changed.clear();
    m_rows.SetCellText(7, 1, "later");
    // wait runs the event loop until the signal arrives and returns false after 1000 ms without
    // one.
    EXPECT_TRUE(changed.wait(1000));
    EXPECT_EQ(Spans(changed), (std::vector<Span>{{7, 1, 7, 1}}));
}

TEST_F(RowTableModelTest, PendingChangesGoOutBeforeAStructuralChange) {
    Fill(10);
    std::vector<std::string> order;
    QObject::connect(&m_model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        order.push_back("changed " + std::to_string(a.row()) + "-" + std::to_string(b.row()));
    });
    QObject::connect(&m_model, &QAbstractItemModel::rowsAboutToBeInserted,
                     [&](const QModelIndex&, int first, int) { order.push_back("insert " + std::to_string(first)); });
    QObject::connect(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int first, int) { order.push_back("remove " + std::to_string(first)); });
    QObject::connect(&m_model, &QAbstractItemModel::layoutAboutToBeChanged, [&] { order.push_back("layout"); });
    m_rows.SetCellText(5, 1, "a");
    m_rows.InsertRow(0, "new");  // row 5 is still row 5 when the change is told
    m_rows.SetCellText(9, 1, "b");
    // The insert left eleven rows, so row 9 exists. Its change must be told first, because after
    // the removal the index would name another row.
    m_rows.DeleteRow(9, false);
    m_rows.SetCellText(2, 1, "c");
    m_rows.SortByColumn(1, true);
    // Nothing is pending by now, so this adds no entry: the list ending in "layout" shows that the
    // sort itself reports no cell changes.
    m_model.FlushChanges();
    EXPECT_EQ(order, (std::vector<std::string>{"changed 5-5", "insert 0", "changed 9-9", "remove 9", "changed 2-2",
                                               "layout"}));
}

}  // namespace
