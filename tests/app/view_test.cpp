// SPDX-License-Identifier: Apache-2.0
// The monitor view's commands over a fake device: enabling, messages, the
// poll timer, and what Start and Exit clear.

#include <QAccessible>
#include <QHelpEvent>
#include <QMenuBar>
#include <QToolTip>
#include <QStatusBar>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>
#include <QWhatsThis>
#include <QtTest>

#include "capture/captured_packet.h"
#include "ui_shared/command_ids.h"
#include "dump/dump_text.h"
#include "dump/ui/dump_view.h"
#include "tests/app/frame_harness.h"
#include "ui_shared/dialog_units.h"
#include "monitor/ui/frame_placement.h"
#include "monitor/monitor_core.h"
#include "monitor/tables/table_filler.h"
#include "tests/app/rtcp_samples.h"
#include "listctrl/ui/sortable_list_ctrl.h"

using namespace kestrine;
using namespace kestrine::cmd;
using kestrine::test::FrameHarness;

// QFETCH and QTest::addColumn pass values through QVariant, so the type must be known to the
// meta-type system before commands_data can use it as a column.
Q_DECLARE_METATYPE(MonitorState)

namespace {

// The two texts differ in spacing and ending. The first is expected once the frame has been built,
// the second after each Start command. They are compared exactly, so neither can stand in for the
// other.
const QString kNoDriverAtStart = QStringLiteral("Can't detect driver! Please install the driver first...");
const QString kNoDriver = QStringLiteral("Can't detect driver!Please install the driver first!");

// A separator is written as "-", so a comparison with an expected list also checks where the
// separators stand, not just the order of the commands.
QStringList Texts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// The titles come from the row model behind the table, not from the painted header, so they can be
// read without showing the window.
QStringList ColumnTitles(const CSortableListCtrl* table) {
    QStringList titles;
    for (int c = 0; c < table->ColumnCount(); ++c) titles << QString::fromStdString(table->rows().Column(c).title);
    return titles;
}

// Sums the rows of the three tables that Start and Exit empty. A sum of 0 proves that each of them
// is empty, since a row count cannot be negative.
int LiveRows(CKestrineView& view) {
    return view.sentList()->CountRows(ROW_ALL) + view.receivedList()->CountRows(ROW_ALL) +
           view.sdesList()->CountRows(ROW_ALL);
}

// Flattens both statistics tables row by row into one list, label column included. Two snapshots
// are equal only if no cell has changed, which lets a test compare the tables before and after a
// command.
QStringList StatisticsTexts(CKestrineView& view) {
    QStringList texts;
    for (CSortableListCtrl* table : {view.directionList(), view.totalsList()})
        for (int r = 0; r < table->CountRows(ROW_ALL); ++r)
            for (int c = 0; c < table->ColumnCount(); ++c) texts << QString::fromStdString(table->GetCellText(r, c));
    return texts;
}

// What the commands' enabling must be in each state, and the timer with it.
void CheckCommandsFollow(FrameHarness& h, MonitorState state) {
    // For Paused, for example, Start and Stop are enabled, Pause is disabled and the timer is off.
    // A failing QCOMPARE returns from this helper alone: the test is marked as failed, but its
    // caller runs on.
    QCOMPARE(h.view().state(), state);
    QCOMPARE(h.action(ID_FILE_START)->isEnabled(), state != Running);
    QCOMPARE(h.action(ID_FILE_PAUSE)->isEnabled(), state == Running);
    QCOMPARE(h.action(ID_FILE_STOP)->isEnabled(), state != Stopped);
    QCOMPARE(h.view().IsTimerArmed(), state == Running);
}

}  // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared here. A
// slot ending in _data is not a test: it fills the table for the slot of the same name, which then
// runs once per row. The window tests build their own FrameHarness, so no window state passes from
// one to the next.
class ViewTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithoutDevice();
    void frameHasItsBarsAndIsFixed();
    void toolbarTipsOnlyWherePrompted();
    void exposedToAssistiveTechnology();
    void framePlacement_data();
    void framePlacement();
    void frameFitsTheForm_data();
    void frameFitsTheForm();
    void frameHoldsTheFormCentred();
    void dialogUnits();
    void tablesShowTheirRowsAndColumns();
    void lossDiscsAsTheTablesShowThem();
    void shiftF1AsksWhatsThis();
    void tablesAndButtonsExplainThemselves();
    void commands_data();
    void commands();
    void startClearsCapturedDataButNotStatistics();
    void exitClosesWithoutStopRequest();
    void initialUpdateRunsOnce();
    void pollTickReadsAndDumps();
    void ioErrorIsShownOnceAndTicksDuringItAreDropped();
    void droppedPaneShowsWhatTheServiceDropped();
};

