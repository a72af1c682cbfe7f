// SPDX-License-Identifier: Apache-2.0
// The captions of the program's windows as a window manager reads them from
// the X server (_NET_WM_NAME), under the program's own application object:
// Qt adds the application's display name to a caption when one is set, so
// checking windowTitle() alone would not see it. Runs under xvfb-run.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "ui_shared/command_ids.h"
#include "app/kestrine_app.h"
#include "app/main_frame.h"
#include "dump/ui/packet_dump_dialog.h"
#include "quality/ui/stream_quality_window.h"
#include "tests/support/device_handle.h"
#include "tests/support/scripted_device.h"

// Xlib's macros (None, KeyPress, ...) would spoil the Qt headers above.
#include "tests/app/x11_windows.h"

using namespace kestrine;
using kestrine::test::DeviceHandle;
using kestrine::test::ScriptedDevice;

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

QString Caption(Display* display, QWidget* window) {
    if (!QTest::qWaitForWindowExposed(window)) return QStringLiteral("(not shown)");
    return QString::fromStdString(test::WindowManagerTitle(display, Window(window->winId())));
}

// The caption of the modal window that `open` runs, read while it is open;
// then it is closed, and `open` returns.
QString ModalCaption(Display* display, const std::function<void()>& open) {
    QString caption = QStringLiteral("(no modal window)");
    QTimer whileOpen;
    whileOpen.setSingleShot(true);
    QObject::connect(&whileOpen, &QTimer::timeout, [&] {
        QWidget* modal = nullptr;
        if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; })) return;
        caption = Caption(display, modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
    });
    whileOpen.start(0);
    open();
    return caption;
}

}  // namespace

class WindowTitlesTest : public QObject {
    Q_OBJECT
private slots:
    void eachWindowIsCaptionedWithItsOwnName();
};

void WindowTitlesTest::eachWindowIsCaptionedWithItsOwnName() {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    QVERIFY2(display, "no X display; run under xvfb-run");
    auto* app = qobject_cast<CKestrineApp*>(QCoreApplication::instance());
    QVERIFY(app);
    auto device = std::make_shared<ScriptedDevice>();
    CKestrineView::Services services;
    services.openDevice = [device] { return std::make_unique<DeviceHandle>(device); };
    QVERIFY(app->InitInstance(services));
    CMainFrame* frame = app->mainFrame();

    QCOMPARE(Caption(display.get(), frame), QStringLiteral("Kestrine"));

    frame->action(cmd::ID_VIEW_PACKET_DUMP)->trigger();
    QCOMPARE(Caption(display.get(), frame->view()->dumpDialog()), QStringLiteral("Packet Dump"));

    frame->action(cmd::ID_VIEW_STREAM_QUALITY)->trigger();
    QCOMPARE(Caption(display.get(), frame->view()->qualityWindow()), QStringLiteral("Stream Quality"));

    QCOMPARE(ModalCaption(display.get(), [frame] { frame->action(cmd::ID_APP_ABOUT)->trigger(); }),
             QStringLiteral("About Kestrine"));

    // A message: the box the view opens when the service refuses to start.
    device->refused.insert(IOCTL_CAPTURE_START);
    QCOMPARE(ModalCaption(display.get(), [frame] { frame->action(cmd::ID_FILE_START)->trigger(); }),
             QStringLiteral("Kestrine"));
    frame->close();
}

int main(int argc, char** argv) {
    CKestrineApp app(argc, argv);
    WindowTitlesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_titles_test.moc"
