// SPDX-License-Identifier: Apache-2.0
// kestrine-exporter: the monitor's figures for Prometheus, without a window.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "capture/capture_device.h"
#include "exporter/exporter_cycle.h"
#include "exporter/exporter_options.h"
#include "exporter/metrics_server.h"
#include "exporter/metrics_snapshot.h"
#include "monitor/monitor_core.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

void Log(const std::string& line) { std::fprintf(stderr, "kestrine-exporter: %s\n", line.c_str()); }

// Waits until `deadline` or a stop signal; true on the signal. The signals are
// blocked in every thread and taken here, so the cycle's thread alone hears
// them, between cycles.
bool WaitForStop(const sigset_t& signals, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds::zero()) return false;
        const auto ns = duration_cast<nanoseconds>(left).count();
        const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        if (sigtimedwait(&signals, nullptr, &timeout) > 0) return true;
    }
}

int Serve(const kestrine::exporter::ExporterOptions& options) {
    using namespace kestrine;
    using namespace std::chrono;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts
    signal(SIGPIPE, SIG_IGN);                       // a scraper that hangs up is no reason to die

    exporter::MetricsSnapshot snapshot;
    exporter::MetricsServer server(snapshot);
    std::string error;
    if (!server.Bind(options.address, options.port, error)) {
        Log(error);
        return kExitFailure;
    }
    const std::vector<std::string> paths =
        options.socket.empty() ? SocketCaptureDevice::DefaultPaths() : std::vector<std::string>{options.socket};
    exporter::ExporterCycle cycle(
        [&paths]() -> std::unique_ptr<ICaptureDevice> { return SocketCaptureDevice::Open(paths); }, snapshot,
        options.maxStreams, Log);
    cycle.SetTableLimit(options.tableLimit);
    const bool v6 = options.address.find(':') != std::string::npos;
    Log("serving http://" + (v6 ? "[" + options.address + "]" : options.address) + ":" + std::to_string(server.port()) +
        "/metrics");
    server.Start();

    // A fixed beat, as the window's timer; a slow cycle delays the next one
    // rather than piling cycles up.
    constexpr auto kPeriod = milliseconds(kPollIntervalMs);
    auto next = steady_clock::now();
    do {
        cycle.Run();
        next += kPeriod;
        if (steady_clock::now() > next) next = steady_clock::now();
    } while (!WaitForStop(signals, next));

    cycle.Stop();
    server.Stop();
    Log("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrine::exporter;
    ExporterOptions options;
    std::string error;
    if (!ParseExporterOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kestrine-exporter: %s (see kestrine-exporter --help)\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(kVersion, stdout);
        return 0;
    }
    return Serve(options);
}
