// SPDX-License-Identifier: Apache-2.0
// The dump view: its lines laid out from the blocks' line counts, text
// selected with the mouse and keys and copied as it reads, the selection held
// on its blocks while blocks come and go, keys that scroll, and a busy cycle
// that reads only the blocks in view.

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QtTest>

#include "dump/dump_text.h"
#include "dump/ui/dump_lines.h"
#include "dump/ui/dump_view.h"
#include "dump/ui/packet_dump_dialog.h"
#include "monitor/monitor_core.h"
#include "tests/app/frame_harness.h"
#include "ui_shared/command_ids.h"

using namespace kestrine;
using kestrine::test::FrameHarness;

namespace {

// The dump's text as the view reads it: LF line ends.
QString Shown(const DumpText& dump) {
    return QString::fromStdString(dump.Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Where character `column` of line `line` (from the top) is in `text`.
qsizetype Offset(const QString& text, size_t line, size_t column) {
    qsizetype at = 0;
    for (size_t i = 0; i < line; ++i) at = text.indexOf(QLatin1Char('\n'), at) + 1;
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), at);
    return std::min(at + qsizetype(column), lineEnd < 0 ? text.size() : lineEnd);
}

// A packet of `size` bytes that starts with `tag`, so that each block differs.
void AddPacket(DumpText& dump, int tag, size_t size = 20) {
    std::vector<uint8_t> bytes(size, 0x41);
    for (size_t i = 0; i < std::min<size_t>(size, 2); ++i) bytes[i] = uint8_t(tag >> (8 * i));
    dump.AddPacket(bytes);
}

// A view of its own, shown, with room for a few lines.
struct ShownView {
    DumpView view;
    ShownView(const DumpText& dump, QSize size = QSize(500, 200)) {
        view.resize(size);
        view.show();
        view.Follow(&dump);
    }
    // The middle of the boundary before character `column` of line `row` in view.
    QPoint At(int row, double column) const {
        const double advance = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0'));
        const int height = QFontMetrics(view.font()).lineSpacing();
        return QPoint(DumpView::kMargin + int(std::lround(column * advance)), row * height + height / 2);
    }
    QWidget* area() { return view.viewport(); }
};

void DragTo(QWidget* widget, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

}  // namespace

class DumpViewTest : public QObject {
    Q_OBJECT
private slots:
    void textBetweenAnyTwoPlacesIsThatSliceOfTheDump();
    void screenColumnsFollowTabStops();
    void selectsWithTheMouseAndCopiesAsItReads();
    void selectionStaysOnItsBlocksUntilTheyAreDropped();
    void selectAllAndTheMenusCopyGiveTheWholeText();
    void keysAndWheelScroll();
    void readByAScreenReaderALineAtATime();
    void aBusyCycleReadsOnlyTheBlocksInView();
    void aBlocksTooltipSaysWhenWhichWayAndWhere();
};

// Blocks of every shape (no bytes, a full line alone, lines and a bit), some
// of them already dropped: every line is where the text has it, and the text
// between any two places is that slice of the dump's text.
void DumpViewTest::textBetweenAnyTwoPlacesIsThatSliceOfTheDump() {
    DumpText dump(5);
    const size_t sizes[] = {3, 0, 16, 40, 17, 1, 33};
    for (size_t i = 0; i < std::size(sizes); ++i) AddPacket(dump, int(i + 1), sizes[i]);
    DumpLines lines;
    lines.Follow(&dump);
    const QString text = Shown(dump);
    const QStringList expected = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.LineCount(), size_t(expected.size() - 1));  // the text ends with a line break

    const std::vector<std::string_view> all = lines.Lines(0, lines.LineCount() + 5);
    QCOMPARE(all.size(), lines.LineCount());
    for (size_t i = 0; i < all.size(); ++i) QCOMPARE(QString::fromLatin1(all[i]), expected[qsizetype(i)]);

    QCOMPARE(lines.CharacterCount(), size_t(text.size()));
    for (size_t offset = 0; offset <= lines.CharacterCount(); ++offset)
        QCOMPARE(lines.OffsetOf(lines.PlaceOfOffset(offset)), offset);

