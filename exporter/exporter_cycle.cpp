// SPDX-License-Identifier: Apache-2.0
#include "exporter/exporter_cycle.h"

#include "capture/captured_packet.h"

namespace kestrine::exporter {

ExporterCycle::ExporterCycle(DeviceOpener open, MetricsSnapshot& snapshot, size_t maxStreams, Logger log)
    : m_open(std::move(open)), m_snapshot(snapshot), m_log(std::move(log)), m_text(maxStreams) {}

ExporterCycle::~ExporterCycle() { Stop(); }

bool ExporterCycle::Started() {
    if (m_started) return true;
    if (!m_device) m_device = m_open();
    if (!m_device) {
        Report(false, "no capture service answers");
        return false;
    }
    uint32_t bytes = 0;
    if (!m_device->IoControl(IOCTL_CAPTURE_START, {}, bytes)) {
        Report(false, "the capture service refused to start");
        return false;
    }
    // From now on the device itself starts the service again on a new
    // connection, so a START is never sent twice.
    m_started = true;
    return true;
}

void ExporterCycle::Run() {
    bool up = Started();
    if (up) {
        // A failed request is not tried again before the next cycle; the
        // service's counts keep their last values meanwhile.
        bool failed = false;
        m_monitor.RunPollCycle(*m_device, [&failed] { failed = true; });
        if (!failed) failed = !ReadStats();
        up = !failed;
        Report(up, "a request to the capture service failed; trying again every cycle");
    }
    m_service.up = up;
    m_snapshot.Publish(m_text.Render(m_monitor, m_service));
}

bool ExporterCycle::ReadStats() {
    CaptureStats stats;
    switch (m_device->ReadStats(stats)) {
        case ICaptureDevice::StatsRead::Done:
            m_service.stats = stats;
            return true;
        case ICaptureDevice::StatsRead::NotOffered:
            // Counts the service does not keep are left out, not shown as 0.
            m_service.stats.reset();
            return true;
        case ICaptureDevice::StatsRead::Failed:
            break;
    }
    return false;
}

void ExporterCycle::Report(bool up, const std::string& failure) {
    if (up) {
        if (!m_lastFailure.empty() || !m_service.up) m_log("capture running");
        m_lastFailure.clear();
        return;
    }
    if (failure != m_lastFailure) m_log(failure);
    m_lastFailure = failure;
}

void ExporterCycle::Stop() {
    if (!m_started) return;
    m_started = false;
    uint32_t bytes = 0;
    if (!m_device->IoControl(IOCTL_CAPTURE_STOP, {}, bytes)) m_log("the capture service did not take the stop");
}

}  // namespace kestrine::exporter
