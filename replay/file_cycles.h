// SPDX-License-Identifier: Apache-2.0
#pragma once
// Poll cycles over the records of a capture file, timed by the records' own
// capture times instead of a clock.
//
// t0 is the first record's time. Cycle k = 1, 2, ... takes the records, in
// file order, from where cycle k - 1 stopped up to (not including) the first
// record later than t0 + k * 500 ms. Cycles go on until every record is
// taken, then `idleCycles` more take none. A file without records runs none.

#include <cstdint>
#include <string>

#include "extract/capture_file_reader.h"
#include "monitor/monitor_core.h"

namespace kestrine::replay {

struct CycleCount {
    uint64_t cycles = 0;  // cycles as the rule above counts them
    uint64_t records = 0;
    bool truncated = false;  // the file ended in the middle of a record
};

// False, with the reader's message in `error`, when the file cannot be read
// to its end; the core then holds what was read before. A file cut short in
// the middle of a record (its writer killed) sets `truncated` and still runs
// the idle cycles after its last whole record, as a complete file would.
bool RunFileCycles(CaptureFileReader& reader, MonitorCore& core, uint64_t idleCycles, CycleCount& count,
                   std::string& error);

}  // namespace kestrine::replay