    for (size_t from = 0; from <= lines.LineCount(); ++from) {
        QCOMPARE(lines.LineOf(lines.PlaceOfLine(from)), std::optional<size_t>(from));
        for (size_t to = from; to <= lines.LineCount(); ++to) {
            for (const auto& [fromColumn, toColumn] : {std::pair<size_t, size_t>{0, 0}, {2, 50}, {70, 1}}) {
                DumpPlace a = lines.PlaceOfLine(from);
                DumpPlace b = lines.PlaceOfLine(to);
                a.column = fromColumn;
                b.column = toColumn;
                const qsizetype start = std::min(Offset(text, from, fromColumn), Offset(text, to, toColumn));
                const qsizetype end = std::max(Offset(text, from, fromColumn), Offset(text, to, toColumn));
                const QString want = text.mid(start, end - start);
                QCOMPARE(QString::fromStdString(lines.Text(a, b)), want);
                QCOMPARE(QString::fromStdString(lines.Text(b, a)), want);
                QCOMPARE(lines.OffsetOf(a), size_t(Offset(text, from, fromColumn)));
            }
        }
    }
    QCOMPARE(QString::fromStdString(lines.Text(lines.PlaceOfLine(0), lines.End())), text);
}

void DumpViewTest::screenColumnsFollowTabStops() {
    // A last line: three bytes, the tab to column 16, their column characters.
    const std::string_view line = "41 42 43 \tABC";
    QCOMPARE(ExpandTabs(line), std::string("41 42 43        ABC"));
    QCOMPARE(ScreenColumn(line, 9), size_t(9));
    QCOMPARE(ScreenColumn(line, 10), size_t(16));
    struct Case {
        double screen;
        size_t column;
    };
    for (const Case c :
         {Case{-3, 0}, {0.4, 0}, {0.6, 1}, {9.2, 9}, {12.4, 9}, {12.6, 10}, {16.3, 10}, {16.6, 11}, {40, 13}})
        QCOMPARE(ColumnAtScreen(line, c.screen), c.column);
}

void DumpViewTest::selectsWithTheMouseAndCopiesAsItReads() {
    DumpText dump;
    for (int tag = 1; tag <= 6; ++tag) AddPacket(dump, tag);
    ShownView shown(dump);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
    const QString text = Shown(dump);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // A press and a Shift+click: from the third character of line 1 to the
    // first 'A' of line 4 (the tab takes screen columns 12 to 15), across a
    // block's end and the tab of a last line.
    QTest::mouseClick(shown.area(), Qt::LeftButton, {}, shown.At(1, 3));
    QVERIFY(!shown.view.HasSelection());
    QTest::mouseClick(shown.area(), Qt::LeftButton, Qt::ShiftModifier, shown.At(4, 17));
    const QString selected = text.mid(Offset(text, 1, 3), Offset(text, 4, 14) - Offset(text, 1, 3));
    QCOMPARE(shown.view.SelectedText(), selected);
    QVERIFY(selected.contains(QLatin1Char('\t')));
    QTest::keyClick(&shown.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), selected);

    // A drag upwards, ending left of the text.
    QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.At(1, 5));
    DragTo(shown.area(), shown.At(0, -2));
    QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.At(0, -2));
    QCOMPARE(shown.view.SelectedText(), text.left(Offset(text, 1, 5)));
    if (clipboard->supportsSelection()) QCOMPARE(clipboard->text(QClipboard::Selection), text.left(Offset(text, 1, 5)));

    // A double-click takes the word under the pointer, tabs and spaces apart.
    QTest::mouseDClick(shown.area(), Qt::LeftButton, {}, shown.At(0, 6.2));
    QCOMPARE(shown.view.SelectedText(), QStringLiteral("41"));
    QTest::mouseDClick(shown.area(), Qt::LeftButton, {}, shown.At(1, 16.2));
    QCOMPARE(shown.view.SelectedText(), QStringLiteral("AAAA"));
}

