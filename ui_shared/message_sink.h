// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every message the monitor gives the user goes through one MessageSink, so
// that tests can record the texts instead of facing a modal box.

#include <QString>

#include <functional>

class QWidget;

namespace kestrine {

// `parent` may be null (no window is shown yet).
using MessageSink = std::function<void(QWidget* parent, const QString& text)>;

// A modal warning box captioned with the program's name, OK only.
void ShowMessageBox(QWidget* parent, const QString& text);

}  // namespace kestrine
