// SPDX-License-Identifier: Apache-2.0
#pragma once
// The quality event log: what happened to the streams and their sources, each
// with the capture time of the record it came with, the newest 10,000 kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quality/ring.h"

namespace kestrine {

enum class QualityEventKind : uint8_t {
    StreamAppeared,  // a stream's first report block
    StreamAgedOut,   // 121 cycles without a report block
    Bye,             // a source said goodbye
    CnameChanged,    // a source's CNAME is not the one known before: a collision or a restart
    AlarmRaised,
    AlarmCleared,
    ClockRate,  // a sender's media clock rate became known, or changed
};

enum class AlarmKind : uint8_t { Loss, Jitter, Rtt };
constexpr int kAlarmKinds = 3;

struct QualityEvent {
    uint64_t serial = 0;  // counts every event ever logged, from 0; never reused
    uint64_t timeUs = 0;  // capture time, microseconds since the epoch
    QualityEventKind kind = QualityEventKind::StreamAppeared;
    AlarmKind alarm = AlarmKind::Loss;  // of the alarm events
    uint32_t ssrc = 0;                  // the stream's media sender, or the source the event is about
    uint32_t receiver = 0;              // the stream's receiver, for stream and alarm events
    double value = 0;                   // the figure that raised or cleared an alarm; the clock rate (0 unknown)
    std::string text;                   // BYE: the reason; CNAME: the new CNAME (UTF-8, as received)
    std::string before;                 // CNAME: the CNAME known before
};

// Short stable names: stream-appeared, stream-aged-out, bye, cname-changed,
// alarm-raised, alarm-cleared, clock-rate.
const char* EventName(QualityEventKind kind);
// loss, jitter, rtt.
const char* AlarmName(AlarmKind kind);

// The event's particulars in one line of plain words, its texts as they are
// (a caller that prints them escapes control characters: AppendShownSafely).
void AppendEventDetails(const QualityEvent& event, std::string& out);

// `text` with backslash, tab, CR and LF as \\, \t, \r, \n, every other
// control character (C0, DEL, C1) as \xHH, and the rest as it is.
void AppendShownSafely(std::string_view text, std::string& out);

class QualityEventLog {
public:
    static constexpr size_t kBound = 10000;

    // Logs `event` with the next serial; the oldest goes beyond the bound.
    void Add(QualityEvent event);
    // Forgets every event; serials go on from where they were.
    void Clear() { m_events.clear(); }

    size_t size() const { return m_events.size(); }
    // Event i, 0 the oldest kept.
    const QualityEvent& operator[](size_t i) const { return m_events[i]; }
    // The serial the next event will get: a reader that saw every event below
    // it has nothing new.
    uint64_t nextSerial() const { return m_nextSerial; }

private:
    // Once full, a new event takes the oldest's place: nothing allocated per event.
    Ring<QualityEvent> m_events{kBound, 64};
    uint64_t m_nextSerial = 0;
};

}  // namespace kestrine
