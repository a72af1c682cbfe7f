// SPDX-License-Identifier: Apache-2.0
#pragma once
// The monitor's one view: the form of four group boxes and five tables, the
// capture device and the capture state, the 500 ms poll timer, the packet
// dump window and the stream quality window. The poll cycle and what it
// learns are MonitorCore's, the tables' rows a TableFiller's; this class
// turns the user's commands into device requests and messages.

#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <memory>

#include "capture/capture_device.h"
#include "listctrl/ui/image_list.h"
#include "ui_shared/message_sink.h"
#include "dump/ui/packet_dump_dialog.h"
#include "quality/ui/stream_quality_window.h"

class CSortableListCtrl;
class QAction;

namespace kestrine {
class MonitorCore;
class TableFiller;
}

enum MonitorState { Stopped = 0, Running = 1, Paused = 2 };

class CKestrineView : public QScrollArea {
    Q_OBJECT
public:
    using DeviceOpener = std::function<std::unique_ptr<kestrine::ICaptureDevice>()>;

    struct Services {
        DeviceOpener openDevice;            // the capture service when empty
        kestrine::MessageSink showMessage;  // a modal message box when empty
    };

    // Opens the capture device; a missing device is reported here, before
    // any window shows.
    explicit CKestrineView(Services services = {}, QWidget* parent = nullptr);
    ~CKestrineView() override;

    // Sets up the tables and the dump window and places the main window. Runs
    // once; later calls do nothing.
    void OnInitialUpdate();

    // Commands.
    void OnStart();
    void OnPause();
    void OnStop();
    void OnExit();
    void OnPacketDump();
    void OnStreamQuality();
    void OnTimer();

    // Command states, applied to the command's menu item and toolbar button.
    void OnUpdateStart(QAction* action) const;
    void OnUpdatePause(QAction* action) const;
    void OnUpdateStop(QAction* action) const;
    void OnUpdatePacketDump(QAction* action) const;
    void OnUpdateStreamQuality(QAction* action) const;

    void ClearCapturedData();
    void ResetStatistics();

    MonitorState state() const { return m_state; }
    bool IsTimerArmed() const { return m_timer.isActive(); }
    bool HasDevice() const { return m_device != nullptr; }
    // Records the service dropped for this monitor since its Start, and
    // packets the kernel dropped; 0 when the service does not count them.
    uint64_t dropped() const { return m_dropped; }
    uint64_t notShown() const { return m_notShown; }
    kestrine::MonitorCore& core() { return *m_core; }
    kestrine::TableFiller& tables() { return *m_tables; }
    MyPacketDumpDialog* dumpDialog() const { return m_dumpDialog; }
    StreamQualityWindow* qualityWindow() const { return m_qualityWindow; }
    CSortableListCtrl* sentList() const { return m_sentList; }
    CSortableListCtrl* receivedList() const { return m_receivedList; }
    CSortableListCtrl* sdesList() const { return m_sdesList; }
    CSortableListCtrl* directionList() const { return m_directionList; }
    CSortableListCtrl* totalsList() const { return m_totalsList; }
    QWidget* form() const { return m_form; }

signals:
    // The state of a command may have changed: menus and toolbar follow.
    void commandStateChanged();
    void droppedChanged(quint64 dropped);
    // Streams the tables' limit left out, since the Start (a forged spray).
    void notShownChanged(quint64 streams);

private:
    void BuildForm();
    void OpenCaptureDevice();
    void SetUpImageList();
    void PlaceFrame();
    void FitFrameToForm();
    void PlaceDumpWindow();
    // Sends a control request; false when it is refused.
    bool Request(uint32_t code);
    void SetState(MonitorState state);
    // Asks the service for its counts, when it keeps them.
    void ReadDropped();
    void SetDropped(uint64_t dropped);
    void FollowNotShown();
    void Message(const QString& text);

    Services m_services;
    std::unique_ptr<kestrine::ICaptureDevice> m_device;
    QPointer<MyPacketDumpDialog> m_dumpDialog;
    QPointer<StreamQualityWindow> m_qualityWindow;
    MonitorState m_state = Stopped;
    QWidget* m_form = nullptr;
    CSortableListCtrl* m_sentList = nullptr;
    CSortableListCtrl* m_receivedList = nullptr;
    CSortableListCtrl* m_sdesList = nullptr;
    CSortableListCtrl* m_directionList = nullptr;
    CSortableListCtrl* m_totalsList = nullptr;
    CImageList m_imageList;
    std::unique_ptr<kestrine::MonitorCore> m_core;
    std::unique_ptr<kestrine::TableFiller> m_tables;  // declared after the core it follows
    QTimer m_timer;
    bool m_initialised = false;
    bool m_dumpPlaced = false;
    bool m_inPollCycle = false;
    uint64_t m_dropped = 0;
    uint64_t m_notShown = 0;
};