// Each block's tooltip: its record's capture time, direction and peer.
void DumpViewTest::aBlocksTooltipSaysWhenWhichWayAndWhere() {
    DumpText dump(3);
    const std::vector<uint8_t> bytes(20, 0x41);
    dump.AddPacket(bytes, DumpBlockInfo{1'700'000'000'000'001, false, 7});  // 3 lines, the oldest
    dump.AddPacket(bytes, DumpBlockInfo{1'700'000'001'500'000, true, 9});   // 3 lines, the newest
    ShownView shown(dump);
    shown.view.SetPeerOf([](uint32_t flow) { return flow == 7 ? QStringLiteral("[2001:db8::2]:7001") : QString(); });
    QCOMPARE(shown.view.TipAt(shown.At(0, 1)), QStringLiteral("Captured 2023-11-14 22:13:21.500000 UTC, sent"));
    QCOMPARE(shown.view.TipAt(shown.At(4, 1)),
             QStringLiteral("Captured 2023-11-14 22:13:20.000001 UTC, received from [2001:db8::2]:7001"));
    QCOMPARE(shown.view.TipAt(shown.At(40, 1)), QString());  // below the text
    QCOMPARE(DumpBlockTip(DumpBlockInfo{0, true, 0}, QStringLiteral("192.0.2.9:5005")), QStringLiteral("sent to 192.0.2.9:5005"));
}

// A selection is held by block: blocks added above leave it on its text; once
// its older end's block is dropped it runs to the end of the text, and once
// both ends' blocks are, it is gone.
void DumpViewTest::selectionStaysOnItsBlocksUntilTheyAreDropped() {
    DumpText dump(6);
    for (int tag = 1; tag <= 4; ++tag) AddPacket(dump, tag);
    ShownView shown(dump);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
    // From the second line of block 3 (tag 3) to the first of block 1 (tag 1).
    QTest::mouseClick(shown.area(), Qt::LeftButton, {}, shown.At(4, 0));
    QTest::mouseClick(shown.area(), Qt::LeftButton, Qt::ShiftModifier, shown.At(9, 6));
    const QString selected = shown.view.SelectedText();
    QVERIFY(selected.startsWith(QStringLiteral("41 41 41 41 \tAAAA\n\n02 00")));

    for (int tag = 5; tag <= 6; ++tag) AddPacket(dump, tag);
    shown.view.Refresh();
    QCOMPARE(shown.view.SelectedText(), selected);

    AddPacket(dump, 7);  // drops block 1
    shown.view.Refresh();
    const QString text = Shown(dump);
    const qsizetype start = text.indexOf(selected.left(22));
    QCOMPARE(shown.view.SelectedText(), text.mid(start));
    QVERIFY(start > 0);

    for (int tag = 8; tag <= 9; ++tag) AddPacket(dump, tag);  // drops blocks 2 and 3
    shown.view.Refresh();
    QVERIFY(!shown.view.HasSelection());
    QCOMPARE(shown.view.SelectedText(), QString());
    QTest::keyClick(&shown.view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(shown.view.SelectedText(), Shown(dump));
}

void DumpViewTest::selectAllAndTheMenusCopyGiveTheWholeText() {
    DumpText dump(4);
    for (int tag = 1; tag <= 7; ++tag) AddPacket(dump, tag, size_t(tag * 9));
    ShownView shown(dump);
    auto* copy = shown.view.findChild<QAction*>(QStringLiteral("copy"));
    auto* selectAll = shown.view.findChild<QAction*>(QStringLiteral("selectAll"));
    QVERIFY(copy && selectAll);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    copy->trigger();  // nothing selected: the clipboard keeps what it had
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    selectAll->trigger();
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), Shown(dump));
    QCOMPARE(shown.view.Text(), Shown(dump));
}

void DumpViewTest::keysAndWheelScroll() {
    DumpText dump;
    for (int tag = 0; tag < 100; ++tag) AddPacket(dump, tag);
    ShownView shown(dump);
    QScrollBar* bar = shown.view.verticalScrollBar();
    const int page = bar->pageStep();
    QVERIFY(page > 1 && bar->maximum() > 3 * page);
    struct Case {
        Qt::Key key;
        int value;
    };
    for (const Case c : {Case{Qt::Key_End, bar->maximum()},
                         {Qt::Key_Home, 0},
                         {Qt::Key_PageDown, page},
                         {Qt::Key_Down, page + 1},
                         {Qt::Key_Up, page},
                         {Qt::Key_PageUp, 0},
                         {Qt::Key_Up, 0}}) {
        QTest::keyClick(&shown.view, c.key);
        QCOMPARE(bar->value(), c.value);
    }
    QCOMPARE(shown.view.VisibleLines().value(0), Shown(dump).section(QLatin1Char('\n'), 0, 0));

    // A notch of the wheel down, then back up.
    for (const int notch : {-120, 120}) {
        const QPoint at(10, 10);
        QWheelEvent wheel(at, shown.area()->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(shown.area(), &wheel);
        QCOMPARE(bar->value(), notch < 0 ? QApplication::wheelScrollLines() : 0);
    }
}

// What a screen reader asks of it: the text by offsets, a line or a word
// around an offset, the selection both ways; a line costs only its block.
void DumpViewTest::readByAScreenReaderALineAtATime() {
    DumpText dump(8);
    for (int tag = 1; tag <= 12; ++tag) AddPacket(dump, tag, size_t(tag * 3));
    ShownView shown(dump);
    shown.view.setAccessibleName(QStringLiteral("Packet Dump"));
    QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&shown.view);
    QVERIFY(reader);
    QAccessibleTextInterface* text = reader->textInterface();
    QVERIFY(text);
    QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Packet Dump"));
    QVERIFY(reader->state().readOnly && reader->state().multiLine && reader->state().focusable);
    const QString whole = Shown(dump);
    QCOMPARE(text->characterCount(), int(whole.size()));
    QCOMPARE(text->text(5, 60), whole.mid(5, 55));

    const uint64_t formatted = dump.blocksFormatted();
    const int deep = int(whole.size()) - 10;  // in the oldest block
    int start = -1;
    int end = -1;
    const QString line = text->textAtOffset(deep, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(line, whole.mid(start, end - start));
    QVERIFY(line.endsWith(QLatin1Char('\n')) && start <= deep && deep < end);
    QVERIFY(dump.blocksFormatted() <= formatted + 1);
    const QString before = text->textBeforeOffset(deep, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(before, QStringLiteral("\n"));  // the empty line after the block above
    QCOMPARE(before, whole.mid(start, end - start));
    QCOMPARE(end, int(whole.lastIndexOf(QLatin1Char('\n'), deep - 1) + 1));
    const QString word = text->textAtOffset(6, QAccessible::WordBoundary, &start, &end);
    QCOMPARE(word.trimmed(), QStringLiteral("41"));
    QCOMPARE(start, 6);

    text->setSelection(0, 30, 3);
    QCOMPARE(shown.view.SelectedText(), whole.mid(3, 27));
    QTest::mouseClick(shown.area(), Qt::LeftButton, {}, shown.At(1, 2));
    QTest::mouseClick(shown.area(), Qt::LeftButton, Qt::ShiftModifier, shown.At(0, 4));
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(whole.mid(start, end - start), shown.view.SelectedText());
    QCOMPARE(start, 4);
}

// The window shown through the main window's command, one poll cycle of
// 20,000 packets: the view takes in the 10,000 blocks kept and formats only
// those it shows, then scrolled, only those that come into view.
void DumpViewTest::aBusyCycleReadsOnlyTheBlocksInView() {
    FrameHarness h;
    h.frame->show();
    h.run(cmd::ID_VIEW_PACKET_DUMP);
    DumpView* view = h.view().dumpDialog()->view();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    for (int i = 0; i < 20'000; ++i)
        h.device->Queue(0, {0x80, 0xC9, 0x00, 0x01, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)});
    h.view().OnTimer();
    const DumpText& dump = h.view().core().dumpText();
    QCOMPARE(dump.blocksAdded(), uint64_t(20'000));
    QCOMPARE(dump.BlockCount(), size_t(10'000));
    view->viewport()->repaint();

    // Each 8-byte packet's block is its line and an empty one.
    const QStringList visible = view->VisibleLines();
    const uint64_t inView = uint64_t(visible.size() + 1) / 2 + 1;
    QVERIFY(visible.size() > 4);
    QCOMPARE(visible.value(0), QStringLiteral("80 C9 00 01 00 00 4E 1F \t......N."));
    QVERIFY2(dump.blocksFormatted() <= inView, qPrintable(QString::number(dump.blocksFormatted())));
    QCOMPARE(view->LineCount(), size_t(20'000));

    view->verticalScrollBar()->setValue(9'000);
    view->viewport()->repaint();
    QVERIFY(dump.blocksFormatted() <= 2 * inView);
    QCOMPARE(view->VisibleLines().value(0), QString::fromStdString(dump.Block(4'500)).section(QLatin1Char('\r'), 0, 0));
}

QTEST_MAIN(DumpViewTest)
#include "dump_view_test.moc"
