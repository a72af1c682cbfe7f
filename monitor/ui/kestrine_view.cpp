// SPDX-License-Identifier: Apache-2.0
#include "monitor/ui/kestrine_view.h"

#include <QAction>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

#include "capture/captured_packet.h"
#include "ui_shared/dialog_units.h"
#include "monitor/ui/frame_placement.h"
#include "monitor/ui/quality_names.h"
#include "monitor/flow_table.h"
#include "monitor/monitor_core.h"
#include "monitor/tables/table_filler.h"
#include "dump/ui/packet_dump_dialog.h"
#include "quality/ui/stream_quality_window.h"
#include "ui_shared/resources.h"
#include "listctrl/ui/sortable_list_ctrl.h"
#include "ui_shared/string_table.h"

namespace str = kestrine::str;

namespace {

const QString kNoDriverAtStart = QStringLiteral("Can't detect driver! Please install the driver first...");
const QString kNoDriver = QStringLiteral("Can't detect driver!Please install the driver first!");
const QString kStartRefused = QStringLiteral("Starting the monitor function error!");
const QString kPauseRefused = QStringLiteral("Pausing the monitor function error!");
const QString kStopRefused = QStringLiteral("Stopping the monitor function error!");
const QString kIoError = QStringLiteral("IO Error!");

struct DluBox {
    int x, y, width, height;
    QRect pixels(const kestrine::DialogUnits& units) const { return units.Rect(x, y, width, height); }
};

QGroupBox* AddGroup(QWidget* form, const kestrine::DialogUnits& units, const char* title, DluBox box) {
    auto* group = new QGroupBox(QString::fromLatin1(title), form);
    group->setGeometry(box.pixels(units));
    return group;
}

// A table inside its group box; `box` is in the form's coordinates.
CSortableListCtrl* AddTable(QGroupBox* group, const kestrine::DialogUnits& units, const char* objectName,
                            const char* accessibleName, const char* help, DluBox box) {
    auto* table = new CSortableListCtrl(group);
    table->setObjectName(QString::fromLatin1(objectName));
    table->setAccessibleName(QString::fromLatin1(accessibleName));
    table->setWhatsThis(QString::fromLatin1(help));
    table->setGeometry(box.pixels(units).translated(-group->pos()));
    return table;
}

}  // namespace

CKestrineView::CKestrineView(Services services, QWidget* parent)
    : QScrollArea(parent), m_services(std::move(services)), m_imageList(QSize(16, 16)) {
    setObjectName(QStringLiteral("kestrineView"));
    setFrameShape(QFrame::NoFrame);
    kestrine::InitResources();
    BuildForm();
    m_core = std::make_unique<kestrine::MonitorCore>();
    m_tables = std::make_unique<kestrine::TableFiller>(
        *m_core, kestrine::MonitorTables{m_sentList->rows(), m_receivedList->rows(), m_sdesList->rows(),
                                         m_directionList->rows(), m_totalsList->rows()});
    m_timer.setInterval(kestrine::kPollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CKestrineView::OnTimer);

    OpenCaptureDevice();
    if (!m_device) Message(kNoDriverAtStart);
}

CKestrineView::~CKestrineView() {
    // The dump and quality windows belong to the main window but read the
    // core, which goes with this view.
    delete m_dumpDialog.data();
    delete m_qualityWindow.data();
}

void CKestrineView::BuildForm() {
    // The form and everything on it in the dialog font, laid out in its units.
    setFont(kestrine::DialogFont());
    const kestrine::DialogUnits units = kestrine::DialogUnits::ForFont(font());
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("monitorForm"));
    m_form->setFixedSize(units.Size(561, 384));

    // In tab order: Sent, Received, the two statistics tables, SDES.
    QGroupBox* sent = AddGroup(m_form, units, "Sent", {3, 7, 285, 187});
    m_sentList = AddTable(sent, units, "sentList", "Sent", str::kHelpSent, {6, 17, 279, 169});
    QGroupBox* received = AddGroup(m_form, units, "Received", {3, 200, 285, 177});
    m_receivedList = AddTable(received, units, "receivedList", "Received", str::kHelpReceived, {6, 211, 280, 163});
    QGroupBox* statistics = AddGroup(m_form, units, "Global Statistics", {292, 7, 262, 188});
    m_totalsList = AddTable(statistics, units, "totalsList", "Global Statistics, sent and received together",
                            str::kHelpTotals, {295, 17, 255, 83});
    m_directionList = AddTable(statistics, units, "directionList", "Global Statistics, sent and received apart",
                               str::kHelpDirections, {296, 106, 255, 85});
    QGroupBox* sdes = AddGroup(m_form, units, "Global SDES Information", {291, 200, 263, 177});
    m_sdesList = AddTable(sdes, units, "sdesList", "Global SDES Information", str::kHelpSdes, {298, 211, 252, 163});

    setWidget(m_form);
}

