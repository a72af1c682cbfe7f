// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <cstring>

#include "app/kestrine_app.h"
#include "app/quit_on_signal.h"
#include "packaging/kestrine_version.h"

namespace {

// Answered before Qt starts, so that they work without a display.
bool AnswerInfoOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kestrine %s\n", kestrine::kVersion);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(
                "usage: kestrine [QT-OPTION]...\n"
                "Shows the RTCP reports of this computer's RTP streams as they come, from\n"
                "the capture service norveld. Qt's own options apply (-platform, -display).\n"
                "  --help      print this and exit\n"
                "  --version   print the version and exit\n",
                stdout);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInfoOption(argc, argv)) return 0;
    CKestrineApp app(argc, argv);
    kestrine::QuitOnTerminationSignals(app);
    if (!app.InitInstance()) return 1;
    // A signal during start-up (say, while the missing-device box was open).
    if (kestrine::TerminationRequested()) return 0;
    return app.exec();
}
