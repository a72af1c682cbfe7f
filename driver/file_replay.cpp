// SPDX-License-Identifier: Apache-2.0
#include "driver/file_replay.h"

#include "driver/log.h"
#include "driver/pacer.h"

namespace kestrine {

// Plays a capture file into one client's queue, once for each run the queue announces; run number
// 0 ends the thread. PlayRun reads the records and Release hands each one over, timed by the pacer
// unless the replay is fast. Waiting for the run to end keeps a finished file from being played
// again within it.
void FileReplay::Run() {
    for (;;) {
        const uint64_t run = m_queue.WaitForRun();
        if (run == 0) return;
        PlayRun(run);
        m_queue.WaitWhileInRun(run);
    }
}

void FileReplay::CountFrames() {
    const uint64_t frames = m_file->counters().frames;
    // The file's count is cumulative within a pass, so only its growth is added: after 10 frames,
    // a count of 13 adds 3.
    m_stats.captured += frames - m_framesCounted;
    m_framesCounted = frames;
}

void FileReplay::PlayRun(uint64_t run) {
    Pacer pacer(m_options.speed);
    uint64_t recordsInPass = 0;
    bool rewind = true;
    ExtractedRecord record;
    while (m_queue.InRun(run)) {
        if (rewind) {
            if (!m_file->Rewind()) {
                LogLine("replay stopped: %s", m_file->error().c_str());
                return;
            }
            m_framesCounted = 0;
            pacer.Restart(Pacer::Clock::now());
            recordsInPass = 0;
            rewind = false;
        }
        const bool got = m_file->Next(record);
        // Counted before the result is looked at, so that frames passed over on the way to the end
        // of the file are included.
        CountFrames();
        if (got) {
            ++m_stats.rtcp;
            ++recordsInPass;
            if (!Release(run, pacer, record)) return;
            continue;
        }
        // Next returns false at the end of the file and on a failure alike; the error text tells
        // them apart.
        if (!m_file->error().empty()) {
            LogLine("replay stopped: %s", m_file->error().c_str());
            return;
        }
        // A file without RTCP would loop without end and without a record.
        if (!m_options.loop || recordsInPass == 0) {
            if (m_file->counters().unsupportedLink > 0)
                LogLine("replay: %llu frames of an unsupported link type were skipped",
                        static_cast<unsigned long long>(m_file->counters().unsupportedLink));
            LogLine("replay finished: %llu records", static_cast<unsigned long long>(recordsInPass));
            return;
        }
        rewind = true;
    }
}

bool FileReplay::Release(uint64_t run, Pacer& pacer, const ExtractedRecord& record) {
    const uint32_t flow = m_flows.IdOf(record.flow);
    if (m_options.fast)
        return m_queue.PushWaiting(run, record.direction, record.length, record.timeUs, record.payload, flow) ==
               RecordQueue::Offer::Queued;
    const auto due = pacer.DueAt(record.timeUs);
    // A record already due skips the sleep, and a sleep cut short by the run's end drops it.
    if (due > Pacer::Clock::now() && !m_queue.SleepInRun(run, due)) return false;
    // A full queue drops the record, as a live capture would.
    return m_queue.TryPush(record.direction, record.length, record.timeUs, record.payload, flow) !=
           RecordQueue::Offer::NotRunning;
}

}  // namespace kestrine