void CKestrineView::OpenCaptureDevice() {
    if (m_services.openDevice)
        m_device = m_services.openDevice();
    else
        m_device = kestrine::SocketCaptureDevice::OpenDefault();
}

void CKestrineView::OnInitialUpdate() {
    // A second initial update would add every column and row again.
    if (m_initialised) return;
    m_initialised = true;

    m_dumpDialog = new MyPacketDumpDialog(window());
    connect(m_dumpDialog, &MyPacketDumpDialog::hiddenByUser, this, &CKestrineView::commandStateChanged);
    m_dumpDialog->Follow(&m_core->dumpText());
    m_dumpDialog->SetPeerOf([core = m_core.get()](uint32_t flow) {
        return QString::fromStdString(core->flows().RemoteOf(flow));
    });
    m_qualityWindow = new StreamQualityWindow(window());
    connect(m_qualityWindow, &StreamQualityWindow::hiddenByUser, this, &CKestrineView::commandStateChanged);
    m_qualityWindow->Follow(&m_core->quality(), kestrine::QualityNames(*m_core));

    SetUpImageList();
    m_sentList->SetSmallImageList(&m_imageList);
    m_receivedList->SetSmallImageList(&m_imageList);
    m_tables->SetUpTables();

    PlaceFrame();
    ResetStatistics();
    FitFrameToForm();
    SetState(Stopped);
}

void CKestrineView::SetUpImageList() {
    // In the order of the loss levels: none known, low, medium, high.
    for (const char* name : {"loss-grey", "loss-green", "loss-yellow", "loss-red"})
        m_imageList.Add(QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))));
}

void CKestrineView::PlaceFrame() {
    QWidget* frame = window();
    if (frame == this) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize();
    frame->move(kestrine::CentredOrigin(screenSize.width(), kestrine::kFrameWidth),
                kestrine::CentredOrigin(screenSize.height(), kestrine::kFrameHeight));
    frame->setFixedSize(kestrine::kFrameWidth, kestrine::kFrameHeight);
    frame->raise();
    if (QLayout* layout = frame->layout()) layout->activate();
}

void CKestrineView::FitFrameToForm() {
    QWidget* frame = window();
    if (frame == this) return;
    // The frame takes the size that just holds the form, smaller or larger than
    // it was, but no larger than the screen's free area; then it is centred
    // again at that size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize chrome = frame->size() - maximumViewportSize();
    const int scrollBar = std::max(verticalScrollBar()->sizeHint().width(), horizontalScrollBar()->sizeHint().height());
    const QSize size = kestrine::FitFrame(chrome, m_form->size(), screen->availableGeometry().size(), scrollBar);
    if (size != frame->size()) {
        frame->setFixedSize(size);
        if (QLayout* layout = frame->layout()) layout->activate();
    }
    const QSize screenSize = screen->geometry().size();
    frame->move(kestrine::CentredOrigin(screenSize.width(), size.width()),
                kestrine::CentredOrigin(screenSize.height(), size.height()));
}

void CKestrineView::ResetStatistics() {
    m_core->ResetStatistics();
    m_tables->ResetStatistics();
}

void CKestrineView::ClearCapturedData() {
    m_core->ClearCapturedData();
    m_tables->UpdateLiveTables();
    FollowNotShown();
}

bool CKestrineView::Request(uint32_t code) {
    uint32_t bytesReturned = 0;
    return m_device->IoControl(code, {}, bytesReturned);
}

void CKestrineView::SetState(MonitorState state) {
    m_state = state;
    emit commandStateChanged();
}

void CKestrineView::Message(const QString& text) {
    QWidget* parent = window()->isVisible() ? window() : nullptr;
    if (m_services.showMessage)
        m_services.showMessage(parent, text);
    else
        kestrine::ShowMessageBox(parent, text);
}

void CKestrineView::OnStart() {
    ClearCapturedData();
    if (!m_device) {
        Message(kNoDriver);
        return;
    }
    if (!Request(kestrine::IOCTL_CAPTURE_START)) {
        Message(kStartRefused);
        return;
    }
    m_timer.start();
    SetDropped(0);  // the service counts afresh from a Start
    SetState(Running);
}

