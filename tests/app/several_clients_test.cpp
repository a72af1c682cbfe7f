// SPDX-License-Identifier: Apache-2.0
// Several clients on one capture service, as the programs run: two monitor
// windows, kestrine-exporter and kestrine-replay --live watch one norveld
// that replays a capture at 50,000 records a second to each of them; every
// one of them takes in every record, and the service dropped none for any.
// And a window whose queue overflows shows the service's drops in its status
// bar. The file's records fed straight into a monitor core say what each
// client must hold.

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "app/main_frame.h"
#include "capture/capture_device.h"
#include "capture/captured_packet.h"
#include "extract/capture_file_reader.h"
#include "monitor/headless_monitor.h"
#include "monitor/traffic_counters.h"
#include "tests/extract/frames.h"
#include "ui_shared/command_ids.h"

using namespace kestrine;

namespace {

constexpr int kWaitMs = 60000;  // a guard against hanging on a loaded machine, not a measurement

// A capture of `count` records `spacingUs` apart, half sent and half
// received: receiver reports and CNAMEs from 400 sources, so the tables stay
// small while the records are many.
std::string WritePacedCapture(const test::TempDir& dir, int count, uint64_t spacingUs) {
    test::PcapngWriter w;
    const uint32_t itf = w.AddInterface(276);  // LINUX_SLL2
    for (int i = 0; i < count; ++i) {
        const uint32_t ssrc = 0x5C000000u + uint32_t(i % 400);
        const test::Bytes rtcp = test::Concat(
            {test::RtcpReceiverReport(ssrc), test::RtcpSdesCname(ssrc, "peer-" + std::to_string(i % 400))});
        const bool sent = i % 2 == 1;
        w.AddPacket(itf, uint64_t(i) * spacingUs,
                    test::LinuxSll2(sent ? 4 : 0, 0x0800,
                                    test::Ipv4Udp(sent ? "192.0.2.1" : "192.0.2.2", sent ? "192.0.2.2" : "192.0.2.1",
                                                  5005, 5005, rtcp)));
    }
    return dir.Write("paced.pcapng", w.bytes());
}

// What a monitor makes of every record of the file.
bool ReadExpected(const std::string& path, HeadlessMonitor& monitor) {
    std::string error;
    std::unique_ptr<CaptureFileReader> reader = CaptureFileReader::Open(path, error);
    if (!reader) return false;
    ExtractedRecord record;
    while (reader->Next(record)) {
        RecordBuffer buffer{};
        const size_t n = EncodeCapturedPacket(record.direction, record.length, record.timeUs, record.payload, buffer);
        CapturedPacket packet;
        if (!DecodeCapturedPacket(std::span(buffer.data(), n), packet)) return false;
        monitor.core.HandleRecord(packet);
    }
    return reader->error().empty();
}

uint64_t Records(const TrafficCounters& c) {
    return c.Packets(true, TrafficKind::Rtcp) + c.Packets(false, TrafficKind::Rtcp);
}

// A program of the project, ended with SIGTERM whatever the test's end. Its
// own process group lets a service started as root be ended with its serving
// child; a test killed by its timeout runs no cleanup, hence the signal on
// the test's death.
class Program {
public:
    Program(const QString& path, const QStringList& args) {
        const pid_t testPid = ::getpid();
        m_process.setChildProcessModifier([testPid] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != testPid) ::_exit(127);
        });
        m_process.start(path, args);
    }
    ~Program() {
        if (m_process.state() == QProcess::NotRunning) return;
        const pid_t group = pid_t(m_process.processId());
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            ::kill(-group, SIGKILL);
            m_process.waitForFinished(30000);
        }
    }
    QProcess& process() { return m_process; }
    // Everything it wrote to stderr so far.
    const QString& errors() {
        m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QProcess m_process;
    QString m_errors;
};

// norveld replaying `capture` on `socket` with `extra` options, once it answers there.
std::unique_ptr<Program> StartService(const std::string& capture, const std::string& socket, const QStringList& extra) {
    auto service = std::make_unique<Program>(QStringLiteral(KESTRINE_NORVELD),
                                             QStringList{QStringLiteral("-r"), QString::fromStdString(capture),
                                                         QStringLiteral("--socket"), QString::fromStdString(socket)} +
                                                 extra);
    // The socket file appears before the service listens on it: wait for an answer.
    for (int i = 0; i < 300 && !SocketCaptureDevice::Open({socket}); ++i) QTest::qWait(100);
    return service;
}

// A monitor window on the service at `socket`, started as the user starts it.
std::unique_ptr<CMainFrame> StartWindow(const std::string& socket, QStringList& messages) {
    CKestrineView::Services services;
    services.openDevice = [socket]() -> std::unique_ptr<ICaptureDevice> { return SocketCaptureDevice::Open({socket}); };
    services.showMessage = [&messages](QWidget*, const QString& text) { messages << text; };
    auto frame = std::make_unique<CMainFrame>(services);
    frame->InitialUpdateFrame();
    frame->show();
    frame->action(cmd::ID_FILE_START)->trigger();
    return frame;
}

QLabel* DroppedPane(CMainFrame& frame) { return frame.statusBar()->findChild<QLabel*>(QStringLiteral("droppedPane")); }

