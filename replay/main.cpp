// SPDX-License-Identifier: Apache-2.0
// kestrine-replay: the monitor's tables for a capture file, without a display.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "extract/capture_file_reader.h"
#include "replay/file_cycles.h"
#include "replay/live_cycles.h"
#include "monitor/monitor_core.h"
#include "replay/csv_writer.h"
#include "replay/json_writer.h"
#include "replay/replay_options.h"
#include "replay/table_printer.h"
#include "replay/table_rows.h"
#include "packaging/kestrine_version.h"

namespace {

constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTruncated = 3;

using kestrine::replay::OutputFormat;
using kestrine::replay::ReplayOptions;

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "kestrine-replay: %s\n", message.c_str());
    return status;
}

bool WritePiece(std::string_view text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

// Every format goes out as it is made, in pieces of about a megabyte; JSON
// on one line when `oneLine`.
int PrintTables(const kestrine::MonitorCore& monitor, const ReplayOptions& options, bool oneLine) {
    using namespace kestrine::replay;
    bool written = false, outOfMemory = false;
    switch (options.format) {
        case OutputFormat::Tsv:
            written = WriteTables(monitor, options.dump, options.quality, WritePiece);
            break;
        case OutputFormat::Csv:
            written = WriteCsv(monitor, options.dump, options.quality, WritePiece);
            break;
        case OutputFormat::Json:
            written = WriteJson(monitor, options.dump, options.quality, oneLine, WritePiece, &outOfMemory);
            break;
    }
    if (outOfMemory) return Fail(kExitUnreadable, "out of memory for the output");
    if (!written || std::fflush(stdout) != 0) return Fail(kExitUnreadable, "cannot write the output");
    return 0;
}

std::unique_ptr<kestrine::CaptureFileReader> OpenCapture(const std::string& capture, std::string& name,
                                                         std::string& error) {
    if (capture != kestrine::replay::kStandardInput) {
        name = capture;
        return kestrine::CaptureFileReader::Open(capture, error);
    }
    name = "standard input";
    // Ctrl+C in `tcpdump -w - | kestrine-replay -` reaches both programs; the
    // writer ends its file cleanly on it, and the tables of what it wrote are
    // what the user asked for, so a pipe's reader waits for its end instead.
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) std::signal(SIGINT, SIG_IGN);
    // The reader closes what it reads; standard input stays open for the rest.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error = name + ": cannot be read";
        return nullptr;
    }
    return kestrine::CaptureFileReader::OpenStream(fd, name, error);
}

// What the table limit left out, when anything was: also a section of the tables.
void ReportLeftOut(const kestrine::MonitorCore& monitor, const ReplayOptions& options) {
    const kestrine::MonitorCore::LeftOut left = monitor.leftOut();
    if (left.streams == 0 && left.sources == 0) return;
    std::fprintf(stderr, "kestrine-replay: not shown: %llu streams and %llu sources past the table limit of %llu\n",
                 static_cast<unsigned long long>(left.streams), static_cast<unsigned long long>(left.sources),
                 static_cast<unsigned long long>(options.tableLimit));
}

// Nothing goes to stdout before the whole file was read, so that a file that
// cannot be read prints nothing there. A file cut short in the
// middle of a record (its writer killed) prints the tables of the records
// before it, with a warning.
int ReplayFile(const ReplayOptions& options) {
    using namespace kestrine;
    std::string name, error;
    std::unique_ptr<CaptureFileReader> reader = OpenCapture(options.capture, name, error);
    if (!reader) return Fail(kExitUnreadable, error.empty() ? name + ": cannot be read" : error);
    MonitorCore monitor;
    monitor.SetTableLimit(options.tableLimit);
    monitor.KeepQualityFigures(options.quality);  // printed only with --quality
    monitor.KeepQualityHistory(false);            // only the window's chart draws it
    monitor.KeepDump(options.dump);               // printed only with --dump
    replay::CycleCount count;
    const bool whole = replay::RunFileCycles(*reader, monitor, options.idleCycles, count, error);
    // The reader names the file when it opens it, not always later.
    if (!whole && error.rfind(name, 0) != 0) error = name + ": " + error;
    if (!whole && !count.truncated) return Fail(kExitUnreadable, error);
    if (const int status = PrintTables(monitor, options, false); status != 0) return status;
    ReportLeftOut(monitor, options);
    if (count.truncated) return Fail(kExitTruncated, error + "; the tables hold the records before it");
    return 0;
}

// Drains the capture service for the time asked, then prints the tables; with
// --interval, a JSON line of them every so many cycles on the way.
int ReplayLive(const ReplayOptions& options) {
    using namespace kestrine;
    const std::vector<std::string> paths =
        options.socket.empty() ? SocketCaptureDevice::DefaultPaths() : std::vector<std::string>{options.socket};
    std::unique_ptr<SocketCaptureDevice> device = SocketCaptureDevice::Open(paths);
    if (!device) {
        std::string tried;
        for (const auto& p : paths) tried += (tried.empty() ? "" : ", ") + p;
        return Fail(kExitUnreadable, "no capture service answers at " + tried);
    }
    MonitorCore monitor;
    monitor.SetTableLimit(options.tableLimit);
    monitor.KeepQualityFigures(options.quality);  // printed only with --quality
    monitor.KeepQualityHistory(false);            // only the window's chart draws it
    monitor.KeepDump(options.dump);               // printed only with --dump
    const bool lines = options.intervalSeconds > 0;
    int snapshotStatus = 0;
    replay::Snapshots snapshots;
    if (lines) {
        snapshots.everyCycles = replay::CyclesIn(options.intervalSeconds);
        snapshots.take = [&] {
            if (snapshotStatus == 0) snapshotStatus = PrintTables(monitor, options, true);
        };
    }
    replay::LiveCount count;
    std::string error;
    if (!replay::RunLiveCycles(*device, monitor, options.liveSeconds, count, error, snapshots))
        return Fail(kExitUnreadable, error);
    if (count.ioErrors > 0)
        std::fprintf(stderr, "kestrine-replay: %u of %u cycles ended on a failed read\n", count.ioErrors, count.cycles);
    if (count.service)
        std::fprintf(stderr, "norveld: captured %llu, queued %llu, dropped %llu, kernel dropped %llu\n",
                     static_cast<unsigned long long>(count.service->captured),
                     static_cast<unsigned long long>(count.service->queued),
                     static_cast<unsigned long long>(count.service->dropped),
                     static_cast<unsigned long long>(count.service->kernelDropped));
    if (snapshotStatus != 0) return snapshotStatus;
    const int status = PrintTables(monitor, options, lines);
    ReportLeftOut(monitor, options);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ReplayOptions options;
    std::string error;
    if (!kestrine::replay::ParseReplayOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kestrine-replay: %s (see kestrine-replay --help)\n", error.c_str());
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