void ViewTest::startsWithoutDevice() {
    FrameHarness h(false);
    // The message is already there right after construction, so looking for the driver belongs to
    // building the frame and needs no command.
    QCOMPARE(h.messages, QStringList{kNoDriverAtStart});
    QCOMPARE(h.frame->windowTitle(), QStringLiteral("Kestrine"));

    CKestrineView& view = h.view();
    QCOMPARE(ColumnTitles(view.sentList()),
             (QStringList{"Sender CNAME (SSRC)", "Receiver CNAME (SSRC)", "Fraction", "Total lost", "Jitter"}));
    QCOMPARE(ColumnTitles(view.receivedList()), ColumnTitles(view.sentList()));
    QCOMPARE(view.sdesList()->ColumnCount(), 8);
    QCOMPARE(view.directionList()->ColumnCount(), 5);
    QCOMPARE(view.totalsList()->ColumnCount(), 3);
    const QStringList labels{"RTP", "RTCP", "Bad RTCP", "SR", "RR", "SDES", "BYE"};
    // Both statistics tables carry the same seven labels in the same order. Each row's data is its
    // own index, and all cells beyond the label start out empty rather than "0".
    for (CSortableListCtrl* table : {view.directionList(), view.totalsList()}) {
        QCOMPARE(table->CountRows(ROW_ALL), 7);
        for (int r = 0; r < 7; ++r) {
            QCOMPARE(QString::fromStdString(table->GetCellText(r, 0)), labels[r]);
            QCOMPARE(table->GetRowData(r), uint32_t(r));
            for (int c = 1; c < table->ColumnCount(); ++c) QVERIFY(table->GetCellText(r, c).empty());
        }
    }

    CheckCommandsFollow(h, Stopped);
    // Start is run twice to show that the refusal is repeated each time. Neither attempt may
    // change the state, so Start stays enabled for another try.
    h.run(ID_FILE_START);
    h.run(ID_FILE_START);
    QCOMPARE(h.messages, (QStringList{kNoDriverAtStart, kNoDriver, kNoDriver}));
    CheckCommandsFollow(h, Stopped);
}

void ViewTest::frameHasItsBarsAndIsFixed() {
    FrameHarness h;
    const QList<QAction*> menus = h.frame->menuBar()->actions();
    QCOMPARE(Texts(menus), (QStringList{"&File", "&View", "&Help"}));
    QCOMPARE(Texts(menus[0]->menu()->actions()), (QStringList{"Start", "Stop", "Pause", "-", "E&xit"}));
    QCOMPARE(Texts(menus[1]->menu()->actions()),
             (QStringList{"&Toolbar", "&Status Bar", "Packet Dump", "Stream Quality"}));
    QCOMPARE(Texts(menus[2]->menu()->actions()), QStringList{"&About Kestrine..."});
    // This compares action pointers, not texts: the toolbar must hold the very actions that the
    // harness finds by command id. Enabling or checking a command therefore shows on its button
    // too.
    QCOMPARE(h.frame->toolBar()->actions(),
             (QList<QAction*>{h.action(ID_FILE_START), h.action(ID_FILE_STOP), h.action(ID_FILE_PAUSE),
                              h.action(ID_VIEW_PACKET_DUMP), h.action(ID_APP_ABOUT)}));
    QCOMPARE(h.action(ID_APP_ABOUT)->toolTip(), QStringLiteral("About"));
    QCOMPARE(h.action(ID_APP_EXIT)->statusTip(), QStringLiteral("Quit the application; prompts to save documents"));
    QVERIFY(h.action(ID_FILE_START)->statusTip().isEmpty());

    auto* idle = h.frame->statusBar()->findChild<QLabel*>(QStringLiteral("messagePane"));
    QVERIFY(idle);
    QCOMPARE(idle->text(), QStringLiteral("For Help, press F1"));
    for (const char* name : {"indicatorCAP", "indicatorNUM", "indicatorSCRL"})
        QVERIFY(!h.frame->statusBar()->findChild<QLabel*>(QLatin1String(name))->isEnabled());

    // The toolbar and status bar commands show and hide their bars, checked while shown.
    h.frame->show();
    // isVisible() is false for any child of a hidden window. Without the show() above, the first
    // check would pass even if the command did nothing.
    h.run(ID_VIEW_TOOLBAR);
    QVERIFY(!h.frame->toolBar()->isVisible());
    QVERIFY(!h.action(ID_VIEW_TOOLBAR)->isChecked());
    h.run(ID_VIEW_TOOLBAR);
    QVERIFY(h.frame->toolBar()->isVisible());
    QVERIFY(h.action(ID_VIEW_TOOLBAR)->isChecked());
    h.run(ID_VIEW_STATUS_BAR);
    QVERIFY(!h.frame->statusBar()->isVisible());
    QVERIFY(!h.action(ID_VIEW_STATUS_BAR)->isChecked());

    // Equal minimum and maximum sizes are what keeps the user from resizing the window. The
    // maximise button has to be absent as well.
    QCOMPARE(h.frame->minimumSize(), h.frame->maximumSize());
    QVERIFY(!(h.frame->windowFlags() & Qt::WindowMaximizeButtonHint));
}

