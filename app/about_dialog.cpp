// SPDX-License-Identifier: Apache-2.0
#include "app/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "ui_shared/dialog_units.h"
#include "ui_shared/resources.h"

// Builds a fixed-size box with the program icon, two texts and an OK button, each placed by hand
// with no layout. The coordinates are dialog units derived from the dialog's own font, so the font
// has to be set before the units are computed. OK accepts the dialog, which ends the exec() call
// that the application opened it with.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Kestrine"));
    setFont(kestrine::DialogFont());
    const kestrine::DialogUnits units = kestrine::DialogUnits::ForFont(font());
    setFixedSize(units.Size(235, 55));

    auto* icon = new QLabel(this);
    icon->setPixmap(kestrine::ProgramIcon().pixmap(32, 32));
    icon->setGeometry(units.Rect(11, 15, 21, 20));
    icon->setAccessibleName(QStringLiteral("Kestrine"));

    auto* version = new QLabel(QStringLiteral("Kestrine Version 1.0"), this);
    version->setObjectName(QStringLiteral("versionText"));
    version->setGeometry(units.Rect(41, 13, 119, 8));

    auto* notice = new QLabel(QStringLiteral("Copyright (C) 2024\nThe Kestrine developers"), this);
    notice->setObjectName(QStringLiteral("noticeText"));
    notice->setGeometry(units.Rect(40, 22, 119, 18));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(units.Rect(178, 7, 50, 16));
    // Enter presses OK whichever label or area was last clicked.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
