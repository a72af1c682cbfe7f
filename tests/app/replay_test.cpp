// SPDX-License-Identifier: Apache-2.0
// The monitor on a replayed capture: a private capture service replays a
// file, the monitor is started through its Start command, and the dump
// window, shown once every packet is in, begins with the newest packet's
// block. The file's records are also fed straight into a second monitor core,
// which says what the window must hold.

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "capture/capture_device.h"
#include "extract/capture_file_reader.h"
#include "capture/captured_packet.h"
#include "ui_shared/command_ids.h"
#include "dump/dump_text.h"
#include "dump/ui/dump_view.h"
#include "app/main_frame.h"
#include "monitor/tables/headless_monitor.h"
#include "dump/ui/packet_dump_dialog.h"

using namespace kestrine;

namespace {

QString Shown(const std::string& dumpText) {
    return QString::fromStdString(dumpText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The dump a monitor makes of every record in the file.
struct ExpectedDump {
    HeadlessMonitor monitor;

    bool Read(const std::string& path) {
        std::string error;
        std::unique_ptr<CaptureFileReader> reader = CaptureFileReader::Open(path, error);
        if (!reader) return false;
        ExtractedRecord record;
        while (reader->Next(record)) {
            RecordBuffer buffer{};
            const size_t n =
                EncodeCapturedPacket(record.direction, record.length, record.timeUs, record.payload, buffer);
            CapturedPacket packet;
            if (!DecodeCapturedPacket(std::span(buffer.data(), n), packet)) return false;
            monitor.core.HandleRecord(packet);
        }
        return reader->error().empty();
    }
};

}  // namespace

class ReplayTest : public QObject {
    Q_OBJECT
private slots:
    void dumpWindowShowsTheNewestPacketFirst();
};

void ReplayTest::dumpWindowShowsTheNewestPacketFirst() {
    ExpectedDump expected;
    QVERIFY(expected.Read(KESTRINE_SAMPLE_CAPTURE));
    const DumpText& want = expected.monitor.core.dumpText();
    QVERIFY(want.BlockCount() > 1);

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString socket = runtime.filePath(QStringLiteral("norvel"));
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started as root, the service serves from a child of its own: its own
    // process group lets the test end that child too. A test killed by its
    // timeout runs no cleanup, hence the signal on the test's death.
    const pid_t testPid = ::getpid();
    service.setChildProcessModifier([testPid] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != testPid) ::_exit(127);
    });
    service.start(QStringLiteral(KESTRINE_NORVELD), {QStringLiteral("-r"), QStringLiteral(KESTRINE_SAMPLE_CAPTURE),
                                                     QStringLiteral("--fast"), QStringLiteral("--socket"), socket});
    QVERIFY(service.waitForStarted());
    // However the test ends. SIGTERM first: the service then ends its serving
    // child and removes its socket; only one that does not end is killed, with
    // its group, while its unreaped id still names that group.
    const auto endService = qScopeGuard([&service] {
        if (service.state() == QProcess::NotRunning) return;
        const pid_t group = pid_t(service.processId());
        service.terminate();
        if (!service.waitForFinished(30000)) {
            ::kill(-group, SIGKILL);
            service.waitForFinished(30000);
        }
    });
    // The socket file appears before the service listens on it: wait for an answer.
    QTRY_VERIFY_WITH_TIMEOUT(SocketCaptureDevice::Open({socket.toStdString()}) != nullptr, 30000);

    // The monitor finds the service where the device client looks first.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QStringList messages;
    CKestrineView::Services services;
    services.showMessage = [&messages](QWidget*, const QString& text) { messages << text; };
    CMainFrame frame(services);
    frame.InitialUpdateFrame();
    frame.show();
    QVERIFY(frame.view()->HasDevice());

    frame.action(cmd::ID_FILE_START)->trigger();
    QCOMPARE(frame.view()->state(), Running);
    const DumpText& got = frame.view()->core().dumpText();
    QTRY_VERIFY_WITH_TIMEOUT(got.blocksAdded() >= want.blocksAdded(), 60000);
    QCOMPARE(got.blocksAdded(), want.blocksAdded());

    frame.action(cmd::ID_VIEW_PACKET_DUMP)->trigger();
    MyPacketDumpDialog* dialog = frame.view()->dumpDialog();
    QVERIFY(dialog->isVisible());
    const QString text = dialog->view()->Text();
    QVERIFY2(text.startsWith(Shown(want.Block(0))), qPrintable(text.left(200)));
    QCOMPARE(text, Shown(want.Text()));

    frame.action(cmd::ID_FILE_STOP)->trigger();
    QCOMPARE(frame.view()->state(), Stopped);
    QVERIFY(messages.isEmpty());

    service.terminate();
    QVERIFY(service.waitForFinished(30000));
}

QTEST_MAIN(ReplayTest)
#include "replay_test.moc"
