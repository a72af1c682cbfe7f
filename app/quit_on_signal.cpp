// SPDX-License-Identifier: Apache-2.0
#include "app/quit_on_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrine {

namespace {

// Written to by the handler, read by the event loop: a handler may do
// little more than write(2).
int g_signalPipe[2] = {-1, -1};
bool g_terminationRequested = false;

extern "C" void OnTerminationSignal(int) {
    const char byte = 1;
    const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
    (void)written;
}

}  // namespace

bool TerminationRequested() { return g_terminationRequested; }

bool QuitOnTerminationSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return false;
    ::fcntl(g_signalPipe[0], F_SETFL, O_NONBLOCK);

    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(g_signalPipe[1], &byte, 1) > 0) {
        }
        g_terminationRequested = true;
        // exit(), not quit(): it also ends a modal box's loop, and works
        // before the main loop has started.
        QCoreApplication::exit(0);
    });
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);

    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace kestrine
