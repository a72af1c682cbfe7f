#pragma once
// The five tables and the monitor core over them, as the monitor window has
// them, without a window.

#include "monitor/monitor_core.h"
#include "listctrl/row_model.h"

namespace kestrine::replay {

struct ReplayMonitor {
    RowModel sent, received, sdes, direction, totals;
    MonitorCore core{MonitorTables{sent, received, sdes, direction, totals}};

    ReplayMonitor() {
        core.SetUpTables();
        core.ResetStatistics();
    }
};

}  // namespace kestrine::replay
