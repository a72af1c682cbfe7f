// SPDX-License-Identifier: Apache-2.0
#pragma once
// A main window over a scripted capture device (or none), whose messages are
// recorded instead of shown.

#include <QAction>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/main_frame.h"
#include "tests/support/device_handle.h"
#include "tests/support/scripted_device.h"

namespace kestrine::test {

struct FrameHarness {
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    QStringList messages;
    std::function<void()> onMessage;  // runs while a message would be open
    std::unique_ptr<CMainFrame> frame;

    explicit FrameHarness(bool withDevice = true) {
        CKestrineView::Services services;
        services.openDevice = [this, withDevice]() -> std::unique_ptr<ICaptureDevice> {
            if (!withDevice) return nullptr;
            return std::make_unique<DeviceHandle>(device);
        };
        services.showMessage = [this](QWidget*, const QString& text) {
            messages << text;
            if (onMessage) onMessage();
        };
        frame = std::make_unique<CMainFrame>(services);
        frame->InitialUpdateFrame();
    }

    CKestrineView& view() { return *frame->view(); }
    QAction* action(int id) { return frame->action(id); }
    void run(int id) { action(id)->trigger(); }
    // Only the harness holds the device: the view has let its handle go.
    bool deviceClosed() const { return device.use_count() == 1; }
};

}  // namespace kestrine::test
