// SPDX-License-Identifier: Apache-2.0
#pragma once
// The five tables and a monitor core over them, laid out and zeroed as the
// monitor window has them, but without a window: what the replay tool, the
// benchmarks and the tests drive. The window keeps its own assembly, since
// its tables belong to its controls.

#include "listctrl/row_model.h"
#include "monitor/monitor_core.h"

namespace kestrine {

struct HeadlessMonitor {
    RowModel sent, received, sdes, direction, totals;
    MonitorCore core{MonitorTables{sent, received, sdes, direction, totals}};  // declared after what it writes

    HeadlessMonitor() {
        core.SetUpTables();
        core.ResetStatistics();
    }
};

}  // namespace kestrine