// The unlabelled samples of a metrics page, and `kind="rtcp"` ones added up
// over their directions.
std::map<QString, qulonglong> Metrics(const QString& url) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sf"), url});
    curl.waitForFinished(10000);
    std::map<QString, qulonglong> samples;
    static const QRegularExpression line(QStringLiteral("^(\\w+)(\\{[^}]*\\})? (\\d+)$"));
    for (const QString& text : QString::fromUtf8(curl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) continue;
        if (m.captured(2).isEmpty())
            samples[m.captured(1)] = m.captured(3).toULongLong();
        else if (m.captured(2).contains(QStringLiteral("kind=\"rtcp\"")))
            samples[m.captured(1) + QStringLiteral("{rtcp}")] += m.captured(3).toULongLong();
    }
    return samples;
}

}  // namespace

class SeveralClientsTest : public QObject {
    Q_OBJECT
private slots:
    void everyClientTakesInEveryRecord();
    void aWindowWhoseQueueOverflowsShowsTheDrops();
};

void SeveralClientsTest::everyClientTakesInEveryRecord() {
    constexpr int kRecords = 100000;  // 2 s at 50,000 records/s
    test::TempDir dir;
    const std::string capture = WritePacedCapture(dir, kRecords, 20);
    HeadlessMonitor expected;
    QVERIFY(ReadExpected(capture, expected));
    QCOMPARE(Records(expected.core.counters()), uint64_t(kRecords));

    const std::string socket = dir / "norvel";
    const QString socketArg = QString::fromStdString(socket);
    auto service = StartService(capture, socket, {});
    QVERIFY2(SocketCaptureDevice::Open({socket}), qPrintable(service->errors()));

    Program exporter(QStringLiteral(KESTRINE_EXPORTER), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                         QStringLiteral("--socket"), socketArg});
    Program replay(QStringLiteral(KESTRINE_REPLAY),
                   {QStringLiteral("--live"), QStringLiteral("10"), QStringLiteral("--socket"), socketArg});
    QStringList messages;
    const auto first = StartWindow(socket, messages);
    const auto second = StartWindow(socket, messages);
    QCOMPARE(first->view()->state(), Running);
    QCOMPARE(second->view()->state(), Running);

    // The windows, as they poll.
    for (CMainFrame* frame : {first.get(), second.get()}) {
        QTRY_COMPARE_WITH_TIMEOUT(Records(frame->view()->core().counters()), uint64_t(kRecords), kWaitMs);
        QVERIFY(frame->view()->core().counters().packets == expected.core.counters().packets);
        QVERIFY(frame->view()->core().counters().bytes == expected.core.counters().bytes);
        QVERIFY(DroppedPane(*frame)->isHidden());
    }

    // The exporter: the service's counts for it, and what its core counted.
    static const QRegularExpression serving(QStringLiteral("serving (http://\\S+/metrics)"));
    QTRY_VERIFY_WITH_TIMEOUT(serving.match(exporter.errors()).hasMatch(), kWaitMs);
    const QString url = serving.match(exporter.errors()).captured(1);
    std::map<QString, qulonglong> page;
    QTRY_VERIFY_WITH_TIMEOUT((page = Metrics(url))[QStringLiteral("kestrine_rtcp_packets_total{rtcp}")] == kRecords,
                             kWaitMs);
    QCOMPARE(page[QStringLiteral("kestrine_service_records_captured_total")], qulonglong(kRecords));
    QCOMPARE(page[QStringLiteral("kestrine_service_records_queued_total")], qulonglong(kRecords));
    QCOMPARE(page[QStringLiteral("kestrine_service_records_dropped_total")], 0ull);

    // The replay tool prints the service's counts for it, then its tables.
    QVERIFY(replay.process().waitForFinished(kWaitMs));
    QCOMPARE(replay.process().exitCode(), 0);
    const QString counts =
        QStringLiteral("norveld: captured %1, queued %1, dropped 0, kernel dropped 0\n").arg(kRecords);
    QVERIFY2(replay.errors() == counts, qPrintable(replay.errors()));
    const QString tables = QString::fromUtf8(replay.process().readAllStandardOutput());
    QVERIFY2(tables.contains(QStringLiteral("\nRTCP\t%1\t").arg(kRecords)), qPrintable(tables.right(600)));

    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void SeveralClientsTest::aWindowWhoseQueueOverflowsShowsTheDrops() {
    // 3,000 records in 60 ms, into a queue of 16 that the window drains every 500 ms.
    constexpr int kRecords = 3000;
    test::TempDir dir;
    const std::string capture = WritePacedCapture(dir, kRecords, 20);
    const std::string socket = dir / "norvel";
    auto service = StartService(capture, socket, {QStringLiteral("--queue"), QStringLiteral("16")});
    QVERIFY2(SocketCaptureDevice::Open({socket}), qPrintable(service->errors()));

    QStringList messages;
    const auto frame = StartWindow(socket, messages);
    QLabel* pane = DroppedPane(*frame);
    QVERIFY(pane);
    // Once the replay is over and the queue drained, the window shows every
    // record it did not get as dropped.
    const auto dropped = [&] { return uint64_t(kRecords) - Records(frame->view()->core().counters()); };
    QTRY_VERIFY_WITH_TIMEOUT(!pane->isHidden() && pane->text() == QStringLiteral("Dropped: %1").arg(dropped()),
                             kWaitMs);
    QVERIFY(messages.isEmpty());
}

QTEST_MAIN(SeveralClientsTest)
#include "several_clients_test.moc"
