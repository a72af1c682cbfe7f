// SPDX-License-Identifier: Apache-2.0
// The stream quality window's models and chart over a monitor core fed by
// hand: the table and the event log under QAbstractItemModelTester while the
// core changes under them (streams appearing, reporting, aging out, cleared),
// the table's sort by the figures themselves, its alarm colours, and the
// chart following one stream.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

#include "monitor/ui/quality_names.h"
#include "monitor/tables/headless_monitor.h"
#include "quality/stream_quality.h"
#include "quality/ui/alarm_colours.h"
#include "quality/ui/event_log_model.h"
#include "quality/ui/quality_chart.h"
#include "quality/ui/quality_table_model.h"
#include "tests/quality/planted_records.h"

using namespace kestrine;
using namespace kestrine::test::planted;

namespace {

void Feed(HeadlessMonitor& monitor, uint64_t timeUs, bool sent, const test::Bytes& bytes, uint32_t flow = 0) {
    CapturedPacket record;
    record.direction = sent ? 1 : 0;
    record.length = uint32_t(bytes.size());
    record.timeUs = timeUs;
    record.flow = flow;
    record.data = bytes;
    monitor.core.HandleRecord(record);
}

// The planted records captured from `fromUs` up to `toUs` after the first.
void FeedPlanted(HeadlessMonitor& monitor, uint64_t fromUs, uint64_t toUs) {
    for (const Record& r : Records())
        if (r.timeUs >= fromUs && r.timeUs < toUs) Feed(monitor, kFirstUs + r.timeUs, r.sent, r.bytes);
}

// Every signal a model gives of a change, counted.
struct ChangeSpies {
    QSignalSpy inserted, removed, changed, layout, reset;
    explicit ChangeSpies(QAbstractItemModel* model)
        : inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          changed(model, &QAbstractItemModel::dataChanged),
          layout(model, &QAbstractItemModel::layoutChanged),
          reset(model, &QAbstractItemModel::modelReset) {}
    int total() const {
        return int(inserted.count() + removed.count() + changed.count() + layout.count() + reset.count());
    }
};

QString Cell(const QAbstractItemModel& model, int row, QualityColumn column, int role = Qt::DisplayRole) {
    return model.index(row, int(column)).data(role).toString();
}

// The senders of the table's rows, top to bottom.
QList<quint32> SendersInOrder(const QualityTableModel& model) {
    QList<quint32> senders;
    for (int row = 0; row < model.rowCount(); ++row)
        senders << quint32(model.index(row, 0).data(QualityTableModel::StreamKeyRole).toULongLong() >> 32);
    return senders;
}

// Four streams to one receiver whose latest interval loss is 9.5 %, 10.0 %,
// 100.0 % and unknown (a single report), with cumulative lost 19, 20, 1000
// and -1. As texts, "10.0" and "100.0" would sort before "9.5", and "-1",
// "1000", "19", "20" would be the order of the counts.
constexpr uint32_t kReceiver = 0x0000C0DE;
constexpr uint32_t kS1 = 0x51, kS2 = 0x52, kS3 = 0x53, kS4 = 0x54;

void FeedSortable(HeadlessMonitor& monitor) {
    struct Report {
        uint32_t ssrc;
        int32_t lost;
        uint32_t highest;
    };
    const std::vector<std::vector<Report>> rounds = {
        {{kS1, 0, 1000}, {kS2, 0, 1000}, {kS3, 0, 1000}, {kS4, -1, 1000}},
        {{kS1, 19, 1200}, {kS2, 20, 1200}, {kS3, 1000, 2000}},
    };
    uint64_t time = kFirstUs;
    for (const auto& round : rounds) {
        for (const Report& r : round)
            Feed(monitor, time += 1000, false, RrOf(kReceiver, {{r.ssrc, 0, r.lost, r.highest, 0, 0, 0}}));
    }
}

}  // namespace

class QualityModelsTest : public QObject {
    Q_OBJECT
private slots:
    void tableFollowsTheCoreWithoutReset();
    void tableStaysSortedAndKeepsTheSelection();
    void peerIsTheFarEndOfTheLatestRtcp();
    void sortsByTheFiguresNotTheirTexts_data();
    void sortsByTheFiguresNotTheirTexts();
    void rowsTakeTheColourOfTheirWorstAlarm();
    void eventLogIsNewestFirstWithinTheLogsBound();
    void chartFollowsItsStream();
};

