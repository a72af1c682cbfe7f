// SPDX-License-Identifier: Apache-2.0
#include "app/kestrine_app.h"

#include "app/about_dialog.h"
#include "ui_shared/command_ids.h"
#include "app/kestrine_doc.h"
#include "app/main_frame.h"
#include "ui_shared/resources.h"
#include "ui_shared/string_table.h"

#include <QAction>

CKestrineApp::CKestrineApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Only the settings store is named; the monitor keeps nothing in it.
    setOrganizationName(QString::fromLatin1(kestrine::str::kSettingsOrganisation));
    // No display name: Qt would add it to every caption that does not already
    // end with it ("Packet Dump — Kestrine"). Each window names itself.
    setApplicationName(QString::fromLatin1(kestrine::str::kAppTitle));
    setApplicationVersion(QStringLiteral("1.0"));
    kestrine::InitResources();
    setWindowIcon(kestrine::ProgramIcon());
}

CKestrineApp::~CKestrineApp() { delete m_mainFrame.data(); }

bool CKestrineApp::InitInstance(CKestrineView::Services services) {
    m_document = std::make_unique<CKestrineDoc>();
    if (!m_document->OnNewDocument()) return false;

    // Building the view opens the capture device, and a missing one is
    // reported before the main window shows.
    auto* frame = new CMainFrame(std::move(services));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    m_mainFrame = frame;
    connect(frame->action(kestrine::cmd::ID_APP_ABOUT), &QAction::triggered, this, &CKestrineApp::OnAppAbout);

    frame->InitialUpdateFrame();
    frame->show();
    return true;
}

void CKestrineApp::OnAppAbout() {
    CAboutDlg about(m_mainFrame);
    about.exec();
}
