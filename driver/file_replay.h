// SPDX-License-Identifier: Apache-2.0
#pragma once
// Replays a capture file into one client's queue: from its start at every
// Start of that client, at the pace of its timestamps or as fast as the client
// reads. Every client place has its own replay and its own reader of the file.

#include <memory>

#include "extract/capture_file.h"
#include "driver/source_stats.h"
#include "driver/pacer.h"
#include "driver/record_queue.h"
#include "driver/service_flows.h"

namespace kestrine {

struct ReplayOptions {
    double speed = 1.0;
    bool fast = false;  // wait for room in the queue instead of keeping time (and dropping)
    bool loop = false;
};

class FileReplay {
public:
    FileReplay(std::unique_ptr<CaptureFile> file, ReplayOptions options, RecordQueue& queue, SourceStats& stats,
               ServiceFlows& flows)
        : m_file(std::move(file)), m_options(options), m_queue(queue), m_stats(stats), m_flows(flows) {}

    // The capture thread's body; returns once the queue is shut down.
    void Run();

private:
    // Plays the file from its start while run `run` lasts.
    void PlayRun(uint64_t run);
    // Offers one record; false when the run is over.
    bool Release(uint64_t run, Pacer& pacer, const ExtractedRecord& record);
    void CountFrames();

    std::unique_ptr<CaptureFile> m_file;
    ReplayOptions m_options;
    RecordQueue& m_queue;
    SourceStats& m_stats;
    ServiceFlows& m_flows;
    uint64_t m_framesCounted = 0;
};

}  // namespace kestrine