void QualityModelsTest::tableFollowsTheCoreWithoutReset() {
    HeadlessMonitor monitor;
    QualityTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ChangeSpies spies(&model);
    const StreamQuality& quality = monitor.core.quality();

    // Record by record, the rows follow the core's streams.
    for (const Record& r : Records()) {
        if (r.timeUs >= 65'000'000) break;
        Feed(monitor, kFirstUs + r.timeUs, r.sent, r.bytes);
        model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
        QCOMPARE(size_t(model.rowCount()), quality.streamCount());
    }
    QCOMPARE(model.rowCount(), 5);  // with the FIR's other source, a stream of feedback alone
    const int audio = model.RowOf(kA1, kB1);
    QVERIFY(audio >= 0);
    QCOMPARE(Cell(model, audio, QualityColumn::Sender), QStringLiteral("alice@host (A1A1A1A1)"));
    QCOMPARE(Cell(model, audio, QualityColumn::Receiver), QStringLiteral("bob2@remote (B1B1B1B1)"));
    QCOMPARE(Cell(model, audio, QualityColumn::Direction), QStringLiteral("Received"));
    QCOMPARE(Cell(model, audio, QualityColumn::Fraction), QStringLiteral("0.4"));
    QCOMPARE(Cell(model, audio, QualityColumn::IntervalLoss), QStringLiteral("0.5"));
    QCOMPARE(Cell(model, audio, QualityColumn::CumulativeLost), QStringLiteral("6"));
    QCOMPARE(Cell(model, audio, QualityColumn::Jitter), QStringLiteral("10.0"));
    QCOMPARE(Cell(model, audio, QualityColumn::Rtt), QStringLiteral("50.0"));
    QCOMPARE(Cell(model, audio, QualityColumn::Mos), QStringLiteral("4.35"));
    QCOMPARE(Cell(model, audio, QualityColumn::EndpointMos), QStringLiteral("4.1 / 3.9"));  // LQ, then CQ
    QCOMPARE(model.index(audio, int(QualityColumn::EndpointMos)).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Statistics summary, packets 100 to 600: 17 lost, 2 duplicates, mean jitter 33"));
    QCOMPARE(Cell(model, audio, QualityColumn::Nack), QStringLiteral("1"));
    QCOMPARE(Cell(model, audio, QualityColumn::Nacked), QStringLiteral("9"));
    QCOMPARE(Cell(model, audio, QualityColumn::TransportLoss), QString());
    QCOMPARE(Cell(model, audio, QualityColumn::Pli), QStringLiteral("1"));
    QCOMPARE(Cell(model, audio, QualityColumn::Fir), QStringLiteral("0"));
    QCOMPARE(Cell(model, audio, QualityColumn::Remb), QStringLiteral("600"));
    // The stream this host reports on: no clock rate for B1, so no jitter or MOS.
    const int remote = model.RowOf(kB1, kA1);
    QCOMPARE(Cell(model, remote, QualityColumn::Direction), QStringLiteral("Sent"));
    QCOMPARE(Cell(model, remote, QualityColumn::Jitter), QString());
    QCOMPARE(Cell(model, remote, QualityColumn::Mos), QString());
    QVERIFY(!model.index(remote, int(QualityColumn::Jitter)).data(QualityTableModel::SortValueRole).isValid());
    // A stream of feedback alone has no report's figures.
    const int named = model.RowOf(kOther, kB1);
    QVERIFY(named >= 0);
    for (const QualityColumn column : {QualityColumn::Fraction, QualityColumn::CumulativeLost})
        QCOMPARE(Cell(model, named, column), QString());
    QCOMPARE(Cell(model, named, QualityColumn::Fir), QStringLiteral("1"));

    // Nothing new: no signal at all.
    const int before = spies.total();
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    monitor.core.AgeTables();
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    QCOMPARE(spies.total(), before);

    // Streams aging out leave as removed rows; a Start's clear empties the table.
    for (uint32_t cycle = 0; cycle <= kStreamMaxAge + 1; ++cycle) monitor.core.AgeTables();
    FeedPlanted(monitor, 65'000'000, UINT64_MAX);
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    QCOMPARE(size_t(model.rowCount()), quality.streamCount());
    FeedPlanted(monitor, 0, 3'000'000);
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    QCOMPARE(size_t(model.rowCount()), quality.streamCount());
    QVERIFY(model.rowCount() > 0);
    monitor.core.ClearCapturedData();
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(spies.removed.count() > 0);
    QCOMPARE(spies.reset.count(), 0);
}

// The peer of a stream is the far end of its latest RTCP's flow, as the
// core knows it; unknown, the cell is empty.
void QualityModelsTest::peerIsTheFarEndOfTheLatestRtcp() {
    HeadlessMonitor monitor;
    QualityTableModel model;
    FlowInfo flow;
    flow.id = 3;
    flow.ipVersion = 6;
    flow.remote = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    flow.remotePort = 7001;
    monitor.core.AddFlow(flow);
    Feed(monitor, kFirstUs, false, test::Rr(kB1, {{kA1, 0, 0, 0}}), 3);
    Feed(monitor, kFirstUs, false, test::Rr(kB1, {{kA2, 0, 0, 0}}), 4);
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    QCOMPARE(model.headerData(int(QualityColumn::Peer), Qt::Horizontal).toString(), QStringLiteral("Peer"));
    QCOMPARE(Cell(model, model.RowOf(kA1, kB1), QualityColumn::Peer), QStringLiteral("[2001:db8::2]:7001"));
    QCOMPARE(Cell(model, model.RowOf(kA2, kB1), QualityColumn::Peer), QString());
}

void QualityModelsTest::tableStaysSortedAndKeepsTheSelection() {
    HeadlessMonitor monitor;
    QualityTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    FeedPlanted(monitor, 0, 2'700'000);
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    model.sort(int(QualityColumn::Jitter), Qt::AscendingOrder);
    // The audio stream's 10 ms, the video stream's 30 ms, then the streams
    // whose jitter is unknown (a sender's clock unknown, feedback alone), in
    // the order they came.
    QCOMPARE(SendersInOrder(model), (QList<quint32>{kA1, kA2, 0, kOther}));
    const QPersistentModelIndex held = model.index(model.RowOf(kA1, kB1), int(QualityColumn::Rtt));

    // The audio stream's jitter goes to 20 ms and the video's to 19 ms: the
    // rows trade places through a layout change, and the held index follows.
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    FeedPlanted(monitor, 2'700'000, 5'500'000);
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    QCOMPARE(layout.count(), 1);
    QCOMPARE(SendersInOrder(model), (QList<quint32>{kA2, kA1, 0, kOther}));
    QCOMPARE(held.row(), model.RowOf(kA1, kB1));
    QCOMPARE(held.column(), int(QualityColumn::Rtt));

    // Column -1: back to the order the streams came in (all four in one
    // Refresh: by SSRC).
    model.sort(-1);
    QCOMPARE(SendersInOrder(model), (QList<quint32>{0, kOther, kA1, kA2}));
}

void QualityModelsTest::sortsByTheFiguresNotTheirTexts_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QList<quint32>>("senders");
    const int loss = int(QualityColumn::IntervalLoss);
    const int lost = int(QualityColumn::CumulativeLost);
    QTest::newRow("interval loss ascending, unknown last")
        << loss << Qt::AscendingOrder << QList<quint32>{kS1, kS2, kS3, kS4};
    QTest::newRow("interval loss descending") << loss << Qt::DescendingOrder << QList<quint32>{kS4, kS3, kS2, kS1};
    QTest::newRow("signed counts") << lost << Qt::AscendingOrder << QList<quint32>{kS4, kS1, kS2, kS3};
    // Equal figures (no jitter known anywhere) keep the order of arrival.
    QTest::newRow("all unknown") << int(QualityColumn::Jitter) << Qt::AscendingOrder
                                 << QList<quint32>{kS1, kS2, kS3, kS4};
}

