#pragma once
// A main window over a fake capture device (or none), whose messages are
// recorded instead of shown.

#include <QAction>
#include <QStringList>

#include <functional>
#include <memory>

#include "tests/app/fake_device.h"
#include "app/main_frame.h"

namespace kestrine::test {

struct FrameHarness {
    std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();
    QStringList messages;
    std::function<void()> onMessage;  // runs while a message would be open
    std::unique_ptr<CMainFrame> frame;

    explicit FrameHarness(bool withDevice = true)
    {
        CKestrineView::Services services;
        services.openDevice = [this, withDevice]() -> std::unique_ptr<ICaptureDevice> {
            if (!withDevice)
                return nullptr;
            return std::make_unique<FakeDevice>(log);
        };
        services.showMessage = [this](QWidget*, const QString& text) {
            messages << text;
            if (onMessage)
                onMessage();
        };
        frame = std::make_unique<CMainFrame>(services);
        frame->InitialUpdateFrame();
    }

    CKestrineView& view() { return *frame->view(); }
    QAction* action(int id) { return frame->action(id); }
    void run(int id) { action(id)->trigger(); }
};

}  // namespace kestrine::test
