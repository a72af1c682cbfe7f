// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a test needs of the X server: find the mapped top-level windows by
// title, tell a dialog from a main window, and ask a window to close as a
// window manager would.

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace kestrine::test {

struct TopLevel {
    Window id = 0;
    int width = 0;
    int height = 0;
    bool dialog = false;  // typed as a dialog window
};

// The caption a window manager shows: _NET_WM_NAME, in UTF-8.
std::string WindowManagerTitle(Display* display, Window window);

// Mapped top-level windows whose caption is `title`.
std::vector<TopLevel> MappedWindows(Display* display, const std::string& title);

// Sends WM_DELETE_WINDOW, the close box's request.
void RequestClose(Display* display, Window window);

}  // namespace kestrine::test