void ViewTest::toolbarTipsOnlyWherePrompted() {
    FrameHarness h;
    h.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.frame.get()));
    // Sends the button a ToolTip event directly, so the result does not hang on hover delays or on
    // the real pointer. An empty string means that no tip came up.
    const auto tipOver = [&h](int id) {
        QWidget* button = h.frame->toolBar()->widgetForAction(h.action(id));
        QToolTip::hideText();
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(button, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    for (int id : {ID_FILE_START, ID_FILE_STOP, ID_FILE_PAUSE, ID_VIEW_PACKET_DUMP}) QCOMPARE(tipOver(id), QString());
    // About is asked last, so its tip cannot still be showing while the four empty answers are
    // collected.
    QCOMPARE(tipOver(ID_APP_ABOUT), QStringLiteral("About"));
}

void ViewTest::exposedToAssistiveTechnology() {
    FrameHarness h;
    h.frame->show();
    QStringList buttonNames;
    QList<QAccessible::Role> roles;
    for (QAction* action : h.frame->toolBar()->actions()) {
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(h.frame->toolBar()->widgetForAction(action));
        QVERIFY(button);
        roles << button->role();
        buttonNames << button->text(QAccessible::Name);
    }
    // These are the names a screen reader gets, which need not match the visible texts: the About
    // action's menu text is "&About Kestrine...", its tip is "About", and its name here has
    // neither mnemonic nor dots.
    QCOMPARE(buttonNames, (QStringList{"Start", "Stop", "Pause", "Packet Dump", "About Kestrine"}));
    // Packet Dump is a toggle, told as checked or not.
    QCOMPARE(roles, (QList<QAccessible::Role>{QAccessible::Button, QAccessible::Button, QAccessible::Button,
                                              QAccessible::CheckBox, QAccessible::Button}));

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(h.view().directionList());
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Global Statistics, sent and received apart"));
    QCOMPARE(table->tableInterface()->columnCount(), 5);
    QCOMPARE(table->tableInterface()->rowCount(), 7);
    // Row 2 is the third label, after RTP and RTCP, so the accessible table must count its rows
    // from 0 without the header.
    QCOMPARE(table->tableInterface()->cellAt(2, 0)->text(QAccessible::Name), QStringLiteral("Bad RTCP"));

    // The order matters: the packet has to be queued before the tick that reads it, and the tick
    // has to come after Start, so that the dump holds text when its window is opened.
    h.device->Queue(0, test::EmptyRr());
    h.run(ID_FILE_START);
    h.view().OnTimer();
    h.run(ID_VIEW_PACKET_DUMP);
    QAccessibleInterface* dump = QAccessible::queryAccessibleInterface(h.view().dumpDialog()->view());
    QVERIFY(dump && dump->textInterface());
    QCOMPARE(dump->text(QAccessible::Name), QStringLiteral("Packet Dump"));
    QVERIFY(dump->textInterface()
                ->text(0, dump->textInterface()->characterCount())
                .startsWith(QStringLiteral("80 C9 00 01 12 34 56 78")));
}

void ViewTest::framePlacement_data() {
    // The first placement, at 800 by 700 pixels.
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<QPoint>("origin");
    // Half of what is left over on each axis: (1024 - 800) / 2 = 112 and (768 - 700) / 2 = 34.
    QTest::newRow("1024x768") << 1024 << 768 << QPoint(112, 34);
    // The height would give (600 - 700) / 2 = -50. The expected 0 shows that the origin is held at
    // the screen's edge, which keeps the title bar within reach.
    QTest::newRow("800x600") << 800 << 600 << QPoint(0, 0);
    // One spare pixel halves to 0, so the division rounds down.
    QTest::newRow("one pixel larger") << 801 << 701 << QPoint(0, 0);
    QTest::newRow("1920x1080") << 1920 << 1080 << QPoint(560, 190);
}

void ViewTest::framePlacement() {
    QFETCH(int, screenWidth);
    QFETCH(int, screenHeight);
    QFETCH(QPoint, origin);
    // CentredOrigin handles a single axis, so the two calls together make the point.
    QCOMPARE(QPoint(CentredOrigin(screenWidth, kFrameWidth), CentredOrigin(screenHeight, kFrameHeight)), origin);
}

void ViewTest::frameFitsTheForm_data() {
    // Bars of 71 pixels above and below the content, scroll bars 14 pixels thick.
    QTest::addColumn<QSize>("form");
    QTest::addColumn<QSize>("limit");
    QTest::addColumn<QSize>("frame");
    // The form's width is kept and the height grows by the bars: 624 + 71 = 695. The window may be
    // wider than 800 when the form asks for it.
    QTest::newRow("wider than 800, lower than 700") << QSize(982, 624) << QSize(1024, 768) << QSize(982, 695);
    QTest::newRow("smaller than 800 by 700") << QSize(600, 400) << QSize(1024, 768) << QSize(600, 471);
    // 697 + 71 = 768 meets the limit exactly, and an exact fit must not bring in a scroll bar.
    QTest::newRow("exactly the screen") << QSize(1024, 697) << QSize(1024, 768) << QSize(1024, 768);
    // The width is cut to 1024, and the horizontal scroll bar this calls for takes height: 600 +
    // 71 + 14 = 685.
    QTest::newRow("too wide: a bar below") << QSize(1100, 600) << QSize(1024, 768) << QSize(1024, 685);
    // 800 + 71 = 871 exceeds 768, so the height is cut and the vertical scroll bar is added to the
    // width: 900 + 14 = 914.
    QTest::newRow("too high: a bar beside") << QSize(900, 800) << QSize(1024, 768) << QSize(914, 768);
    // The form's width fits by itself, but 700 + 71 = 771 is too high. The bar this needs makes
    // the width 1015 + 14 = 1029, so that is cut to 1024 as well. A calculation that looked at
    // each axis just once, width first, would get this wrong.
    QTest::newRow("bar beside makes it too wide") << QSize(1015, 700) << QSize(1024, 768) << QSize(1024, 768);
    QTest::newRow("both too large") << QSize(982, 624) << QSize(800, 600) << QSize(800, 600);
}

void ViewTest::frameFitsTheForm() {
    QFETCH(QSize, form);
    QFETCH(QSize, limit);
    QFETCH(QSize, frame);
    // The arguments are the space taken by the bars, the form, the largest size allowed and the
    // thickness of a scroll bar.
    QCOMPARE(FitFrame(QSize(0, 71), form, limit, 14), frame);
}

void ViewTest::frameHoldsTheFormCentred() {
    // The real window on this screen (1024 by 768 in this test): just large
    // enough for the form, centred at its own size.
    FrameHarness h;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen->geometry().size();
    const QSize available = screen->availableGeometry().size();
    // The position is reckoned from the whole screen, while the size is checked against the
    // available area, which leaves out panels and task bars. The two sizes can differ on a
    // desktop.
    QCOMPARE(h.frame->pos(), QPoint(CentredOrigin(screenSize.width(), h.frame->width()),
                                    CentredOrigin(screenSize.height(), h.frame->height())));
    QCOMPARE(h.frame->minimumSize(), h.frame->maximumSize());
    QVERIFY(h.frame->width() <= available.width() && h.frame->height() <= available.height());
    h.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.frame.get()));
    CKestrineView& view = h.view();
    const QSize form = view.form()->size();
    // A frame that has reached the available size on either axis may need scroll bars, so the
    // exact fit is demanded only when both axes have room to spare.
    if (h.frame->width() < available.width() && h.frame->height() < available.height()) {
        QCOMPARE(view.viewport()->size(), form);
        QVERIFY(!view.horizontalScrollBar()->isVisible());
        QVERIFY(!view.verticalScrollBar()->isVisible());
    }
    // The status bar's indicators are not cut off at the window's edge.
    auto* scroll = h.frame->statusBar()->findChild<QLabel*>(QStringLiteral("indicatorSCRL"));
    // Maps the label's right edge into the frame's coordinates, so offsets from the status bar and
    // its layout are included.
    QVERIFY(scroll->mapTo(h.frame.get(), QPoint(scroll->width(), 0)).x() <= h.frame->width());
}

