// SPDX-License-Identifier: Apache-2.0
// Several clients on one capture service, as the programs run: two monitor
// windows, kestrine-exporter and kestrine-replay --live watch one norveld at
// 50,000 records a second to each of them, from a replayed capture (each
// client its own replay) and, where capture is permitted, live on lo (one
// capture shared by all); every one of them takes in every record, and the
// service dropped none for any. And a window whose queue overflows shows the
// service's drops in its status bar.

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "app/main_frame.h"
#include "capture/capture_device.h"
#include "capture/captured_packet.h"
#include "extract/capture_file_reader.h"
#include "monitor/tables/headless_monitor.h"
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

uint64_t Packets(const TrafficCounters& c, TrafficKind kind) { return c.Packets(true, kind) + c.Packets(false, kind); }
uint64_t Records(const TrafficCounters& c) { return Packets(c, TrafficKind::Rtcp); }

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

// norveld with `args` serving on `socket`, once it answers there or has ended.
std::unique_ptr<Program> StartService(const std::string& socket, QStringList args) {
    args << QStringLiteral("--socket") << QString::fromStdString(socket);
    auto service = std::make_unique<Program>(QStringLiteral(KESTRINE_NORVELD), args);
    // The socket file appears before the service listens on it: wait for an answer.
    for (int i = 0; i < 300 && !SocketCaptureDevice::Open({socket}); ++i) {
        if (service->process().state() == QProcess::NotRunning) break;
        QTest::qWait(100);
    }
    return service;
}

std::unique_ptr<Program> StartReplayService(const std::string& capture, const std::string& socket,
                                            const QStringList& extra = {}) {
    return StartService(socket, QStringList{QStringLiteral("-r"), QString::fromStdString(capture)} + extra);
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

// The unlabelled samples of a metrics page, and the labelled ones added up
// over their directions by kind, as "NAME{KIND}".
std::map<QString, qulonglong> Metrics(const QString& url) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sf"), url});
    curl.waitForFinished(10000);
    std::map<QString, qulonglong> samples;
    static const QRegularExpression line(QStringLiteral("^(\\w+)(\\{[^}]*\\})? (\\d+)$"));
    static const QRegularExpression kind(QStringLiteral("kind=\"(\\w+)\""));
    for (const QString& text : QString::fromUtf8(curl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) continue;
        const QRegularExpressionMatch k = kind.match(m.captured(2));
        const QString key =
            k.hasMatch() ? m.captured(1) + QLatin1Char('{') + k.captured(1) + QLatin1Char('}') : m.captured(1);
        samples[key] += m.captured(3).toULongLong();
    }
    return samples;
}

// The clients: the exporter and the replay tool started at once, then two
// windows started through their Start command.
struct Clients {
    Clients(const std::string& socket, int replaySeconds)
        : exporter(QStringLiteral(KESTRINE_EXPORTER), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                       QStringLiteral("--socket"), QString::fromStdString(socket)}),
          replay(QStringLiteral(KESTRINE_REPLAY), {QStringLiteral("--live"), QString::number(replaySeconds),
                                                   QStringLiteral("--socket"), QString::fromStdString(socket)}),
          first(StartWindow(socket, messages)),
          second(StartWindow(socket, messages)) {}

    // The exporter's page, once it says where it serves.
    QString MetricsUrl() {
        static const QRegularExpression serving(QStringLiteral("serving (http://\\S+/metrics)"));
        if (!QTest::qWaitFor([&] { return serving.match(exporter.errors()).hasMatch(); }, kWaitMs)) return {};
        return serving.match(exporter.errors()).captured(1);
    }

    QStringList messages;  // first: the windows report into it
    Program exporter;
    Program replay;
    std::unique_ptr<CMainFrame> first, second;
};

// UDP to 127.0.0.1, where norveld -i lo sees it.
class LoopbackUdp {
public:
    LoopbackUdp() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(45013);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LoopbackUdp() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;
    bool Send(const test::Bytes& payload) const {
        return ::sendto(m_fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                        sizeof m_to) == ssize_t(payload.size());
    }

private:
    int m_fd;
    sockaddr_in m_to{};
};

