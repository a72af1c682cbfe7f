// SPDX-License-Identifier: Apache-2.0
// kestrine-replay: the monitor's tables for a capture file, without a display.

#include <cstdio>
#include <string>
#include <vector>

#include "extract/capture_file_reader.h"
#include "replay/file_cycles.h"
#include "replay/live_cycles.h"
#include "monitor/headless_monitor.h"
#include "replay/replay_options.h"
#include "replay/table_printer.h"
#include "packaging/kestrine_version.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 1;

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "kestrine-replay: %s\n", message.c_str());
    return status;
}

// Everything goes to stdout at once, after the whole file was read, so that a
// file that cannot be read prints nothing there.
int ReplayFile(const kestrine::replay::ReplayOptions& options) {
    using namespace kestrine;
    std::string error;
    std::unique_ptr<CaptureFileReader> reader = CaptureFileReader::Open(options.capture, error);
    if (!reader) return Fail(kExitUnreadable, error.empty() ? options.capture + ": cannot be read" : error);
    HeadlessMonitor monitor;
    replay::CycleCount count;
    if (!replay::RunFileCycles(*reader, monitor.core, options.idleCycles, count, error)) {
        // The reader names the file when it opens it, not always later.
        if (error.rfind(options.capture, 0) != 0) error = options.capture + ": " + error;
        return Fail(kExitUnreadable, error);
    }
    const std::string text = replay::FormatTables(monitor, options.dump, options.quality);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return Fail(kExitUnreadable, "cannot write the output");
    return 0;
}

// Drains the capture service for the time asked, then prints the tables.
int ReplayLive(const kestrine::replay::ReplayOptions& options) {
    using namespace kestrine;
    const std::vector<std::string> paths =
        options.socket.empty() ? SocketCaptureDevice::DefaultPaths() : std::vector<std::string>{options.socket};
    std::unique_ptr<SocketCaptureDevice> device = SocketCaptureDevice::Open(paths);
    if (!device) {
        std::string tried;
        for (const auto& p : paths) tried += (tried.empty() ? "" : ", ") + p;
        return Fail(kExitUnreadable, "no capture service answers at " + tried);
    }
    HeadlessMonitor monitor;
    replay::LiveCount count;
    std::string error;
    if (!replay::RunLiveCycles(*device, monitor.core, options.liveSeconds, count, error))
        return Fail(kExitUnreadable, error);
    if (count.ioErrors > 0)
        std::fprintf(stderr, "kestrine-replay: %u of %u cycles ended on a failed read\n", count.ioErrors, count.cycles);
    if (count.service)
        std::fprintf(stderr, "norveld: captured %llu, queued %llu, dropped %llu, kernel dropped %llu\n",
                     static_cast<unsigned long long>(count.service->captured),
                     static_cast<unsigned long long>(count.service->queued),
                     static_cast<unsigned long long>(count.service->dropped),
                     static_cast<unsigned long long>(count.service->kernelDropped));
    const std::string text = replay::FormatTables(monitor, options.dump, options.quality);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return Fail(kExitUnreadable, "cannot write the output");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kestrine::replay::ReplayOptions options;
    std::string error;
    if (!kestrine::replay::ParseReplayOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kestrine-replay: %s\n%s", error.c_str(), kestrine::replay::kUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kestrine::replay::kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kestrine-replay %s\n", kestrine::kVersion);
        return 0;
    }
    return options.live() ? ReplayLive(options) : ReplayFile(options);
}
