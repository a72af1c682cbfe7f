// SPDX-License-Identifier: Apache-2.0
#pragma once
// Poll cycles over the capture service itself, every 500 ms by the clock, as
// the monitor window runs them: the same device client and the same core.

#include <functional>
#include <optional>
#include <string>

#include "capture/capture_device.h"
#include "monitor/monitor_core.h"

namespace kestrine::replay {

struct LiveCount {
    unsigned cycles = 0;
    unsigned ioErrors = 0;                // failed reads, each of which ended its cycle's drain
    std::optional<CaptureStats> service;  // the service's counts at the end, when it keeps them
};

// What to call while the cycles run: `take` after every `everyCycles`-th
// cycle but the last, whose tables the caller has at the end anyway.
struct Snapshots {
    unsigned everyCycles = 0;  // 0: never
    std::function<void()> take;
};

// Whole cycles in `seconds`, at least one.
unsigned CyclesIn(double seconds);

// Starts the capture, runs cycles for `seconds`, asks for the service's
// counts, then stops it. False, with a message in `error`, when the service
// refuses to start.
bool RunLiveCycles(ICaptureDevice& device, MonitorCore& core, double seconds, LiveCount& count, std::string& error,
                   const Snapshots& snapshots = {});

}  // namespace kestrine::replay