void QualityModelsTest::sortsByTheFiguresNotTheirTexts() {
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QList<quint32>, senders);
    HeadlessMonitor monitor;
    FeedSortable(monitor);
    QualityTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    model.sort(column, order);
    QCOMPARE(SendersInOrder(model), senders);
    QCOMPARE(Cell(model, model.RowOf(kS1, kReceiver), QualityColumn::IntervalLoss), QStringLiteral("9.5"));
    QCOMPARE(Cell(model, model.RowOf(kS4, kReceiver), QualityColumn::IntervalLoss), QString());
}

void QualityModelsTest::rowsTakeTheColourOfTheirWorstAlarm() {
    // Loss before jitter before round trip, whatever else is raised.
    QCOMPARE(WorstAlarm(0), std::nullopt);
    QCOMPARE(WorstAlarm(0b111), AlarmKind::Loss);
    QCOMPARE(WorstAlarm(0b110), AlarmKind::Jitter);
    QCOMPARE(WorstAlarm(0b100), AlarmKind::Rtt);

    // At 4.5 s the audio stream has its loss alarm raised, the video stream
    // its jitter alarm, and the stream this host reports on none.
    HeadlessMonitor monitor;
    FeedPlanted(monitor, 0, 4'500'000);
    QualityTableModel model;
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    const auto background = [&](uint32_t sender, uint32_t receiver) {
        return model.index(model.RowOf(sender, receiver), int(QualityColumn::Mos)).data(Qt::BackgroundRole);
    };
    QCOMPARE(background(kA1, kB1).value<QColor>(), AlarmBackground(AlarmKind::Loss));
    QCOMPARE(background(kA2, kB1).value<QColor>(), AlarmBackground(AlarmKind::Jitter));
    QVERIFY(!background(0, kA1).isValid());
    QCOMPARE(model.index(model.RowOf(kA1, kB1), 0).data(Qt::ForegroundRole).value<QColor>(), AlarmForeground());

    // Both cleared by the end.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    FeedPlanted(monitor, 4'500'000, 65'000'000);
    model.Refresh(monitor.core.quality(), QualityNames(monitor.core));
    QVERIFY(changed.count() > 0);
    QVERIFY(!background(kA1, kB1).isValid());
    QVERIFY(!background(kA2, kB1).isValid());
}

