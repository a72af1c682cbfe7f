// SPDX-License-Identifier: Apache-2.0
// The Stream Quality window in the main window: its View command, right
// below Packet Dump, shows and hides it and is checked exactly while it is
// shown; Escape and the close box hide it. While hidden, poll cycles leave
// its models alone; shown, it catches up, and its chart follows the selected
// stream cycle by cycle.

#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include "capture/captured_packet.h"
#include "monitor/monitor_core.h"
#include "quality/stream_quality.h"
#include "quality/ui/event_log_model.h"
#include "quality/ui/quality_chart.h"
#include "quality/ui/quality_table_model.h"
#include "quality/ui/stream_quality_window.h"
#include "tests/app/frame_harness.h"
#include "tests/quality/planted_records.h"
#include "ui_shared/command_ids.h"

using namespace kestrine;
using namespace kestrine::test::planted;
using kestrine::cmd::ID_VIEW_PACKET_DUMP;
using kestrine::cmd::ID_VIEW_STREAM_QUALITY;
using kestrine::test::FrameHarness;

namespace {

// The planted records captured from `fromUs` up to `toUs` after the first,
// as the service hands them out, with their capture times.
void QueuePlanted(test::ScriptedDevice& device, uint64_t fromUs, uint64_t toUs) {
    for (const Record& r : Records()) {
        if (r.timeUs < fromUs || r.timeUs >= toUs) continue;
        RecordBuffer buffer{};
        const size_t n =
            EncodeCapturedPacket(r.sent ? 1 : 0, uint32_t(r.bytes.size()), kFirstUs + r.timeUs, r.bytes, buffer);
        device.QueueBytes(test::Bytes(buffer.begin(), buffer.begin() + ptrdiff_t(n)));
    }
}

QMenu* ViewMenu(CMainFrame& frame) {
    for (QAction* item : frame.menuBar()->actions())
        if (item->menu() && item->text() == QStringLiteral("&View")) return item->menu();
    return nullptr;
}

int Points(const QualityChart& chart) {
    return int(chart.lossSeries()->count() + chart.jitterSeries()->count() + chart.rttSeries()->count());
}

}  // namespace

class QualityWindowTest : public QObject {
    Q_OBJECT
private slots:
    void commandShowsAndHides();
    void hiddenItTakesInNothingAndCatchesUpWhenShown();
};

void QualityWindowTest::commandShowsAndHides() {
    FrameHarness h;
    h.frame->show();
    StreamQualityWindow* window = h.view().qualityWindow();
    QAction* command = h.action(ID_VIEW_STREAM_QUALITY);
    QVERIFY(window);
    QVERIFY(command);
    QCOMPARE(command->text(), QStringLiteral("Stream Quality"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Stream Quality"));
    QVERIFY(!window->isModal());
    QCOMPARE(window->parentWidget(), h.frame.get());
    QMenu* view = ViewMenu(*h.frame);
    QVERIFY(view);
    const QList<QAction*> items = view->actions();
    const qsizetype dump = items.indexOf(h.action(ID_VIEW_PACKET_DUMP));
    QVERIFY(dump >= 0 && dump + 1 < items.size());
    QCOMPARE(items[dump + 1], command);
    QVERIFY(!window->isVisible());
    QVERIFY(!command->isChecked());

    for (int round = 0; round < 2; ++round) {
        command->trigger();
        QVERIFY(window->isVisible());
        QVERIFY(command->isChecked());
        command->trigger();
        QVERIFY(!window->isVisible());
        QVERIFY(!command->isChecked());
    }

    command->trigger();
    QTest::keyClick(window->table(), Qt::Key_Return);
    QVERIFY(window->isVisible());
    QTest::keyClick(window->table(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY(!command->isChecked());

    command->trigger();
    window->close();
    QVERIFY(!window->isVisible());
    QVERIFY(!command->isChecked());
    // Hidden, not gone; and the dump window has a mind of its own.
    command->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(h.view().qualityWindow(), window);
    QVERIFY(!h.action(ID_VIEW_PACKET_DUMP)->isChecked());
}

void QualityWindowTest::hiddenItTakesInNothingAndCatchesUpWhenShown() {
    FrameHarness h;
    h.frame->show();
    StreamQualityWindow* window = h.view().qualityWindow();
    QualityTableModel* table = window->tableModel();
    EventLogModel* events = window->eventModel();
    const StreamQuality& quality = h.view().core().quality();
    QSignalSpy tableInserts(table, &QAbstractItemModel::rowsInserted);
    QSignalSpy tableChanges(table, &QAbstractItemModel::dataChanged);
    QSignalSpy eventInserts(events, &QAbstractItemModel::rowsInserted);

    h.run(cmd::ID_FILE_START);
    QueuePlanted(*h.device, 0, 3'000'000);
    h.view().OnTimer();
    QCOMPARE(quality.streamCount(), 4u);  // with the FIR's other source, a stream of feedback alone
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(events->rowCount(), 0);
    QCOMPARE(tableInserts.count() + tableChanges.count() + eventInserts.count(), 0);

    h.run(ID_VIEW_STREAM_QUALITY);
    QCOMPARE(size_t(table->rowCount()), quality.streamCount());
    QCOMPARE(size_t(events->rowCount()), quality.events().size());

    // The chart follows the row the user picks, and its new reports.
    window->table()->setCurrentIndex(table->index(table->RowOf(kA1, kB1), 0));
    QualityChart& chart = *window->chart();
    QVERIFY(chart.following());
    QCOMPARE(Points(chart), 2);  // jitter and round trip of the first report
    QueuePlanted(*h.device, 3'000'000, 7'000'000);
    h.view().OnTimer();
    QCOMPARE(Points(chart), 8);
    QCOMPARE(size_t(table->rowCount()), quality.streamCount());
    QCOMPARE(table->RowOf(kA1, kB1), window->table()->currentIndex().row());

    // Hidden again: the BYEs wait until it shows.
    h.run(ID_VIEW_STREAM_QUALITY);
    const int eventRows = events->rowCount();
    eventInserts.clear();
    QueuePlanted(*h.device, 7'000'000, UINT64_MAX);
    h.view().OnTimer();
    QCOMPARE(eventInserts.count(), 0);
    h.run(ID_VIEW_STREAM_QUALITY);
    QCOMPARE(events->rowCount(), eventRows + 2);
    QCOMPARE(events->index(0, int(EventColumn::Event)).data().toString(), QStringLiteral("bye"));
}

QTEST_MAIN(QualityWindowTest)
#include "quality_window_test.moc"
