// SPDX-License-Identifier: Apache-2.0
#pragma once
// Ends the event loop cleanly on SIGTERM and SIGINT, so that the program is
// torn down as if its window had been closed.

class QCoreApplication;

namespace kestrine {

// False when the signals could not be taken over.
bool QuitOnTerminationSignals(QCoreApplication& app);

// True once a signal has asked the program to end.
bool TerminationRequested();

}  // namespace kestrine
