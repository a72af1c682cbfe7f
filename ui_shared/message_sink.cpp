// SPDX-License-Identifier: Apache-2.0
#include "ui_shared/message_sink.h"

#include <QMessageBox>

#include "ui_shared/string_table.h"

namespace kestrine {

// exec() runs its own event loop, so the call returns only once the user has dismissed the box.
void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(str::kAppTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace kestrine