void CKestrineView::OnPause() {
    if (!m_device) {
        Message(kNoDriver);
        return;
    }
    if (!Request(kestrine::IOCTL_CAPTURE_PAUSE)) {
        Message(kPauseRefused);
        return;
    }
    m_timer.stop();
    SetState(Paused);
}

void CKestrineView::OnStop() {
    if (!m_device) {
        Message(kNoDriver);
        return;
    }
    if (!Request(kestrine::IOCTL_CAPTURE_STOP)) {
        Message(kStopRefused);
        return;
    }
    m_timer.stop();
    SetState(Stopped);
}

void CKestrineView::OnExit() {
    m_timer.stop();
    ClearCapturedData();
    // Closing the connection is all the service hears: no stop request.
    m_device.reset();
    if (QWidget* frame = window(); frame != this) frame->close();
}

void CKestrineView::OnTimer() {
    // A tick that comes while the "IO Error!" box is open is dropped: one poll
    // cycle at a time, and the next tick polls again.
    if (m_inPollCycle || !m_device) return;
    m_inPollCycle = true;
    // The box shows over the tables as they stand when the read failed.
    m_core->RunPollCycle(*m_device, [this] {
        m_tables->UpdateLiveTables();
        Message(kIoError);
    });
    m_tables->Update();
    FollowNotShown();
    ReadDropped();
    m_inPollCycle = false;
    // A hidden dump window catches up when it is shown (OnPacketDump); taking
    // in every cycle's blocks while nobody sees them cost as much as the cycle.
    if (m_dumpDialog && m_dumpDialog->isVisible()) m_dumpDialog->Refresh();
    // Likewise the quality window: the core keeps the figures either way.
    if (m_qualityWindow && m_qualityWindow->isVisible()) m_qualityWindow->Refresh();
}

void CKestrineView::ReadDropped() {
    // A failure here is the poll cycle's to report, once; this only reads.
    kestrine::CaptureStats stats;
    if (m_device && m_device->ReadStats(stats) == kestrine::ICaptureDevice::StatsRead::Done) SetDropped(stats.lost());
}

void CKestrineView::FollowNotShown() {
    const uint64_t streams = m_core->leftOut().streams;
    if (streams == m_notShown) return;
    m_notShown = streams;
    emit notShownChanged(streams);
}

void CKestrineView::SetDropped(uint64_t dropped) {
    if (dropped == m_dropped) return;
    m_dropped = dropped;
    emit droppedChanged(dropped);
}

void CKestrineView::OnPacketDump() {
    if (!m_dumpDialog) return;
    if (m_dumpDialog->IsDumpHidden()) {
        PlaceDumpWindow();
        m_dumpDialog->ShowDump();
    } else {
        m_dumpDialog->HideDump();
    }
    emit commandStateChanged();
}

void CKestrineView::OnStreamQuality() {
    if (!m_qualityWindow) return;
    if (m_qualityWindow->IsQualityHidden())
        m_qualityWindow->ShowQuality();
    else
        m_qualityWindow->HideQuality();
    emit commandStateChanged();
}

void CKestrineView::PlaceDumpWindow() {
    // At the top-left corner of the main window's client area, the first time
    // only: after that it stays where the user moves it.
    if (m_dumpPlaced) return;
    m_dumpPlaced = true;
    QWidget* frame = window();
    if (frame == this) return;
    int menuHeight = 0;
    if (auto* mainWindow = qobject_cast<QMainWindow*>(frame); mainWindow && mainWindow->menuWidget())
        menuHeight = mainWindow->menuWidget()->height();
    m_dumpDialog->move(frame->mapToGlobal(QPoint(0, menuHeight)));
}

void CKestrineView::OnUpdateStart(QAction* action) const { action->setEnabled(m_state != Running); }

void CKestrineView::OnUpdatePause(QAction* action) const { action->setEnabled(m_state == Running); }

void CKestrineView::OnUpdateStop(QAction* action) const { action->setEnabled(m_state != Stopped); }

void CKestrineView::OnUpdatePacketDump(QAction* action) const {
    action->setEnabled(true);
    action->setChecked(m_dumpDialog && !m_dumpDialog->IsDumpHidden());
}

void CKestrineView::OnUpdateStreamQuality(QAction* action) const {
    action->setEnabled(true);
    action->setChecked(m_qualityWindow && !m_qualityWindow->IsQualityHidden());
}
