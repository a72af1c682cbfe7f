// SPDX-License-Identifier: Apache-2.0
// The packet dump window: shown and hidden by its command and checked exactly
// while shown, hidden by Escape and its close box, and its text following the
// dump a cycle at a time, reading only what is in view.

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QSet>
#include <QtTest>

#include "ui_shared/command_ids.h"
#include "dump/dump_formatter.h"
#include "dump/dump_text.h"
#include "tests/app/frame_harness.h"
#include "monitor/monitor_core.h"
#include "dump/ui/dump_view.h"
#include "dump/ui/packet_dump_dialog.h"

using namespace kestrine;
using kestrine::cmd::ID_VIEW_PACKET_DUMP;
using kestrine::test::FrameHarness;

namespace {

// The dump's text as the window shows it: one line break per CR LF.
QString Shown(const DumpText& dump) {
    return QString::fromStdString(dump.Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A packet of `size` bytes that starts with `tag`, so that each block differs.
void AddPacket(DumpText& dump, int tag, size_t size = 20) {
    std::vector<uint8_t> bytes(size, 0x41);
    bytes[0] = uint8_t(tag);
    bytes[1] = uint8_t(tag >> 8);
    dump.AddPacket(bytes);
}

// What the formatter makes of every byte value, line breaks and tabs aside.
QSet<QChar> CharactersOfEveryByte() {
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[size_t(i)] = uint8_t(i);
    std::string block;
    FormatDumpBlock(bytes, block);
    QSet<QChar> characters;
    for (const char c : block)
        if (c != '\t' && c != '\r' && c != '\n') characters.insert(QLatin1Char(c));
    return characters;
}

QSet<qreal> Advances(const QFont& font, const QSet<QChar>& characters) {
    const QFontMetricsF metrics(font);
    QSet<qreal> advances;
    for (const QChar c : characters) advances.insert(metrics.horizontalAdvance(c));
    return advances;
}

QString TopVisibleLine(const DumpView* view) { return view->VisibleLines().value(0); }

}  // namespace

class DumpDialogTest : public QObject {
    Q_OBJECT
private slots:
    void commandShowsAndHides();
    void escapeAndCloseBoxHideEnterDoesNot();
    void followsTheDump_data();
    void followsTheDump();
    void keepsTheReadersPlace();
    void textCanBeSelectedAndCopied();
    void showsWhatCameWhileItWasHidden();
    void fullLinesFitAcross();
    void everyDumpCharacterHasOneAdvance();
};

void DumpDialogTest::commandShowsAndHides() {
    FrameHarness h;
    h.frame->show();
    MyPacketDumpDialog* dialog = h.view().dumpDialog();
    QAction* command = h.action(ID_VIEW_PACKET_DUMP);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Packet Dump"));
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->parentWidget(), h.frame.get());
    QVERIFY(!dialog->isVisible());
    QVERIFY(!command->isChecked());
    QCOMPARE(g_dumpHidden, 1);

    for (int round = 0; round < 2; ++round) {
        command->trigger();
        QVERIFY(dialog->isVisible());
        QVERIFY(command->isChecked());
        QCOMPARE(g_dumpHidden, 0);
        command->trigger();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!command->isChecked());
        QCOMPARE(g_dumpHidden, 1);
    }
}

void DumpDialogTest::escapeAndCloseBoxHideEnterDoesNot() {
    FrameHarness h;
    h.frame->show();
    MyPacketDumpDialog* dialog = h.view().dumpDialog();
    QAction* command = h.action(ID_VIEW_PACKET_DUMP);

    command->trigger();
    QTest::keyClick(dialog->view(), Qt::Key_Return);
    QTest::keyClick(dialog->view(), Qt::Key_Enter);
    QVERIFY(dialog->isVisible());
    QVERIFY(command->isChecked());

    QTest::keyClick(dialog->view(), Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!command->isChecked());
    QCOMPARE(g_dumpHidden, 1);

    command->trigger();
    QVERIFY(dialog->isVisible());
    dialog->close();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!command->isChecked());
    QCOMPARE(g_dumpHidden, 1);

    // Hidden, not gone: the command shows it again.
    command->trigger();
    QVERIFY(dialog->isVisible());
    QCOMPARE(h.view().dumpDialog(), dialog);
}

void DumpDialogTest::followsTheDump_data() {
    // Packets added before each refresh, with a dump that keeps three blocks.
    QTest::addColumn<QList<int>>("batches");
    QTest::addColumn<bool>("shown");
    QTest::newRow("below the bound") << QList<int>{1, 1} << false;
    QTest::newRow("one at a time past the bound") << QList<int>{1, 1, 1, 1, 1} << false;
    QTest::newRow("filling and dropping at once") << QList<int>{2, 2} << false;
    QTest::newRow("more than are kept in one cycle") << QList<int>{1, 7, 0, 2} << true;
    QTest::newRow("nothing new") << QList<int>{0, 2, 0} << true;
}