void ViewTest::dialogUnits() {
    // Quarters across and eighths down, halves rounding up.
    const DialogUnits units(6, 13);
    // With base units of 6 by 13: x = 6 * 6 / 4 = 9, y = 17 * 13 / 8 = 27.625, so 28, width = 279
    // * 6 / 4 = 418.5, so 419, and height = 169 * 13 / 8 = 274.625, so 275. The size is converted
    // by itself: taking the difference of the converted edges would give 302 - 28 = 274 for the
    // height.
    QCOMPARE(units.Rect(6, 17, 279, 169), QRect(9, 28, 419, 275));
    QCOMPARE(units.Size(561, 384), QSize(842, 624));
    // A base width of 7 gives 561 * 7 / 4 = 981.75, so 982. That is the 982 by 624 form used in
    // frameFitsTheForm_data.
    QCOMPARE(DialogUnits(7, 13).Size(561, 384), QSize(982, 624));
    // The fewest units that cover a width, for every base width and pixel count.
    for (int base = 4; base <= 12; ++base) {
        const DialogUnits u(base, 13);
        for (int pixels = 1; pixels <= 600; ++pixels) {
            const int dlu = u.CoveringX(pixels);
            // The result must cover the width, and one unit less must not. With base 6 and 10
            // pixels, 7 units give 10.5, rounded to 11, while 6 units give 9, so the answer is 7.
            QVERIFY2(u.ToPixelsX(dlu) >= pixels && u.ToPixelsX(dlu - 1) < pixels,
                     qPrintable(QStringLiteral("base %1, %2 px").arg(base).arg(pixels)));
        }
    }

    // The form is laid out in the units of its own font, the dialog font.
    FrameHarness h;
    CKestrineView& view = h.view();
    const QFont formFont = view.sentList()->font();
    QCOMPARE(formFont.pointSize(), kDialogFontPoints);
    QCOMPARE(formFont.family(), QGuiApplication::font().family());
    // The expected size is worked out from the font actually in use, so the check holds whichever
    // family the platform supplies.
    QCOMPARE(view.form()->size(), DialogUnits::ForFont(formFont).Size(561, 384));
}

