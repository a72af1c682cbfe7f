// SPDX-License-Identifier: Apache-2.0
#pragma once
// The quality figures of every stream (media sender X -> receiver R that
// reports on it), worked out from the same walk that fills the tables: for
// each report block about X from R its loss over the interval since the
// previous one, its jitter in milliseconds once X's clock rate is known, the
// round trip for reports that come back to this host, an estimated MOS for
// audio, and the feedback R sent about X. Plus the event log.
//
// The monitor core feeds it (BeginRecord, then the Add calls in the order
// the walk finds things) and ages it with the report rows; a window reads it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "quality/history_log.h"
#include "quality/quality_events.h"
#include "quality/sent_sr_log.h"
#include "quality/sr_clock.h"
#include "keyed/admission.h"
#include "rtcp/ssrc.h"
#include "rtcp/rtcp_report_block.h"

namespace kestrine {

// One report block and the figures worked out when it came, with the clock
// rate known then. An empty figure is unknown.
struct ReportFigures {
    uint64_t timeUs = 0;  // capture time of the record that carried the block
    bool sent = false;    // the record was sent by this host
    ReportBlock block;    // as received (SSRC FFFFFFFF not yet read as 0)
    double fractionPercent = 0;
    std::optional<double> intervalLossPercent;
    std::optional<double> jitterMs;
    std::optional<double> rttMs;
    std::optional<double> mos;  // an estimate, for audio only
};

struct QualityStream {
    // The history holds the reports of the last ten minutes, one in each
    // half second at most: a report within half a second of the one that
    // began the newest point takes that point's place, so that a stream
    // reporting many times a second still shows its ten minutes, in at
    // most 1,200 points, and ends on its latest figures.
    static constexpr size_t kHistoryBound = 1200;
    static constexpr uint64_t kHistoryUs = 600'000'000;
    static constexpr uint64_t kHistoryStepUs = kHistoryUs / kHistoryBound;

    uint32_t sender = 0;    // X
    uint32_t receiver = 0;  // R
    uint64_t reports = 0;   // report blocks since the stream appeared
    ReportFigures latest;
    // The report before the latest, as received; meaningful while reports
    // >= 2. The interval loss is worked out from it, and the history, when
    // one is kept, has its figures: keeping them here too would make every
    // stream's entry a third larger, and each report block reads the entry.
    ReportBlock previousBlock;
    // Feedback from R about X since the stream appeared.
    uint64_t nackItems = 0;
    uint64_t pliCount = 0;
    uint64_t firCount = 0;
    std::optional<double> rembBitsPerSecond;  // the latest REMB's
    uint8_t alarms = 0;                       // bit k for AlarmKind k raised
    // The newest point of the history in the log (StreamQuality::History
    // reads it), and the time of the report that began it.
    uint64_t historyNewest = HistoryLog::kNone;
    uint64_t historyStepUs = 0;

    bool AlarmRaised(AlarmKind kind) const { return (alarms >> int(kind)) & 1; }
};

class StreamQuality {
public:
    // A source's SR history and clock rate are kept while a live stream
    // names it (as sender or receiver), or for this long after its last SR.
    static constexpr uint64_t kKeepSourceUs = 300'000'000;

    StreamQuality() = default;
    StreamQuality(const StreamQuality&) = delete;
    StreamQuality& operator=(const StreamQuality&) = delete;

    // Feeding. Every call until the next BeginRecord belongs to the record
    // captured at `timeUs`. SSRC FFFFFFFF is read as 0, as in the tables.
    void BeginRecord(uint64_t timeUs) { m_nowUs = timeUs; }
    void AddSenderInfo(bool sent, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp);
    void AddReportBlock(bool sent, uint32_t reporter, const ReportBlock& block);
    // An RTPFB or PSFB packet's bytes; one that does not hold what it says is ignored.
    void AddFeedback(std::span<const uint8_t> packet);
    void AddBye(uint32_t ssrc, std::string_view reason);
    void AddCnameChange(uint32_t ssrc, std::string_view before, std::string_view after);
    // One poll cycle: streams too old go, and what no source needs any more.
    void Age();
    // Forgets every stream, source and event (Start).
    void Clear();
    // Whether each stream keeps its reports of the last ten minutes (it does
    // by default), which only the chart draws: a caller that draws none turns
    // it off and keeps the latest figures alone. Changing it forgets
    // everything, as Clear does.
    void KeepHistory(bool keep);

    // Reading.
    size_t streamCount() const { return m_streams.size(); }
    const QualityStream* Find(uint32_t sender, uint32_t receiver) const;
    // The stream's history, oldest first: its points of the ten minutes
    // before its latest report. Empty while no history is kept.
    void History(const QualityStream& stream, std::vector<HistoryPoint>& out) const;
    // Every stream, by sender SSRC, then receiver SSRC.
    std::vector<const QualityStream*> StreamsInOrder() const;
    // A sender's media clock rate as known now; 0 while unknown.
    uint32_t ClockRate(uint32_t ssrc) const;
    size_t sourceCount() const { return m_sources.size(); }
    // At most twice `limit` streams (a stream here is one whichever way
    // its reports went) and twice as many sources, room for both of each
    // stream's, are kept (keyed/admission.h); what is left out gets no figures.
    void SetLimit(size_t limit) {
        m_streamAdmission.SetLimit(2 * limit);
        m_sourceAdmission.SetLimit(4 * limit);
    }
    const QualityEventLog& events() const { return m_events; }
    // Grows whenever anything a reader can see changes, so that a window
    // need redraw only when it moved.
    uint64_t changeCount() const { return m_changes; }

private:
    struct Source {
        SrClock clock;
        SentSrLog sentSrs;  // SRs of the source that this host sent
        uint64_t lastSrUs = 0;
        uint32_t streams = 0;  // live streams naming it
        uint32_t srs = 0;      // up to 2
        bool hadSr = false;
    };
    struct Entry {
        QualityStream stream;
        uint32_t age = 0;          // poll cycles since its latest report
        bool seenBefore = false;   // seen before its entry was made
    };

    Source& SourceOf(uint32_t ssrc) { return m_sources.find(ssrc)->second; }  // one that is held
    const Source* FindSource(uint32_t ssrc) const;
    // The source, made if it may be; null when it is left out.
    Source* HeldSource(uint32_t ssrc);
    // The stream, made with its sources if they may be; null when left out.
    Entry* StreamOf(uint32_t sender, uint32_t receiver);
    QualityStream* FindStream(uint32_t sender, uint32_t receiver);
    void EraseStream(uint64_t key);
    // The figures of `block` into `out`, the stream's previousBlock being the report before it.
    void Figure(const QualityStream& stream, bool sent, const ReportBlock& block, ReportFigures& out) const;
    void UpdateAlarms(QualityStream& stream);
    void AddToHistory(QualityStream& stream);
    void Log(QualityEvent event);

    boost::unordered_flat_map<uint64_t, Entry> m_streams;  // by PairKey(sender, receiver)
    bool m_keepHistory = true;
    // Far above ten minutes of 200,000 streams reporting every five seconds.
    HistoryLog m_history{QualityStream::kHistoryUs, size_t(1) << 25};
    boost::unordered_flat_map<uint32_t, Source> m_sources;
    QualityEventLog m_events;
    uint64_t m_nowUs = 0;  // the capture time of the record being handled, or of the last one
    uint64_t m_changes = 0;
    std::vector<uint64_t> m_agedOut;  // reused by every Age
    Admission m_streamAdmission{2 * kDefaultTableLimit};
    Admission m_sourceAdmission{4 * kDefaultTableLimit};
};

}  // namespace kestrine
