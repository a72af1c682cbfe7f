// SPDX-License-Identifier: Apache-2.0
// The Stream Quality window of the monitor on a replayed capture: a private
// capture service replays a file at eight times its pace, the window is
// opened from the View menu and the monitor started; the window shows a row
// for each stream of the file, and its chart, on the stream with the most
// reports, gains points as that stream's reports arrive until it holds
// every known figure of the stream's history. A monitor core fed the file's
// records straight says what the window must hold.

#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include <cmath>

#include "app/main_frame.h"
#include "capture/captured_packet.h"
#include "dump/dump_text.h"
#include "extract/capture_file_reader.h"
#include "monitor/tables/headless_monitor.h"
#include "quality/stream_quality.h"
#include "quality/ui/quality_chart.h"
#include "quality/ui/quality_table_model.h"
#include "quality/ui/stream_quality_window.h"
#include "ui_shared/command_ids.h"

using namespace kestrine;

namespace {

bool FeedFile(const std::string& path, MonitorCore& core) {
    std::string error;
    std::unique_ptr<CaptureFileReader> reader = CaptureFileReader::Open(path, error);
    if (!reader) return false;
    ExtractedRecord record;
    while (reader->Next(record)) {
        RecordBuffer buffer{};
        const size_t n = EncodeCapturedPacket(record.direction, record.length, record.timeUs, record.payload, buffer);
        CapturedPacket packet;
        if (!DecodeCapturedPacket(std::span(buffer.data(), n), packet)) return false;
        core.HandleRecord(packet);
    }
    return reader->error().empty();
}

// The points a chart of the stream draws: its known figures.
int KnownFigures(const StreamQuality& quality, const QualityStream& stream) {
    std::vector<HistoryPoint> history;
    quality.History(stream, history);
    int known = 0;
    for (const HistoryPoint& p : history) {
        known += !std::isnan(p.intervalLossPercent) + !std::isnan(p.jitterMs) + !std::isnan(p.rttMs);
    }
    return known;
}

int Points(const QualityChart& chart) {
    return int(chart.lossSeries()->count() + chart.jitterSeries()->count() + chart.rttSeries()->count());
}

QAction* MenuItem(CMainFrame& frame, const QString& menu, const QString& item) {
    for (QAction* top : frame.menuBar()->actions()) {
        if (!top->menu() || top->text() != menu) continue;
        for (QAction* action : top->menu()->actions())
            if (action->text() == item) return action;
    }
    return nullptr;
}

}  // namespace

class QualityReplayTest : public QObject {
    Q_OBJECT
private slots:
    void windowShowsEveryStreamAndChartsOneLive();
};

void QualityReplayTest::windowShowsEveryStreamAndChartsOneLive() {
    HeadlessMonitor expected;
    QVERIFY(FeedFile(KESTRINE_SAMPLE_CAPTURE, expected.core));
    const StreamQuality& want = expected.core.quality();
    QVERIFY(want.streamCount() > 1);
    const QualityStream* busiest = nullptr;
    for (const QualityStream* s : want.StreamsInOrder())
        if (!busiest || s->reports > busiest->reports) busiest = s;
    QVERIFY(busiest->reports >= 3);

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString socket = runtime.filePath(QStringLiteral("norvel"));
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Eight times as fast as recorded: the reports come over several poll
    // cycles, as they would live, instead of all in the first.
    service.start(QStringLiteral(KESTRINE_NORVELD),
                  {QStringLiteral("-r"), QStringLiteral(KESTRINE_SAMPLE_CAPTURE), QStringLiteral("--speed"),
                   QStringLiteral("8"), QStringLiteral("--socket"), socket});
    QVERIFY(service.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);

    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QStringList messages;
    CKestrineView::Services services;
    services.showMessage = [&messages](QWidget*, const QString& text) { messages << text; };
    CMainFrame frame(services);
    frame.InitialUpdateFrame();
    frame.show();
    QVERIFY(frame.view()->HasDevice());

    QAction* item = MenuItem(frame, QStringLiteral("&View"), QStringLiteral("Stream Quality"));
    QVERIFY(item);
    item->trigger();
    StreamQualityWindow* window = frame.view()->qualityWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(item->isChecked());

    frame.action(cmd::ID_FILE_START)->trigger();
    QCOMPARE(frame.view()->state(), Running);
    QualityTableModel* table = window->tableModel();
    QTRY_VERIFY_WITH_TIMEOUT(table->RowOf(busiest->sender, busiest->receiver) >= 0, 30000);
    window->table()->setCurrentIndex(table->index(table->RowOf(busiest->sender, busiest->receiver), 0));
    const QualityChart& chart = *window->chart();
    QVERIFY(chart.following());
    const int first = Points(chart);

    const DumpText& got = frame.view()->core().dumpText();
    QTRY_VERIFY_WITH_TIMEOUT(got.blocksAdded() >= expected.core.dumpText().blocksAdded(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(size_t(table->rowCount()), want.streamCount(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Points(chart), KnownFigures(want, *busiest), 5000);
    QVERIFY2(Points(chart) > first, "the chart drew every report at once");
    QCOMPARE(window->table()->currentIndex().row(), table->RowOf(busiest->sender, busiest->receiver));

    frame.action(cmd::ID_FILE_STOP)->trigger();
    QVERIFY(messages.isEmpty());
    service.terminate();
    QVERIFY(service.waitForFinished(30000));
}

QTEST_MAIN(QualityReplayTest)
#include "quality_replay_test.moc"
