// SPDX-License-Identifier: Apache-2.0
#pragma once
// The application: names the settings store, builds the document, the main
// window and its view, and shows the window once the view is set up.

#include <QApplication>
#include <QPointer>

#include <memory>

#include "monitor/ui/kestrine_view.h"
#include "app/main_frame.h"

class CKestrineDoc;

class CKestrineApp : public QApplication {
    Q_OBJECT
public:
    CKestrineApp(int& argc, char** argv);
    ~CKestrineApp() override;

    // False when start-up failed and the program should end.
    bool InitInstance(CKestrineView::Services services = {});

    void OnAppAbout();

    CMainFrame* mainFrame() const { return m_mainFrame; }

private:
    std::unique_ptr<CKestrineDoc> m_document;
    QPointer<CMainFrame> m_mainFrame;
};