void ViewTest::tablesShowTheirRowsAndColumns() {
    FrameHarness h;
    h.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.frame.get()));
    // Lets pending layout and resize events run first, since the row positions and scroll ranges
    // below depend on the final geometry.
    QCoreApplication::processEvents();
    CKestrineView& view = h.view();
    // Both statistics tables show their seven rows and every column whole.
    for (CSortableListCtrl* table : {view.totalsList(), view.directionList()}) {
        const QString name = table->objectName();
        // The bottom edge of the seventh row has to lie inside the viewport. A scroll maximum of 0
        // then confirms that nothing is left to scroll to in either direction.
        QVERIFY2(table->rowViewportPosition(6) + table->rowHeight(6) <= table->viewport()->height(), qPrintable(name));
        QCOMPARE(table->verticalScrollBar()->maximum(), 0);
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    }
    // Rows with a loss icon leave it room.
    for (CSortableListCtrl* table : {view.sentList(), view.receivedList()}) {
        table->InsertRow(0, "alice@192.0.2.1 (F1E45EB7)");
        // The loss icons are 16 pixels high, so a row of at least 17 shows one without cutting it.
        QVERIFY(table->rowHeight(0) >= 17);
    }
    // Rows of text alone are as compact as the font allows.
    const int lineSpacing = view.totalsList()->fontMetrics().lineSpacing();
    QVERIFY(view.totalsList()->rowHeight(0) >= lineSpacing);
    // The lower bound keeps the text from being clipped. The upper bound allows four pixels of
    // padding, so that a roomier default row height is noticed.
    QVERIFY(view.totalsList()->rowHeight(0) <= lineSpacing + 4);
}

