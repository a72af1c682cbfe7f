// SPDX-License-Identifier: Apache-2.0
#pragma once
// How the quality figures of every stream (media sender X -> receiver R that
// reports on it, quality/quality_stream.h) are worked out from the same walk
// that fills the tables: for each report block about X from R its loss over
// the interval since the previous one, its jitter in milliseconds once X's
// clock rate is known, the round trip for reports that come back to this
// host, an estimated MOS for audio, and the feedback R sent about X. What
// that needs of each source (its SRs' clock rate, the SRs this host sent),
// the history points, and the event log are kept here.
//
// The figures themselves live with each stream's row (monitor/streams.h):
// one entry, found once per report block, and aged with the row. A reader
// reaches them through this class, which holds a view of those rows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "quality/history_log.h"
#include "quality/quality_events.h"
#include "quality/quality_stream.h"
#include "quality/sent_sr_log.h"
#include "quality/sr_clock.h"
#include "keyed/admission.h"
#include "rtcp/rtcp_congestion_feedback.h"
#include "rtcp/ssrc.h"

namespace kestrine {

class StreamQuality {
public:
    // A source's SR history and clock rate are kept while a live stream
    // names it as its media sender, or for this long after its last SR.
    static constexpr uint64_t kKeepSourceUs = 300'000'000;

    StreamQuality() = default;
    StreamQuality(const StreamQuality&) = delete;
    StreamQuality& operator=(const StreamQuality&) = delete;

    // Where the streams with figures are kept; readers find them through it.
    void SetStreams(const QualityStreams* streams) { m_streams = streams; }

    // Feeding. Every call until the next BeginRecord belongs to the record
    // captured at `timeUs`. SSRC FFFFFFFF is read as 0, as in the tables.
    // `flow` is the record's (capture/flow_info.h), 0 when unknown: each
    // stream the record's RTCP names keeps it as its peer's.
    void BeginRecord(uint64_t timeUs, uint32_t flow = 0, bool sent = false) {
        m_nowUs = timeUs;
        m_flow = flow;
        m_sentRecord = sent;
    }
    void AddSenderInfo(bool sent, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp);
    // Makes `stream` (a new row's empty figures) the stream of media `sender`
    // reported on by `receiver`, holding both sources; false when a source
    // is left out (keyed/admission.h), and then it stays without figures.
    bool Open(QualityStream& stream, bool sent, uint32_t sender, uint32_t receiver);
    // The stream PairKey(sender, receiver), opened before, is gone: its
    // sources are no longer held by it.
    void Release(uint64_t key);
    // The streams that went for their age in this poll cycle, logged in
    // SSRC order. Sorts `keys`.
    void LogAgedOut(std::vector<uint64_t>& keys);
    void AddReportBlock(QualityStream& stream, bool sent, const ReportBlock& block);
    // The senders whose clock rate became known or changed since the last
    // call, sorted, each once: their streams' latest figures are to be
    // worked out again (Refigure), which the owner of the streams does once
    // a cycle rather than once a rate.
    bool ratesChanged() const { return !m_rateChanges.empty(); }
    std::vector<uint32_t> TakeRateChanges();
    // The stream's latest jitter in ms, MOS and alarms from its sender's
    // clock rate as known now.
    void Refigure(QualityStream& stream);
    // An RTPFB or PSFB packet's bytes; one that does not hold what it says
    // is ignored. `find` gives the stream of (media sender, feedback
    // sender), already read as the tables read SSRCs, renewed and made
    // open if it was not there (a stream starts with the first RTCP that
    // names its pair), or null when the bound leaves it out.
    using FindStream = std::function<QualityStream*(uint32_t sender, uint32_t receiver)>;
    void AddFeedback(std::span<const uint8_t> packet, const FindStream& find);
    // An XR packet's bytes (RFC 3611): its VoIP metrics and statistics
    // summary blocks go to the stream of (the block's source, the XR's
    // sender), found as feedback's are; a malformed one is ignored.
    void AddExtendedReport(std::span<const uint8_t> packet, const FindStream& find);
    void AddBye(uint32_t ssrc, std::string_view reason);
    void AddCnameChange(uint32_t ssrc, std::string_view before, std::string_view after);
    // One poll cycle: what no source needs any more goes.
    void Age();
    // Forgets every source, history point and event (Start); the streams'
    // figures go with their rows.
    void Clear();
    // Whether each stream keeps its reports of the last ten minutes (it does
    // by default), which only the chart draws: a caller that draws none turns
    // it off and keeps the latest figures alone. Changing it forgets
    // everything, as Clear does (the caller drops the streams' figures).
    void KeepHistory(bool keep);
    bool keepsHistory() const { return m_keepHistory; }