// `count` sender reports from 400 sources at `perSecond`, in bursts of a
// millisecond's worth; the number sent.
int SendPaced(int count, int perSecond) {
    const LoopbackUdp udp;
    const int perMs = perSecond / 1000;
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        if (i % perMs == 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(i / perMs));
        sent += udp.Send(test::RtcpSenderReport(0x5D000000u + uint32_t(i % 400)));
    }
    return sent;
}

QLabel* DroppedPane(CMainFrame& frame) { return frame.statusBar()->findChild<QLabel*>(QStringLiteral("droppedPane")); }

}  // namespace

class SeveralClientsTest : public QObject {
    Q_OBJECT
private slots:
    void everyClientTakesInTheWholeReplay();
    void everyClientTakesInEveryRecordOfALiveCapture();
    void aWindowWhoseQueueOverflowsShowsTheDrops();
};

void SeveralClientsTest::everyClientTakesInTheWholeReplay() {
    constexpr int kRecords = 100000;  // 2 s at 50,000 records/s
    test::TempDir dir;
    const std::string capture = WritePacedCapture(dir, kRecords, 20);
    HeadlessMonitor expected;
    QVERIFY(ReadExpected(capture, expected));
    QCOMPARE(Records(expected.core.counters()), uint64_t(kRecords));
    const std::string socket = dir / "norvel";
    auto service = StartReplayService(capture, socket);
    QVERIFY2(SocketCaptureDevice::Open({socket}), qPrintable(service->errors()));

    Clients clients(socket, 6);
    for (CMainFrame* frame : {clients.first.get(), clients.second.get()}) {
        QCOMPARE(frame->view()->state(), Running);
        QTRY_COMPARE_WITH_TIMEOUT(Records(frame->view()->core().counters()), uint64_t(kRecords), kWaitMs);
        QVERIFY(frame->view()->core().counters().packets == expected.core.counters().packets);
        QVERIFY(frame->view()->core().counters().bytes == expected.core.counters().bytes);
        QVERIFY(DroppedPane(*frame)->isHidden());
    }

    const QString url = clients.MetricsUrl();
    QVERIFY2(!url.isEmpty(), qPrintable(clients.exporter.errors()));
    std::map<QString, qulonglong> page;
    QTRY_COMPARE_WITH_TIMEOUT((page = Metrics(url))[QStringLiteral("kestrine_rtcp_packets_total{rtcp}")],
                              qulonglong(kRecords), kWaitMs);
    QCOMPARE(page[QStringLiteral("kestrine_service_records_captured_total")], qulonglong(kRecords));
    QCOMPARE(page[QStringLiteral("kestrine_service_records_queued_total")], qulonglong(kRecords));
    QCOMPARE(page[QStringLiteral("kestrine_service_records_dropped_total")], 0ull);

    // The replay tool prints the service's counts for it, then its tables.
    QVERIFY(clients.replay.process().waitForFinished(kWaitMs));
    QCOMPARE(clients.replay.process().exitCode(), 0);
    QCOMPARE(clients.replay.errors(),
             QStringLiteral("norveld: captured %1, queued %1, dropped 0, kernel dropped 0\n").arg(kRecords));
    const QString tables = QString::fromUtf8(clients.replay.process().readAllStandardOutput());
    QVERIFY2(tables.contains(QStringLiteral("\nRTCP\t%1\t").arg(kRecords)), qPrintable(tables.right(600)));
    QVERIFY2(clients.messages.isEmpty(), qPrintable(clients.messages.join(QLatin1Char('\n'))));
}