void ViewTest::lossDiscsAsTheTablesShowThem() {
    FrameHarness h;
    CSortableListCtrl* table = h.view().sentList();
    table->InsertRow(0, "alice@192.0.2.1 (F1E45EB7)");
    // By loss level: none known, low, medium, high.
    const QList<QColor> fills{QColor(128, 128, 128), QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
    QCOMPARE(table->iconSize(), QSize(16, 16));
    for (int level = 0; level < fills.size(); ++level) {
        // The image index is the loss level itself, so the order of the fills above is the order
        // the table's images must have.
        table->SetCellImage(0, 0, level);
        const QIcon icon = table->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        // The picture is taken from the model's decoration at the table's own icon size, as a view
        // would ask for it. ARGB32 is not premultiplied, so colour and alpha can be compared as
        // they are.
        const QImage disc = icon.pixmap(table->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(disc.size(), QSize(16, 16));
        QCOMPARE(disc.pixelColor(8, 8), fills[level]);
        // A black rim on a transparent ground: across the middle row the
        // corner side is clear, and the darkest pixel is black and opaque.
        QCOMPARE(disc.pixelColor(0, 0).alpha(), 0);
        // The search starts from the fill, and a pixel replaces it only if it is fully opaque and
        // darker, so blended edge pixels do not count. The fills have values of 128 or 255, which
        // means that a disc without a rim would stay above the limit of 64 and fail.
        QColor darkest = fills[level];
        for (int x = 0; x < 16; ++x)
            if (disc.pixelColor(x, 8).alpha() == 255 && disc.pixelColor(x, 8).value() < darkest.value())
                darkest = disc.pixelColor(x, 8);
        QVERIFY2(darkest.value() < 64, qPrintable(darkest.name()));
    }
}

void ViewTest::shiftF1AsksWhatsThis() {
    FrameHarness h;
    h.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.frame.get()));
    h.run(ID_VIEW_PACKET_DUMP);
    auto* pane = h.frame->statusBar()->findChild<QLabel*>(QStringLiteral("messagePane"));
    const QString idle = QStringLiteral("For Help, press F1");
    const QString asking = QStringLiteral("Select an object on which to get Help");

    // From either window; Escape leaves the mode.
    for (QWidget* window : {static_cast<QWidget*>(h.frame.get()), static_cast<QWidget*>(h.view().dumpDialog())}) {
        // The key goes to each window in turn, but the prompt is expected in the main frame's
        // status bar both times. The dump window therefore has to pass the request on to the same
        // help mode.
        QTest::keyClick(window, Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY2(QWhatsThis::inWhatsThisMode(), qPrintable(window->objectName()));
        QCOMPARE(pane->text(), asking);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!QWhatsThis::inWhatsThisMode());
        QCOMPARE(pane->text(), idle);
    }

    // A click on a table's rows shows its help and ends the mode.
    QTest::keyClick(h.frame.get(), Qt::Key_F1, Qt::ShiftModifier);
    CSortableListCtrl* table = h.view().receivedList();
    // The row gives the click an item to land on. visualRect() answers in viewport coordinates,
    // which is why the click is sent to the viewport and not to the table.
    table->InsertRow(0, "alice@192.0.2.1 (F1E45EB7)");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    QVERIFY(!QWhatsThis::inWhatsThisMode());
    QCOMPARE(pane->text(), idle);
    QWidget* help = QApplication::activePopupWidget();
    QVERIFY(help && help->isVisible());
    // The help is a popup and would otherwise stay open when the test ends.
    help->close();
}

