// SPDX-License-Identifier: Apache-2.0
#pragma once
// The pictures compiled in from res/kestrine.qrc.

#include <QIcon>

namespace kestrine {

// Makes the compiled-in pictures available; safe to call more than once.
void InitResources();

// The program's icon in all its sizes.
QIcon ProgramIcon();

}  // namespace kestrine
