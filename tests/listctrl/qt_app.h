// SPDX-License-Identifier: Apache-2.0
#pragma once
// gtest_main owns main(), but widgets need an application object first.

#include <QApplication>

inline void EnsureQtApp() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "listctrl_qt_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives until the process ends
}