void DumpDialogTest::followsTheDump() {
    QFETCH(QList<int>, batches);
    QFETCH(bool, shown);
    DumpText dump(3);
    AddPacket(dump, 999);  // before the window follows
    MyPacketDumpDialog dialog;
    if (shown) dialog.show();
    dialog.Follow(&dump);
    QCOMPARE(dialog.view()->Text(), Shown(dump));

    int tag = 0;
    for (int batch : batches) {
        for (int i = 0; i < batch; ++i, ++tag) AddPacket(dump, tag, size_t(8 + 7 * tag));
        dialog.Refresh();
        QCOMPARE(dialog.view()->Text(), Shown(dump));
    }
}

void DumpDialogTest::keepsTheReadersPlace() {
    DumpText dump(50);
    MyPacketDumpDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.Follow(&dump);
    for (int i = 0; i < 50; ++i) AddPacket(dump, i, 40);
    dialog.Refresh();
    DumpView* view = dialog.view();
    QScrollBar* bar = view->verticalScrollBar();

    // At the top, the newest packets come into view.
    QCOMPARE(bar->value(), 0);
    AddPacket(dump, 50, 40);
    dialog.Refresh();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(TopVisibleLine(view), Shown(dump).section(QLatin1Char('\n'), 0, 0));

    // Further down, the same lines stay in view while blocks come and go.
    bar->setValue(60);
    const QString reading = TopVisibleLine(view);
    for (int i = 0; i < 3; ++i) AddPacket(dump, 100 + i, 40);
    dialog.Refresh();
    QCOMPARE(TopVisibleLine(view), reading);
    QCOMPARE(view->Text(), Shown(dump));
}

void DumpDialogTest::textCanBeSelectedAndCopied() {
    DumpText dump;
    AddPacket(dump, 1);
    AddPacket(dump, 2);
    MyPacketDumpDialog dialog;
    dialog.show();
    dialog.Follow(&dump);

    QTest::keyClick(dialog.view(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(dialog.view(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), Shown(dump));
}

// Poll cycles run while the window is hidden; once shown, it holds the dump
// as it is then, and follows it again from there.
void DumpDialogTest::showsWhatCameWhileItWasHidden() {
    FrameHarness h;
    h.frame->show();
    CKestrineView& view = h.view();
    MyPacketDumpDialog* dialog = view.dumpDialog();
    QAction* command = h.action(ID_VIEW_PACKET_DUMP);
    command->trigger();
    command->trigger();
    QVERIFY(!dialog->isVisible());
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int i = 0; i < 4; ++i)
            h.device->Queue(uint8_t(i % 2), {0x80, 0xC9, 0x00, 0x01, 0, 0, uint8_t(cycle), uint8_t(i)});
        view.OnTimer();
    }
    command->trigger();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->view()->Text(), Shown(view.core().dumpText()));
    h.device->Queue(0, {0x80, 0xC9, 0x00, 0x01, 0, 0, 9, 9});
    view.OnTimer();
    QCOMPARE(dialog->view()->Text(), Shown(view.core().dumpText()));
    QCOMPARE(view.core().dumpText().BlockCount(), size_t(13));
}

void DumpDialogTest::fullLinesFitAcross() {
    // Full lines of the widest characters, more of them than the window shows.
    DumpText dump;
    for (int i = 0; i < 40; ++i) dump.AddPacket(std::vector<uint8_t>(48, 'W'));
    MyPacketDumpDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.Follow(&dump);
    DumpView* view = dialog.view();
    QCOMPARE(TopVisibleLine(view), QStringLiteral("57 ").repeated(16) + QStringLiteral("W").repeated(16));
    QCOMPARE(view->font().pointSize(), 8);
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    // The window stays within its view's margins of 7 dialog units either side.
    QVERIFY(view->geometry().right() < dialog.width());
}

// Measured, not taken from the font's fixed-pitch flag: fontconfig leaves
// that flag off for some fonts whose every glyph has the same advance.
void DumpDialogTest::everyDumpCharacterHasOneAdvance() {
    const QSet<QChar> characters = CharactersOfEveryByte();
    QVERIFY(characters.contains(QLatin1Char(' ')) && characters.contains(QLatin1Char('.')) &&
            characters.contains(QLatin1Char('F')) && characters.contains(QLatin1Char('~')));
    MyPacketDumpDialog dialog;
    const QFont font = dialog.view()->font();
    QCOMPARE(font.pointSize(), 8);
    const QSet<qreal> advances = Advances(font, characters);
    if (advances.size() == 1) return;
    // Only a machine with no such font at all may leave the dump uneven.
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families)
        QVERIFY2(
            Advances(QFont(family, 8), characters).size() > 1,
            qPrintable(QStringLiteral("%1 has one advance, the dump uses %2").arg(family, QFontInfo(font).family())));
    QSKIP("no font here gives every dump character one advance");
}

QTEST_MAIN(DumpDialogTest)
#include "dump_dialog_test.moc"