void ViewTest::tablesAndButtonsExplainThemselves() {
    FrameHarness h;
    CKestrineView& view = h.view();
    // Each with the spot a click lands on: a table's rows are its viewport.
    QList<std::pair<QWidget*, QWidget*>> widgets;
    // The viewport is a child widget that receives the mouse events over the rows, so it is the
    // one that must answer for the table's help.
    for (CSortableListCtrl* table :
         {view.sentList(), view.receivedList(), view.sdesList(), view.totalsList(), view.directionList()})
        widgets.append(std::pair<QWidget*, QWidget*>(table, table->viewport()));
    for (QAction* action : h.frame->toolBar()->actions()) {
        QWidget* button = h.frame->toolBar()->widgetForAction(action);
        widgets.append(std::pair(button, button));
    }
    // Five tables and five toolbar buttons. A new button changes this count and needs a help text
    // of its own.
    QCOMPARE(widgets.size(), 10);
    QSet<QString> texts;
    for (const auto& [widget, spot] : widgets) {
        const QString name = widget->accessibleName();
        QVERIFY2(!widget->whatsThis().isEmpty(), qPrintable(name));
        // The help mode asks the spot under the pointer whether it has help.
        QHelpEvent query(QEvent::QueryWhatsThis, QPoint(4, 4), spot->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(spot, &query);
        QVERIFY2(query.isAccepted(), qPrintable(name));
        texts << widget->whatsThis();
    }
    // The set drops duplicates, so equal sizes mean that no two widgets share a help text.
    QCOMPARE(texts.size(), widgets.size());
    QVERIFY(view.sentList()->whatsThis().startsWith(QStringLiteral(
        "Reception reports carried by RTCP packets this host sent: one row per media sender and the receiver "
        "that reports on it.")));
}

// Each row gives the commands to run, the requests the device refuses, and the state and messages
// expected at the end. A refused request must leave the state as it was: a refused Pause stays
// Running, and a refused Stop stays Running or Paused, depending on where it began.
void ViewTest::commands_data() {
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QList<uint32_t>>("refused");
    QTest::addColumn<MonitorState>("state");
    QTest::addColumn<QStringList>("messages");

    const QList<uint32_t> none;
    const QString startError = QStringLiteral("Starting the monitor function error!");
    const QString pauseError = QStringLiteral("Pausing the monitor function error!");
    const QString stopError = QStringLiteral("Stopping the monitor function error!");
    const int start = ID_FILE_START, pause = ID_FILE_PAUSE, stop = ID_FILE_STOP;

    QTest::newRow("start") << QList<int>{start} << none << Running << QStringList();
    QTest::newRow("start pause") << QList<int>{start, pause} << none << Paused << QStringList();
    QTest::newRow("start pause start") << QList<int>{start, pause, start} << none << Running << QStringList();
    QTest::newRow("start stop") << QList<int>{start, stop} << none << Stopped << QStringList();
    QTest::newRow("start pause stop") << QList<int>{start, pause, stop} << none << Stopped << QStringList();
    QTest::newRow("start refused") << QList<int>{start} << QList<uint32_t>{IOCTL_CAPTURE_START} << Stopped
                                   << QStringList{startError};
    QTest::newRow("pause refused") << QList<int>{start, pause} << QList<uint32_t>{IOCTL_CAPTURE_PAUSE} << Running
                                   << QStringList{pauseError};
    QTest::newRow("stop refused running")
        << QList<int>{start, stop} << QList<uint32_t>{IOCTL_CAPTURE_STOP} << Running << QStringList{stopError};
    QTest::newRow("stop refused paused") << QList<int>{start, pause, stop} << QList<uint32_t>{IOCTL_CAPTURE_STOP}
                                         << Paused << QStringList{stopError};
}

void ViewTest::commands() {
    QFETCH(QList<int>, commands);
    QFETCH(QList<uint32_t>, refused);
    QFETCH(MonitorState, state);
    QFETCH(QStringList, messages);

    FrameHarness h;
    QVERIFY(h.messages.isEmpty());
    // The refusals are in place before the first command and stay for the whole row. They are
    // matched by request code, so in "pause refused" the Start before it still succeeds.
    h.device->refused.insert(refused.begin(), refused.end());
    std::vector<uint32_t> expectedRequests;
    for (int command : commands) {
        h.run(command);
        // A request is expected for each command, refused or not, because the fake device is asked
        // before it can refuse. Any command other than Start or Pause counts as Stop here.
        expectedRequests.push_back(command == ID_FILE_START   ? IOCTL_CAPTURE_START
                                   : command == ID_FILE_PAUSE ? IOCTL_CAPTURE_PAUSE
                                                              : IOCTL_CAPTURE_STOP);
    }
    // The whole sequence is compared, so an extra request, such as a Stop sent ahead of a Start,
    // would fail too.
    QCOMPARE(h.device->codes(), expectedRequests);
    QCOMPARE(h.messages, messages);
    CheckCommandsFollow(h, state);
}

void ViewTest::startClearsCapturedDataButNotStatistics() {
    // The run without a device shows that Start clears the tables even when it cannot go on to
    // capture.
    for (bool withDevice : {true, false}) {
        FrameHarness h(withDevice);
        CKestrineView& view = h.view();
        RecordBuffer buffer{};
        const std::vector<uint8_t> payload = test::RrWithSdes();
        // The packet goes through the record format and back, so the core gets what the decoder
        // yields rather than a record filled in by hand. Only the first n bytes of the buffer
        // belong to the record.
        const size_t n = EncodeCapturedPacket(1, uint32_t(payload.size()), 0, payload, buffer);
        CapturedPacket record;
        QVERIFY(DecodeCapturedPacket(std::span(buffer.data(), n), record));
        view.core().HandleRecord(record);
        view.tables().Update();
        // Both tables must have rows at this point, or the check for 0 rows after Start would
        // prove nothing.
        QVERIFY(view.sentList()->CountRows(ROW_ALL) > 0);
        QVERIFY(view.sdesList()->CountRows(ROW_ALL) > 0);
        const QStringList statistics = StatisticsTexts(view);
        const std::string dump = view.core().dumpText().Text();

        h.run(ID_FILE_START);
        QCOMPARE(LiveRows(view), 0);
        QCOMPARE(StatisticsTexts(view), statistics);
        // The dump text outlives Start along with the statistics. Only the live report and SDES
        // rows go.
        QCOMPARE(view.core().dumpText().Text(), dump);
    }
}

void ViewTest::exitClosesWithoutStopRequest() {
    FrameHarness h;
    h.frame->show();
    h.run(ID_FILE_START);
    // Puts in a row by hand, so that the count of 0 after Exit shows real clearing.
    h.view().sdesList()->InsertRow(0, "ABC");
    h.run(ID_APP_EXIT);
    // Start is the sole request recorded. Exit closes the device and stops the timer without
    // sending a Stop first.
    QCOMPARE(h.device->codes(), std::vector<uint32_t>{IOCTL_CAPTURE_START});
    QVERIFY(h.deviceClosed());
    QVERIFY(!h.view().IsTimerArmed());
    QCOMPARE(LiveRows(h.view()), 0);
    QVERIFY(!h.frame->isVisible());
}

void ViewTest::initialUpdateRunsOnce() {
    FrameHarness h;
    MyPacketDumpDialog* dialog = h.view().dumpDialog();
    // The dialog taken above shows that the first update has already run. Calling it again must
    // neither replace the dialog nor add to the tables: the totals keep 7 rows, not 14.
    h.view().OnInitialUpdate();
    QCOMPARE(h.view().dumpDialog(), dialog);
    QCOMPARE(h.view().sentList()->ColumnCount(), 5);
    QCOMPARE(h.view().totalsList()->CountRows(ROW_ALL), 7);
    QCOMPARE(h.view().totalsList()->ColumnCount(), 3);
}

void ViewTest::pollTickReadsAndDumps() {
    FrameHarness h;
    h.run(ID_FILE_START);
    h.device->Queue(0, test::EmptyRr());
    h.device->Queue(1, test::EmptyRr());
    h.view().OnTimer();
    // Two records, then the empty queue.
    QCOMPARE(h.device->Count(IOCTL_CAPTURE_READ), 3);
    QVERIFY(h.messages.isEmpty());
    // Row 1 is RTCP, and its first value counts both packets although they were queued with
    // different first arguments.
    QCOMPARE(QString::fromStdString(h.view().totalsList()->GetCellText(1, 1)), QStringLiteral("2"));
    // The hidden dump window catches up when it is shown.
    h.run(ID_VIEW_PACKET_DUMP);
    // Each packet is shown as hex bytes, a tab and the same bytes as characters, with a dot for
    // what cannot be printed: 80 C9 00 01 12 become five dots, and 34 56 78 become 4Vx. An empty
    // line parts the packets.
    QVERIFY(h.view().dumpDialog()->view()->Text().startsWith(
        QStringLiteral("80 C9 00 01 12 34 56 78 \t.....4Vx\n\n80 C9")));
}

void ViewTest::ioErrorIsShownOnceAndTicksDuringItAreDropped() {
    FrameHarness h;
    h.run(ID_FILE_START);
    h.device->refused.insert(IOCTL_CAPTURE_READ);
    // The box is modal, but its loop still delivers timer ticks.
    h.onMessage = [&h] { h.view().OnTimer(); };
    h.view().OnTimer();
    QCOMPARE(h.messages, QStringList{QStringLiteral("IO Error!")});
    QCOMPARE(h.device->Count(IOCTL_CAPTURE_READ), 1);
    // A failed read does not stop the monitor: the state stays Running and the timer stays armed,
    // so polling can recover by itself.
    CheckCommandsFollow(h, Running);

    // The next tick polls again.
    h.onMessage = nullptr;
    h.device->refused.erase(IOCTL_CAPTURE_READ);
    // The queue is empty, so this tick adds a single read and brings the count to 2. It also shows
    // that the block on ticks is lifted once the message has closed.
    h.view().OnTimer();
    QCOMPARE(h.device->Count(IOCTL_CAPTURE_READ), 2);
}

void ViewTest::droppedPaneShowsWhatTheServiceDropped() {
    FrameHarness h;
    auto* pane = h.frame->statusBar()->findChild<QLabel*>(QStringLiteral("droppedPane"));
    QVERIFY(pane);
    // isHidden() tells the pane's own setting. isVisible() would also depend on the frame being
    // shown, which this test does not do.
    QVERIFY(pane->isHidden());
    h.device->stats = CaptureStats{120, 100, 20, 3};
    h.run(ID_FILE_START);
    h.view().OnTimer();
    QVERIFY(!pane->isHidden());
    // The pane adds the last two counts: 20 + 3 = 23. Raising the dropped count alone to 1000000
    // gives 1000003, written without digit grouping.
    QCOMPARE(pane->text(), QStringLiteral("Dropped: 23"));
    h.device->stats->dropped = 1000000;
    h.view().OnTimer();
    QCOMPARE(pane->text(), QStringLiteral("Dropped: 1000003"));
    QCOMPARE(h.device->Count(IOCTL_CAPTURE_STATS), 2);  // once a cycle

    // A Start counts afresh; a failed request leaves the pane as it was.
    h.device->stats = CaptureStats{10, 10, 0, 0};
    // Stop leaves the last figure on display, so it can still be read afterwards. The next Start
    // is what hides the pane.
    h.run(ID_FILE_STOP);
    QVERIFY(!pane->isHidden());
    h.run(ID_FILE_START);
    QVERIFY(pane->isHidden());
    h.device->refused.insert(IOCTL_CAPTURE_STATS);
    h.view().OnTimer();
    QVERIFY(pane->isHidden());
    // A refused request for the counts is passed over in silence, unlike a refused read, which
    // brings up "IO Error!".
    QVERIFY(h.messages.isEmpty());

    // A device without counts is not asked, and nothing shows.
    FrameHarness plain;
    plain.run(ID_FILE_START);
    plain.view().OnTimer();
    QCOMPARE(plain.device->Count(IOCTL_CAPTURE_STATS), 0);
    QVERIFY(plain.frame->statusBar()->findChild<QLabel*>(QStringLiteral("droppedPane"))->isHidden());
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ViewTest)
#include "view_test.moc"