    // Reading.
    size_t streamCount() const { return m_streams ? m_streams->count() : 0; }
    const QualityStream* Find(bool sent, uint32_t sender, uint32_t receiver) const;
    // The stream in either direction, that of sent reports first.
    const QualityStream* Find(uint32_t sender, uint32_t receiver) const;
    // The stream's history, oldest first: its points of the ten minutes
    // before its latest report. Empty while no history is kept.
    void History(const QualityStream& stream, std::vector<HistoryPoint>& out) const;
    // Every stream, by sender SSRC, then receiver SSRC, then sent before received.
    std::vector<const QualityStream*> StreamsInOrder() const;
    // A sender's media clock rate as known now; 0 while unknown.
    uint32_t ClockRate(uint32_t ssrc) const;
    size_t sourceCount() const { return m_sources.size(); }
    // At most four times `limit` sources are kept (keyed/admission.h):
    // twice the media senders that the streams of both directions can
    // name, so that sources that only send SRs leave room for them. A
    // stream whose source is left out gets no figures.
    void SetLimit(size_t limit) { m_sourceAdmission.SetLimit(4 * limit); }
    const QualityEventLog& events() const { return m_events; }
    // Grows whenever anything a reader can see changes, so that a window
    // need redraw only when it moved.
    uint64_t changeCount() const { return m_changes; }

private:
    // What a source's SRs tell, made with its first SR: most sources a
    // stream names (every receiver, and a spray's forged SSRCs) send none.
    struct SrState {
        SrClock clock;
        SentSrLog sentSrs;   // SRs of the source that this host sent
        SentSrLog sentRrts;  // its XR receiver reference times that this host sent (RFC 3611 4.4)
    };
    struct Source {
        std::unique_ptr<SrState> sr;
        uint32_t rate() const { return sr ? sr->clock.rate() : 0; }
        uint64_t lastSrUs = 0;  // or of its latest reference time sent
        uint32_t streams = 0;  // live streams naming it
        uint32_t srs = 0;      // up to 2
        bool hadSr = false;
    };

    Source& SourceOf(uint32_t ssrc) { return m_sources.find(ssrc)->second; }  // one that is held
    const Source* FindSource(uint32_t ssrc) const;
    // The source, made if it may be; null when it is left out.
    Source* HeldSource(uint32_t ssrc);
    // The figures of `block` into `out`, the stream's previousBlock being the report before it.
    void Figure(const QualityStream& stream, bool sent, const ReportBlock& block, ReportFigures& out) const;
    // The figures that follow from the clock rate: jitter in ms and the MOS.
    static void FigureFromRate(uint32_t rate, ReportFigures& figures);
    void UpdateAlarms(QualityStream& stream);
    void BeginHistoryPoint(QualityStream& stream);
    static HistoryPoint PointOf(const ReportFigures& figures);
    void Log(QualityEvent event);
    void AddCongestionFeedback(const FeedbackPacket& p, uint32_t receiver, const FindStream& find);
    // An XR's receiver reference time (sent by this host) and DLRR blocks
    // (come back to it): the round trip of the streams whose receivers send
    // no SR.
    void AddXrRoundTrips(bool sent, const FindStream& find);

    const QualityStreams* m_streams = nullptr;
    bool m_keepHistory = true;
    // Far above ten minutes of 200,000 streams reporting every five seconds.
    HistoryLog m_history{QualityStream::kHistoryUs, size_t(1) << 25};
    boost::unordered_flat_map<uint32_t, Source> m_sources;
    QualityEventLog m_events;
    uint64_t m_nowUs = 0;  // the capture time of the record being handled, or of the last one
    uint32_t m_flow = 0;   // and its flow
    bool m_sentRecord = false;  // and whether this host sent it
    uint64_t m_changes = 0;
    std::vector<uint32_t> m_rateChanges;
    PacketStatuses m_statuses;  // of the feedback being read, its buffers kept
    ExtendedReport m_xr;        // likewise  // senders, in the order their rates changed
    Admission m_sourceAdmission{4 * kDefaultTableLimit};
};

}  // namespace kestrine
