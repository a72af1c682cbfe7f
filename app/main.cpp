// SPDX-License-Identifier: Apache-2.0
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/kestrine_app.h"
#include "app/quit_on_signal.h"
#include "capture/capture_device.h"
#include "packaging/kestrine_version.h"

namespace {

constexpr int kExitUsage = 2;

// The device on the socket the command line named, or the default paths.
CKestrineView::Services ServicesFor(const kestrine::app::AppOptions& options) {
    CKestrineView::Services services;
    if (!options.socket.empty())
        services.openDevice = [path = options.socket]() -> std::unique_ptr<kestrine::ICaptureDevice> {
            return kestrine::SocketCaptureDevice::Open({path});
        };
    return services;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they work without a display.
    kestrine::app::AppOptions options;
    std::string error;
    if (!kestrine::app::ParseAppOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kestrine: %s (see kestrine --help)\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kestrine::app::kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kestrine %s\n", kestrine::kVersion);
        return 0;
    }

    // Qt gets its own options only; it keeps argc and argv for the program's life.
    int qtArgc = int(options.qtArguments.size());
    options.qtArguments.push_back(nullptr);
    CKestrineApp app(qtArgc, options.qtArguments.data());
    kestrine::QuitOnTerminationSignals(app);
    if (!app.InitInstance(ServicesFor(options))) return 1;
    // A signal during start-up (say, while the missing-device box was open).
    if (kestrine::TerminationRequested()) return 0;
    return app.exec();
}