void QualityModelsTest::eventLogIsNewestFirstWithinTheLogsBound() {
    HeadlessMonitor monitor;
    EventLogModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QualityEventLog& log = monitor.core.quality().events();
    const auto cell = [&](int row, EventColumn column) { return model.index(row, int(column)).data().toString(); };

    FeedPlanted(monitor, 0, 3'000'000);
    model.Refresh(log);
    QCOMPARE(size_t(model.rowCount()), log.size());
    const int early = model.rowCount();
    FeedPlanted(monitor, 3'000'000, UINT64_MAX);
    model.Refresh(log);
    QCOMPARE(size_t(model.rowCount()), log.size());
    // The BYE came last; its reason's control character is shown escaped.
    QCOMPARE(cell(0, EventColumn::Event), QStringLiteral("bye"));
    QCOMPARE(cell(0, EventColumn::Details), QStringLiteral("ssrc B2B2B2B2 reason \"moving on\\x01\""));
    QCOMPARE(cell(model.rowCount() - 1, EventColumn::Details), QStringLiteral("sender 0 receiver A1A1A1A1"));
    QVERIFY(model.rowCount() > early);
    // An alarm raised is coloured as its alarm.
    bool coloured = false;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (cell(row, EventColumn::Event) != QStringLiteral("alarm-raised")) continue;
        QVERIFY(model.index(row, 0).data(Qt::BackgroundRole).isValid());
        coloured = true;
    }
    QVERIFY(coloured);

    // Past the log's bound in one go: new events on top, the oldest gone
    // from the bottom, the rows the log's newest.
    const uint64_t lastSerialBefore = log.nextSerial() - 1;
    for (uint32_t i = 0; i < QualityEventLog::kBound + 5; ++i)
        Feed(monitor, kFirstUs + 70'000'000, false, RrOf(0x7000, {{0x10000 + i, 0, 0, 1, 0, 0, 0}}));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.Refresh(log);
    QCOMPARE(size_t(model.rowCount()), QualityEventLog::kBound);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(cell(0, EventColumn::Details), QStringLiteral("sender 12714 receiver 7000"));
    QCOMPARE(cell(model.rowCount() - 1, EventColumn::Details), QStringLiteral("sender 10005 receiver 7000"));
    QVERIFY(log[0].serial > lastSerialBefore);

    monitor.core.ClearCapturedData();
    model.Refresh(log);
    QCOMPARE(model.rowCount(), 0);
}

void QualityModelsTest::chartFollowsItsStream() {
    HeadlessMonitor monitor;
    const StreamQuality& quality = monitor.core.quality();
    QualityChart chart;
    chart.Refresh(quality);  // following nothing
    QCOMPARE(chart.lossSeries()->count(), 0);

    chart.Follow(false, kA1, kB1, QStringLiteral("audio"));
    // The audio stream's reports at 2.1, 4.185 and 6.05 s: loss known from
    // the second, jitter and round trip from the first.
    const struct {
        uint64_t untilUs;
        int loss, jitter, rtt;
    } steps[] = {{2'000'000, 0, 0, 0}, {3'000'000, 0, 1, 1}, {5'000'000, 1, 2, 2}, {7'000'000, 2, 3, 3}};
    uint64_t from = 0;
    for (const auto& step : steps) {
        FeedPlanted(monitor, from, step.untilUs);
        from = step.untilUs;
        chart.Refresh(quality);
        QCOMPARE(chart.lossSeries()->count(), step.loss);
        QCOMPARE(chart.jitterSeries()->count(), step.jitter);
        QCOMPARE(chart.rttSeries()->count(), step.rtt);
    }
    const QList<QPointF> rtt = chart.rttSeries()->points();
    QCOMPARE(rtt.back(), QPointF(double((kFirstUs + 6'050'000) / 1000), 50.0));
    QCOMPARE(chart.lossSeries()->points().front().y(), 5.0);

    // Another stream starts afresh; nothing followed, nothing drawn.
    chart.Follow(false, kA2, kB1, QStringLiteral("video"));
    QCOMPARE(chart.jitterSeries()->count(), 0);
    chart.Refresh(quality);
    QCOMPARE(chart.jitterSeries()->count(), 2);
    QCOMPARE(chart.rttSeries()->count(), 0);
    chart.Unfollow();
    QVERIFY(!chart.following());
    QCOMPARE(chart.jitterSeries()->count(), 0);
}

QTEST_MAIN(QualityModelsTest)
#include "quality_models_test.moc"
