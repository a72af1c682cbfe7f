// SPDX-License-Identifier: Apache-2.0
#pragma once
// A monitor core and the five tables the window would show of it, laid out
// and zeroed as the window has them, but without a window: what the tests
// and the window's benchmarks read. The window keeps its own assembly, since
// its tables belong to its controls.

#include "listctrl/row_model.h"
#include "monitor/monitor_core.h"
#include "monitor/tables/table_filler.h"

namespace kestrine {

struct HeadlessMonitor {
    MonitorCore core;
    RowModel sent, received, sdes, direction, totals;
    TableFiller tables{core, MonitorTables{sent, received, sdes, direction, totals}};  // declared after what it fills

    HeadlessMonitor() {
        tables.SetUpTables();
        tables.ResetStatistics();
    }
    // The tables as the end of a poll cycle shows them. Call it after each
    // cycle, as the window does: the core keeps its notes for the tables
    // until then.
    void Update() { tables.Update(); }
};

}  // namespace kestrine
