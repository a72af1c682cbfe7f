// SPDX-License-Identifier: Apache-2.0
#include "tests/app/x11_windows.h"

#include <X11/Xatom.h>

namespace kestrine::test {

namespace {

// Finds viewable windows directly under the root by their exact caption, measures them and marks
// the dialogs, and posts a close request to a given window. A search goes through MappedWindows,
// which reads a window's state first, then its caption, and asks for the dialog type once both
// match. That search also installs a process-wide error handler that stays in place afterwards, so
// a request about a vanished window comes back as a failure instead of ending the program.
bool IsDialog(Display* display, Window window) {
    const Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    Atom actualType;
    int format;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool dialog = false;
    if (XGetWindowProperty(display, window, windowType, 0, 16, False, XA_ATOM, &actualType, &format, &count, &remaining,
                           &data) == Success &&
        data) {
        // Xlib hands out format 32 data as an array of long, not of 32-bit integers, so it can be
        // read as Atom values directly.
        const Atom* types = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) dialog = dialog || types[i] == dialogType;
        XFree(data);
    }
    return dialog;
}

// Windows come and go while they are looked at; a request about one that has
// just gone fails, which is no reason to end the test program.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::string WindowManagerTitle(Display* display, Window window) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom actualType;
    int format;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &actualType, &format, &count, &remaining,
                           &data) == Success &&
        data) {
        // A property of another type also yields data to free, but leaves the title empty; count
        // leaves out the null byte Xlib appends.
        if (actualType == utf8 && format == 8) title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

std::vector<TopLevel> MappedWindows(Display* display, const std::string& title) {
    XSetErrorHandler(IgnoreErrors);
    std::vector<TopLevel> found;
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (WindowManagerTitle(display, children[i]) != title) continue;
        found.push_back({children[i], attributes.width, attributes.height, IsDialog(display, children[i])});
    }
    if (children) XFree(children);
    return found;
}

void RequestClose(Display* display, Window window) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the event to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib buffers requests, so without the flush the message could stay unsent.
    XFlush(display);
}

}  // namespace kestrine::test
