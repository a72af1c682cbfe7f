// SPDX-License-Identifier: Apache-2.0
#include "replay/live_cycles.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "capture/captured_packet.h"

namespace kestrine::replay {

unsigned CyclesIn(double seconds) {
    const double cycles = std::round(seconds * 1000 / kPollIntervalMs);
    return cycles < 1 ? 1 : cycles > 1e9 ? 1'000'000'000u : unsigned(cycles);
}

bool RunLiveCycles(ICaptureDevice& device, MonitorCore& core, double seconds, LiveCount& count, std::string& error,
                   const Snapshots& snapshots) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(kPollIntervalMs);
    uint32_t bytes = 0;
    if (!device.IoControl(IOCTL_CAPTURE_START, {}, bytes)) {
        error = "the capture service refused to start";
        return false;
    }
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Cycles keep a fixed beat, as a window timer would; a slow cycle delays
    // the next one rather than piling cycles up.
    for (auto next = start + kPeriod; next <= end; next += kPeriod) {
        std::this_thread::sleep_until(next);
        core.RunPollCycle(device, [&count] { ++count.ioErrors; });
        ++count.cycles;
        if (Clock::now() > next + kPeriod) next = Clock::now() - kPeriod + std::chrono::milliseconds(1);
        const bool last = next + kPeriod > end;
        if (snapshots.everyCycles > 0 && count.cycles % snapshots.everyCycles == 0 && !last && snapshots.take)
            snapshots.take();
    }
    // The counts of this run, asked before the STOP on the connection the cycles used.
    CaptureStats stats;
    if (device.ReadStats(stats) == ICaptureDevice::StatsRead::Done) count.service = stats;
    device.IoControl(IOCTL_CAPTURE_STOP, {}, bytes);
    return true;
}

}  // namespace kestrine::replay
