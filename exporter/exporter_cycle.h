// SPDX-License-Identifier: Apache-2.0
#pragma once
// The exporter's poll cycle: the monitor core run against the capture
// service, as the window runs it, and the page rendered after each cycle.
// Everything here runs on one thread; only the published page leaves it.

#include <functional>
#include <memory>
#include <string>

#include "capture/capture_device.h"
#include "exporter/metrics_snapshot.h"
#include "exporter/metrics_text.h"
#include "monitor/monitor_core.h"

namespace kestrine::exporter {

class ExporterCycle {
public:
    // Null when no service answers; asked again on the next cycle.
    using DeviceOpener = std::function<std::unique_ptr<ICaptureDevice>()>;
    // One line about a change of state (connected, refused, failing again...).
    using Logger = std::function<void(const std::string& line)>;

    ExporterCycle(DeviceOpener open, MetricsSnapshot& snapshot, size_t maxStreams, Logger log);
    ~ExporterCycle();  // stops the capture if it was started
    ExporterCycle(const ExporterCycle&) = delete;
    ExporterCycle& operator=(const ExporterCycle&) = delete;

    // One poll cycle: open the device and START it when not done yet, else
    // drain it; read the service's counts; publish the page. A failed
    // request is tried again on the next cycle.
    void Run();
    // Sends STOP once, if the capture was started.
    void Stop();

    const MonitorCore& monitor() const { return m_monitor; }
    void SetTableLimit(size_t limit) { m_monitor.SetTableLimit(limit); }

private:
    bool Started();
    bool ReadStats();  // false when the request failed
    void Report(bool up, const std::string& failure);

    DeviceOpener m_open;
    MetricsSnapshot& m_snapshot;
    Logger m_log;
    MonitorCore m_monitor;
    MetricsText m_text;
    std::unique_ptr<ICaptureDevice> m_device;
    bool m_started = false;
    ServiceState m_service;
    std::string m_lastFailure;  // logged once until the service is up again
};

}  // namespace kestrine::exporter