void SeveralClientsTest::everyClientTakesInEveryRecordOfALiveCapture() {
    if (::geteuid() != 0) QSKIP("capture on lo needs root here");
    constexpr int kRecords = 100000;  // 2 s at 50,000 records/s
    test::TempDir dir;
    const std::string socket = dir / "norvel";
    auto service = StartService(socket, {QStringLiteral("-i"), QStringLiteral("lo")});
    if (!SocketCaptureDevice::Open({socket}))
        QSKIP(qPrintable(QStringLiteral("no capture on lo here: ") + service->errors()));
    Clients clients(socket, 10);

    // RRs until every client runs: the windows and the exporter have counted
    // one, and the replay tool has connected (its START follows at once).
    const QString url = clients.MetricsUrl();
    QVERIFY2(!url.isEmpty(), qPrintable(clients.exporter.errors()));
    const QString replayConnected =
        QStringLiteral("client connected (uid %1, pid %2)").arg(::geteuid()).arg(clients.replay.process().processId());
    std::atomic<bool> warmingUp{true};
    std::thread warmUp([&warmingUp] {
        const LoopbackUdp udp;
        while (warmingUp) {
            udp.Send(test::RtcpReceiverReport(0x5D0F0000u));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool running = QTest::qWaitFor(
        [&] {
            return Packets(clients.first->view()->core().counters(), TrafficKind::Rr) > 0 &&
                   Packets(clients.second->view()->core().counters(), TrafficKind::Rr) > 0 &&
                   Metrics(url)[QStringLiteral("kestrine_rtcp_packets_total{rr}")] > 0 &&
                   service->errors().contains(replayConnected);
        },
        kWaitMs);
    QTest::qWait(500);  // for the replay tool's START
    warmingUp = false;
    warmUp.join();
    QVERIFY2(running, qPrintable(service->errors()));

    // Then the SRs that each must count, sent while the windows poll.
    std::atomic<int> sent{-1};
    std::thread sender([&sent] { sent = SendPaced(kRecords, 50000); });
    const bool sending = QTest::qWaitFor([&] { return sent >= 0; }, kWaitMs);  // the windows poll meanwhile
    sender.join();
    QVERIFY(sending);
    QCOMPARE(sent.load(), kRecords);

    for (CMainFrame* frame : {clients.first.get(), clients.second.get()}) {
        const TrafficCounters& counters = frame->view()->core().counters();
        QTRY_COMPARE_WITH_TIMEOUT(Packets(counters, TrafficKind::Sr), uint64_t(kRecords), kWaitMs);
        QVERIFY(DroppedPane(*frame)->isHidden());
    }
    std::map<QString, qulonglong> page;
    QTRY_COMPARE_WITH_TIMEOUT((page = Metrics(url))[QStringLiteral("kestrine_rtcp_packets_total{sr}")],
                              qulonglong(kRecords), kWaitMs);
    QCOMPARE(page[QStringLiteral("kestrine_service_records_queued_total")],
             page[QStringLiteral("kestrine_service_records_captured_total")]);
    QCOMPARE(page[QStringLiteral("kestrine_service_records_dropped_total")], 0ull);
    QCOMPARE(page[QStringLiteral("kestrine_service_kernel_dropped_total")], 0ull);

    QVERIFY(clients.replay.process().waitForFinished(kWaitMs));
    QCOMPARE(clients.replay.process().exitCode(), 0);
    static const QRegularExpression counts(
        QStringLiteral("^norveld: captured (\\d+), queued \\1, dropped 0, kernel dropped 0\n$"));
    QVERIFY2(counts.match(clients.replay.errors()).hasMatch(), qPrintable(clients.replay.errors()));
    const QString tables = QString::fromUtf8(clients.replay.process().readAllStandardOutput());
    QVERIFY2(tables.contains(QStringLiteral("\nSR\t%1\t").arg(kRecords)), qPrintable(tables.right(600)));
    QVERIFY2(clients.messages.isEmpty(), qPrintable(clients.messages.join(QLatin1Char('\n'))));
}

void SeveralClientsTest::aWindowWhoseQueueOverflowsShowsTheDrops() {
    // 3,000 records in 60 ms, into a queue of 16 that the window drains every 500 ms.
    constexpr int kRecords = 3000;
    test::TempDir dir;
    const std::string capture = WritePacedCapture(dir, kRecords, 20);
    const std::string socket = dir / "norvel";
    auto service = StartReplayService(capture, socket, {QStringLiteral("--queue"), QStringLiteral("16")});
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
