// SPDX-License-Identifier: Apache-2.0
#pragma once
// "About Kestrine": the icon, the version and the authorship notice.

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
