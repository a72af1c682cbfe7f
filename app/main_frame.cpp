// SPDX-License-Identifier: Apache-2.0
#include "app/main_frame.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWhatsThis>

#include "ui_shared/command_ids.h"
#include "ui_shared/resources.h"
#include "ui_shared/string_table.h"

using namespace kestrine::cmd;

namespace {

// Buttons of commands that have no prompt show no tooltip either.
constexpr char kNoTooltip[] = "kestrineNoTooltip";

// The part of a prompt before the first newline: "Show or hide the toolbar\nToggle ToolBar" gives
// "Show or hide the toolbar". A prompt with no newline comes back whole.
QString StatusText(const char* prompt) { return QString::fromLatin1(prompt).section(QLatin1Char('\n'), 0, 0); }

// The part after the first newline, "Toggle ToolBar" for the same prompt; empty when the prompt
// has no newline.
QString TooltipText(const char* prompt) { return QString::fromLatin1(prompt).section(QLatin1Char('\n'), 1, 1); }

}  // namespace

// With CustomizeWindowHint the caption gets just the parts listed here, and the maximise button is
// left out of them.
CMainFrame::CMainFrame(CKestrineView::Services services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QString::fromLatin1(kestrine::str::kAppTitle));
    setWindowIcon(kestrine::ProgramIcon());
    // Built before OnCreate, because ConnectCommands connects to m_view. `services` is moved from
    // here and must not be read afterwards. As a child of the frame, the view is deleted with it.
    m_view = new CKestrineView(std::move(services), this);
    setCentralWidget(m_view);
    OnCreate();
}

// The order matters. The menus and the toolbar look up actions that CreateActions registered, and
// ConnectCommands needs both bars as well as the actions. What the view emits before the last step
// does not reach the frame; InitialUpdateFrame later reads the command states afresh.
void CMainFrame::OnCreate() {
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    ConnectCommands();
}

// Makes an action owned by the frame and registers it under its id, which is how every later step
// finds it. An id added twice would leave the map with the newer action, while the older one lived
// on as a child of the frame.
QAction* CMainFrame::AddCommand(int commandId, const QString& text, const char* prompt) {
    auto* action = new QAction(text, this);
    action->setData(commandId);
    if (prompt) {
        action->setStatusTip(StatusText(prompt));
        action->setToolTip(TooltipText(prompt));
    } else {
        // QAction falls back to its text when it has no tooltip, so leaving the tooltip unset is
        // not enough. The mark tells CreateToolBar which buttons need their tooltips filtered out.
        action->setProperty(kNoTooltip, true);
    }
    m_actions[commandId] = action;
    return action;
}

