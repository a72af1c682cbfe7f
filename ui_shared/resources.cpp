// SPDX-License-Identifier: Apache-2.0
#include "ui_shared/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares its function in the enclosing scope, which must be
// the global one.
static void InitKestrineQrc() { Q_INIT_RESOURCE(kestrine); }

namespace kestrine {

void InitResources() {
    static const bool done = (InitKestrineQrc(), true);
    (void)done;
}

QIcon ProgramIcon() {
    InitResources();
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/icons/kestrine-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace kestrine
