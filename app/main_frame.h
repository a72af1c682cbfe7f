// SPDX-License-Identifier: Apache-2.0
#pragma once
// The main window: menu, toolbar and status bar around the monitor view. Its
// caption is the program's name alone; it cannot be resized or maximised.
// Commands are parent-owned actions shared by the menu and the toolbar.
// Shift+F1 asks "What's This?" of the next thing clicked.

#include <QMainWindow>

#include <map>

#include "monitor/ui/kestrine_view.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Builds the bars and the view; the view opens the capture device.
    explicit CMainFrame(CKestrineView::Services services = {}, QWidget* parent = nullptr);

    // The view's initial update, then the commands' states.
    void InitialUpdateFrame();

    CKestrineView* view() const { return m_view; }
    // The action of a command id, null for an unknown id.
    QAction* action(int commandId) const;
    QToolBar* toolBar() const { return m_toolBar; }

public slots:
    // Brings enabling and check marks of every command up to date.
    void UpdateCommandUI();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCreate();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    QAction* AddCommand(int commandId, const QString& text, const char* prompt = nullptr);
    void ConnectCommands();
    // Shows "Dropped: N" while N is above 0.
    void ShowDropped(quint64 dropped);
    void ShowNotShown(quint64 streams);

    QStatusBar* m_statusBar = nullptr;
    QLabel* m_messagePane = nullptr;
    QLabel* m_droppedPane = nullptr;
    QLabel* m_notShownPane = nullptr;
    QToolBar* m_toolBar = nullptr;
    CKestrineView* m_view = nullptr;
    std::map<int, QAction*> m_actions;
};