void CMainFrame::CreateActions() {
    // The ":/toolbar/..." paths below are looked up in Qt's resource system, so the resources are
    // set up before the first icon is made.
    kestrine::InitResources();
    QAction* start = AddCommand(ID_FILE_START, QStringLiteral("Start"));
    start->setIcon(QIcon(QStringLiteral(":/toolbar/start.png")));
    start->setWhatsThis(QString::fromLatin1(kestrine::str::kHelpStart));
    QAction* stop = AddCommand(ID_FILE_STOP, QStringLiteral("Stop"));
    stop->setIcon(QIcon(QStringLiteral(":/toolbar/stop.png")));
    stop->setWhatsThis(QString::fromLatin1(kestrine::str::kHelpStop));
    QAction* pause = AddCommand(ID_FILE_PAUSE, QStringLiteral("Pause"));
    pause->setIcon(QIcon(QStringLiteral(":/toolbar/pause.png")));
    pause->setWhatsThis(QString::fromLatin1(kestrine::str::kHelpPause));
    AddCommand(ID_APP_EXIT, QStringLiteral("E&xit"), kestrine::str::kPromptExit);

    QAction* dump = AddCommand(ID_VIEW_PACKET_DUMP, QStringLiteral("Packet Dump"));
    dump->setIcon(QIcon(QStringLiteral(":/toolbar/packet-dump.png")));
    dump->setWhatsThis(QString::fromLatin1(kestrine::str::kHelpPacketDump));
    dump->setCheckable(true);
    QAction* quality = AddCommand(ID_VIEW_STREAM_QUALITY, QString::fromLatin1(kestrine::str::kQualityWindowTitle));
    quality->setWhatsThis(QString::fromLatin1(kestrine::str::kHelpStreamQuality));
    quality->setCheckable(true);

    QAction* toolbar = AddCommand(ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"), kestrine::str::kPromptToolbar);
    // Both bars start visible, so their actions start checked; from then on UpdateCommandUI takes
    // the mark from the bar itself.
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    QAction* statusBarAction =
        AddCommand(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"), kestrine::str::kPromptStatusBar);
    statusBarAction->setCheckable(true);
    statusBarAction->setChecked(true);

    QAction* about = AddCommand(ID_APP_ABOUT, QStringLiteral("&About Kestrine..."), kestrine::str::kPromptAbout);
    about->setIcon(QIcon(QStringLiteral(":/toolbar/about.png")));
    about->setWhatsThis(QString::fromLatin1(kestrine::str::kHelpAbout));

    // A key only, on no menu or button; application-wide, so that it works
    // from the dump window too.
    QAction* contextHelp = AddCommand(ID_CONTEXT_HELP, QStringLiteral("What's This?"));
    contextHelp->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    contextHelp->setShortcutContext(Qt::ApplicationShortcut);
    connect(contextHelp, &QAction::triggered, this, [] { QWhatsThis::enterWhatsThisMode(); });
    // A shortcut works only once its action belongs to a widget. No menu or toolbar takes this
    // one, so the frame itself does.
    addAction(contextHelp);

    // The document holds nothing to start afresh, open or save: these keys are
    // taken so that they reach nothing else, and do nothing.
    const std::pair<int, QKeySequence::StandardKey> documentKeys[] = {
        {ID_FILE_NEW, QKeySequence::New}, {ID_FILE_OPEN, QKeySequence::Open}, {ID_FILE_SAVE, QKeySequence::Save}};
    for (const auto& [id, key] : documentKeys) {
        // Nothing is connected to these actions, so the key press ends here. They too must be
        // added to the frame for the shortcut to be live.
        QAction* action = AddCommand(id, QString());
        action->setShortcut(key);
        addAction(action);
    }
}

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(action(ID_FILE_START));
    file->addAction(action(ID_FILE_STOP));
    file->addAction(action(ID_FILE_PAUSE));
    file->addSeparator();
    file->addAction(action(ID_APP_EXIT));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(action(ID_VIEW_TOOLBAR));
    view->addAction(action(ID_VIEW_STATUS_BAR));
    view->addAction(action(ID_VIEW_PACKET_DUMP));
    view->addAction(action(ID_VIEW_STREAM_QUALITY));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(action(ID_APP_ABOUT));

    // Refreshing just before a menu opens also covers changes no connected signal announces, such
    // as the status bar being hidden by other code.
    for (QMenu* menu : {file, view, help}) connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setWindowTitle(QStringLiteral("Toolbar"));
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : {ID_FILE_START, ID_FILE_STOP, ID_FILE_PAUSE, ID_VIEW_PACKET_DUMP, ID_APP_ABOUT}) {
        QAction* command = action(id);
        m_toolBar->addAction(command);
        // The button exists only after addAction, so the filter goes on here. Start, Stop, Pause
        // and Packet Dump get it; About has a prompt and keeps its tooltip.
        if (command->property(kNoTooltip).toBool()) m_toolBar->widgetForAction(command)->installEventFilter(this);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::CreateStatusBar() {
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(m_statusBar);
    m_messagePane = new QLabel(QString::fromLatin1(kestrine::str::kIdleMessage), m_statusBar);
    m_messagePane->setObjectName(QStringLiteral("messagePane"));
    // The stretch of 1 gives this pane the spare width. Being an ordinary widget, it is covered
    // while a temporary message such as a status tip shows; the permanent widgets added below stay
    // in view.
    m_statusBar->addWidget(m_messagePane, 1);
    m_droppedPane = new QLabel(m_statusBar);
    m_droppedPane->setObjectName(QStringLiteral("droppedPane"));
    m_droppedPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusBar->addPermanentWidget(m_droppedPane);
    m_droppedPane->hide();  // adding it showed it
    m_notShownPane = new QLabel(m_statusBar);
    m_notShownPane->setObjectName(QStringLiteral("notShownPane"));
    m_notShownPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusBar->addPermanentWidget(m_notShownPane);
    m_notShownPane->hide();
    // The lock keys' states are not told on every platform (X11 among them),
    // so the indicators show greyed, as an unlit indicator would.
    for (const char* text :
         {kestrine::str::kIndicatorCaps, kestrine::str::kIndicatorNum, kestrine::str::kIndicatorScroll}) {
        auto* indicator = new QLabel(QString::fromLatin1(text), m_statusBar);
        indicator->setObjectName(QStringLiteral("indicator%1").arg(QLatin1String(text)));
        indicator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        indicator->setAlignment(Qt::AlignCenter);
        // Measured from the longest of the three texts, so that CAP, NUM and SCRL get the same
        // minimum width.
        indicator->setMinimumWidth(indicator->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 8);
        indicator->setEnabled(false);
        m_statusBar->addPermanentWidget(indicator);
    }
}

void CMainFrame::ConnectCommands() {
    connect(action(ID_FILE_START), &QAction::triggered, m_view, &CKestrineView::OnStart);
    connect(action(ID_FILE_STOP), &QAction::triggered, m_view, &CKestrineView::OnStop);
    connect(action(ID_FILE_PAUSE), &QAction::triggered, m_view, &CKestrineView::OnPause);
    connect(action(ID_APP_EXIT), &QAction::triggered, m_view, &CKestrineView::OnExit);
    connect(action(ID_VIEW_PACKET_DUMP), &QAction::triggered, m_view, &CKestrineView::OnPacketDump);
    connect(action(ID_VIEW_STREAM_QUALITY), &QAction::triggered, m_view, &CKestrineView::OnStreamQuality);
    // triggered carries the action's new check state, which goes straight to setVisible: checked
    // shows the bar, unchecked hides it.
    connect(action(ID_VIEW_TOOLBAR), &QAction::triggered, m_toolBar, &QWidget::setVisible);
    connect(action(ID_VIEW_STATUS_BAR), &QAction::triggered, m_statusBar, &QWidget::setVisible);
    // The toolbar can also be hidden without this command, for instance from the main window's own
    // context menu; the check mark then follows.
    connect(m_toolBar, &QToolBar::visibilityChanged, this, &CMainFrame::UpdateCommandUI);
    connect(m_view, &CKestrineView::commandStateChanged, this, &CMainFrame::UpdateCommandUI);
    connect(m_view, &CKestrineView::droppedChanged, this, &CMainFrame::ShowDropped);
    connect(m_view, &CKestrineView::notShownChanged, this, &CMainFrame::ShowNotShown);
}

// A count of 0 hides the pane again, so it does not linger once the count has been reset.
void CMainFrame::ShowDropped(quint64 dropped) {
    m_droppedPane->setText(QString::fromLatin1(kestrine::str::kDroppedPane).arg(dropped));
    m_droppedPane->setVisible(dropped > 0);
}

void CMainFrame::ShowNotShown(quint64 streams) {
    m_notShownPane->setText(QString::fromLatin1(kestrine::str::kNotShownPane).arg(streams));
    m_notShownPane->setVisible(streams > 0);
}

// The view goes first, since the command states are read from it.
void CMainFrame::InitialUpdateFrame() {
    m_view->OnInitialUpdate();
    UpdateCommandUI();
}

// Uses find, so that asking for an unknown id adds no null entry. Callers in this class use the
// result unchecked: an id must be registered in CreateActions before it is used elsewhere.
QAction* CMainFrame::action(int commandId) const {
    const auto found = m_actions.find(commandId);
    return found == m_actions.end() ? nullptr : found->second;
}

void CMainFrame::UpdateCommandUI() {
    m_view->OnUpdateStart(action(ID_FILE_START));
    m_view->OnUpdatePause(action(ID_FILE_PAUSE));
    m_view->OnUpdateStop(action(ID_FILE_STOP));
    m_view->OnUpdatePacketDump(action(ID_VIEW_PACKET_DUMP));
    m_view->OnUpdateStreamQuality(action(ID_VIEW_STREAM_QUALITY));
    // isHidden, not isVisible: before the frame is shown its children are not visible, and
    // InitialUpdateFrame would clear both marks. setChecked does not emit triggered, so this
    // cannot loop back into setVisible.
    action(ID_VIEW_TOOLBAR)->setChecked(!m_toolBar->isHidden());
    action(ID_VIEW_STATUS_BAR)->setChecked(!m_statusBar->isHidden());
}

bool CMainFrame::event(QEvent* event) {
    // Every top-level window is told when the help mode begins and ends.
    if (event->type() == QEvent::EnterWhatsThisMode) {
        // A temporary message would cover the pane whose text is set next.
        m_statusBar->clearMessage();
        m_messagePane->setText(QString::fromLatin1(kestrine::str::kContextHelpMessage));
    } else if (event->type() == QEvent::LeaveWhatsThisMode) {
        m_messagePane->setText(QString::fromLatin1(kestrine::str::kIdleMessage));
    }
    // The event is only observed, so the base class still gets it.
    return QMainWindow::event(event);
}

// Installed only on toolbar buttons whose command has no prompt. Returning true swallows the
// tooltip request, which would otherwise show the action's text, "Start" for example; other events
// pass through.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) return true;
    return QMainWindow::eventFilter(watched, event);
}
