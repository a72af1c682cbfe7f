// SPDX-License-Identifier: Apache-2.0
#include "quality/stream_quality.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quality/quality_formulas.h"
#include "rtcp/rtcp_congestion_feedback.h"
#include "rtcp/rtcp_feedback.h"

namespace kestrine {
namespace {

constexpr uint32_t Normalised(uint32_t ssrc) { return NormalisedSsrc(ssrc); }

// Raised at or above the first figure, cleared below the second: the gap
// keeps a figure that wavers about one line from raising and clearing by turns.
struct AlarmRule {
    AlarmKind kind;
    double raiseAt;
    double clearBelow;
};
// Loss of 6, 3 and 1.5 percent in turn raises the alarm, leaves it raised, then clears it.
constexpr AlarmRule kAlarmRules[] = {
    {AlarmKind::Loss, 5.0, 2.0},
    {AlarmKind::Jitter, 30.0, 20.0},
    {AlarmKind::Rtt, 300.0, 250.0},
};

// The figure itself, not a copy: copying an optional through the stack cost
// more than the comparisons of all three rules.
const std::optional<double>& AlarmFigure(const ReportFigures& f, AlarmKind kind) {
    switch (kind) {
        case AlarmKind::Loss:
            return f.intervalLossPercent;
        case AlarmKind::Jitter:
            return f.jitterMs;
        case AlarmKind::Rtt:
            break;
    }
    return f.rttMs;
}

// NaN stands for unknown, since 0 is a real figure. It equals nothing, itself included, so a
// reader has to test for it with isnan.
float Compact(const std::optional<double>& figure) {
    return figure ? float(*figure) : std::numeric_limits<float>::quiet_NaN();
}

// Audio clocks run at 48 kHz at most; MOS means nothing for video.
constexpr uint32_t kHighestAudioRate = 48000;

}  // namespace

const StreamQuality::Source* StreamQuality::FindSource(uint32_t ssrc) const {
    const auto it = m_sources.find(ssrc);
    return it == m_sources.end() ? nullptr : &it->second;
}

// A source seen once is one that no stream names and that sent one SR at most.
StreamQuality::Source* StreamQuality::HeldSource(uint32_t ssrc) {
    if (const auto it = m_sources.find(ssrc); it != m_sources.end()) return &it->second;
    const auto seenOnce = [this](uint64_t key) {
        const Source* source = FindSource(uint32_t(key));
        return source && source->streams == 0 && source->srs <= 1;
    };
    const auto displace = [this](uint64_t victim) { m_sources.erase(uint32_t(victim)); };
    bool seenTwice = false;
    if (!m_sourceAdmission.Admit(ssrc, m_sources.size(), seenTwice, seenOnce, displace)) return nullptr;
    Source& source = m_sources[ssrc];
    if (seenTwice)
        source.srs = 2;
    else
        m_sourceAdmission.Added(ssrc, seenOnce);
    return &source;
}

bool StreamQuality::Open(QualityStream& stream, bool sent, uint32_t sender, uint32_t receiver) {
    // Only the media sender's SRs give a stream's figures (its clock rate,
    // the SRs a round trip names), so a stream holds that source alone.
    Source* held = HeldSource(sender);
    if (!held) return false;
    ++held->streams;
    stream.sender = sender;
    stream.receiver = receiver;
    stream.sent = sent;
    stream.open = true;
    QualityEvent event;
    event.kind = QualityEventKind::StreamAppeared;
    event.ssrc = sender;
    event.receiver = receiver;
    Log(std::move(event));
    return true;
}

void StreamQuality::Release(uint64_t key) { --SourceOf(PairSender(key)).streams; }

void StreamQuality::LogAgedOut(std::vector<uint64_t>& keys) {
    // In SSRC order, so that streams going in one cycle are logged the same
    // way every time. The time is that of the last record handled: aging
    // happens between records, and no clock but the capture's is known here.
    std::sort(keys.begin(), keys.end());
    for (const uint64_t key : keys) {
        Release(key);
        QualityEvent event;
        event.kind = QualityEventKind::StreamAgedOut;
        event.ssrc = PairSender(key);
        event.receiver = PairReceiver(key);
        Log(std::move(event));
    }
}

const QualityStream* StreamQuality::Find(bool sent, uint32_t sender, uint32_t receiver) const {
    return m_streams ? m_streams->Find(sent, Normalised(sender), Normalised(receiver)) : nullptr;
}

const QualityStream* StreamQuality::Find(uint32_t sender, uint32_t receiver) const {
    const QualityStream* stream = Find(true, sender, receiver);
    return stream ? stream : Find(false, sender, receiver);
}

void StreamQuality::History(const QualityStream& stream, std::vector<HistoryPoint>& out) const {
    out.clear();
    if (!m_keepHistory || stream.reports == 0) return;
    const uint64_t latestUs = stream.latest.timeUs;
    const uint64_t sinceUs = latestUs > QualityStream::kHistoryUs ? latestUs - QualityStream::kHistoryUs : 0;
    m_history.Collect(stream.historyNewest, sinceUs, QualityStream::kHistoryBound - 1, out);
    out.push_back(PointOf(stream.latest));
}

void StreamQuality::AddSenderInfo(bool sent, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp) {
    const uint32_t x = Normalised(ssrc);
    Source* held = HeldSource(x);
    if (!held) return;
    Source& source = *held;
    source.srs = std::min<uint32_t>(source.srs + 1, 2);
    source.hadSr = true;
    source.lastSrUs = m_nowUs;
    if (!source.sr) source.sr = std::make_unique<SrState>();
    if (sent) source.sr->sentSrs.Add(NtpMiddle(ntp), m_nowUs);
    if (!source.sr->clock.Add(ntp, rtpTimestamp)) return;
    if (source.streams > 0) m_rateChanges.push_back(x);
    QualityEvent event;
    event.kind = QualityEventKind::ClockRate;
    event.ssrc = x;
    event.value = source.rate();
    Log(std::move(event));
}

void StreamQuality::Figure(const QualityStream& s, bool sent, const ReportBlock& block, ReportFigures& f) const {
    const Source& sender = *FindSource(s.sender);  // a stream holds its sources
    f.timeUs = m_nowUs;
    f.sent = sent;
    f.block = block;
    f.fractionPercent = FractionPercent(block.fractionLost);
    f.intervalLossPercent = std::nullopt;
    if (s.reports > 0)
        f.intervalLossPercent = IntervalLossPercent(s.previousBlock.extendedHighest, s.previousBlock.cumulativeLost,
                                                    block.extendedHighest, block.cumulativeLost);
    // Only a report that came back to this host can name an SR this host sent.
    f.rttMs = std::nullopt;
    if (!sent && block.lsr != 0 && sender.sr) {
        if (const std::optional<uint64_t> srUs = sender.sr->sentSrs.Find(block.lsr, m_nowUs))
            f.rttMs = RoundTripMs(*srUs, m_nowUs, block.dlsr);
    }
    FigureFromRate(sender.rate(), f);
}

void StreamQuality::FigureFromRate(uint32_t rate, ReportFigures& f) {
    f.jitterMs = std::nullopt;
    f.mos = std::nullopt;
    if (rate == 0) return;
    f.jitterMs = JitterMs(f.block.jitter, rate);
    if (rate <= kHighestAudioRate)
        f.mos = EstimateMos(f.intervalLossPercent.value_or(f.fractionPercent), f.rttMs, *f.jitterMs);
}

std::vector<uint32_t> StreamQuality::TakeRateChanges() {
    std::vector<uint32_t> senders;
    senders.swap(m_rateChanges);
    std::sort(senders.begin(), senders.end());
    senders.erase(std::unique(senders.begin(), senders.end()), senders.end());
    return senders;
}

void StreamQuality::Refigure(QualityStream& s) {
    if (s.reports == 0) return;  // a stream with no report block yet has no figures to redo
    FigureFromRate(FindSource(s.sender)->rate(), s.latest);  // a stream holds its sender
    UpdateAlarms(s);
    ++m_changes;
}

void StreamQuality::AddReportBlock(QualityStream& s, bool sent, const ReportBlock& block) {
    if (m_flow != 0) s.flow = m_flow;
    if (m_keepHistory) BeginHistoryPoint(s);
    if (s.reports > 0) s.previousBlock = s.latest.block;
    Figure(s, sent, block, s.latest);
    ++s.reports;
    UpdateAlarms(s);
    ++m_changes;
}

void StreamQuality::KeepHistory(bool keep) {
    // Setting the same value again loses nothing.
    if (keep == m_keepHistory) return;
    Clear();
    m_keepHistory = keep;
}

HistoryPoint StreamQuality::PointOf(const ReportFigures& f) {
    HistoryPoint point;
    point.timeUs = f.timeUs;
    point.fractionLost = uint8_t(f.block.fractionLost);
    point.intervalLossPercent = Compact(f.intervalLossPercent);
    point.jitterMs = Compact(f.jitterMs);
    point.rttMs = Compact(f.rttMs);
    return point;
}

// The newest point of a history is the stream's latest report, read from the
// stream; the log holds the points before it. A report that comes more than
// half a second after the one that began the newest point begins a new one,
// and the newest goes into the log; one within it takes the newest point's
// place. So a stream reported on once, as each of a spray's, keeps nothing
// in the log.
void StreamQuality::BeginHistoryPoint(QualityStream& s) {
    // A capture time before the step's start (a file out of order) begins a
    // new point, as any later than half a second after it does.
    if (s.reports > 0 && m_nowUs - s.historyStepUs < QualityStream::kHistoryStepUs) return;
    if (s.reports > 0) s.historyNewest = m_history.Append(PointOf(s.latest), s.historyNewest);
    s.historyStepUs = m_nowUs;
}

void StreamQuality::UpdateAlarms(QualityStream& s) {
    for (const AlarmRule& rule : kAlarmRules) {
        const std::optional<double>& figure = AlarmFigure(s.latest, rule.kind);
        if (!figure) continue;  // an unknown figure neither raises nor clears
        // The same bit that QualityStream::AlarmRaised and WorstAlarm test.
        const uint8_t bit = uint8_t(1u << int(rule.kind));
        const bool raised = s.alarms & bit;
        QualityEventKind kind;
        if (!raised && *figure >= rule.raiseAt) {
            s.alarms |= bit;
            kind = QualityEventKind::AlarmRaised;
        } else if (raised && *figure < rule.clearBelow) {
            s.alarms &= uint8_t(~bit);
            kind = QualityEventKind::AlarmCleared;
        } else {
            continue;
        }
        QualityEvent event;
        event.kind = kind;
        event.alarm = rule.kind;
        event.ssrc = s.sender;
        event.receiver = s.receiver;
        event.value = *figure;
        Log(std::move(event));
    }
}

void StreamQuality::AddFeedback(std::span<const uint8_t> packet, const FindStream& findStream) {
    FeedbackPacket p;
    if (!ReadFeedbackPacket(packet, p)) return;
    // Each stream the packet names takes the record's flow.
    const FindStream find = [&](uint32_t sender, uint32_t receiver) {
        QualityStream* s = findStream(sender, receiver);
        if (s && m_flow != 0) s->flow = m_flow;
        return s;
    };
    const uint32_t r = Normalised(p.sender);
    if (p.type == kRtcpRtpfb && p.fmt == kFmtGenericNack) {
        if (QualityStream* s = find(Normalised(p.media), r)) {
            ++s->nackPackets;
            s->nackedPackets += NackedPackets(p);
        }
    } else if (p.type == kRtcpRtpfb && (p.fmt == kFmtTransportWide || p.fmt == kFmtCongestionControl)) {
        AddCongestionFeedback(p, r, find);
    } else if (p.type == kRtcpPsfb && p.fmt == kFmtPli) {
        if (QualityStream* s = find(Normalised(p.media), r)) ++s->pliCount;
    } else if (p.type == kRtcpPsfb && p.fmt == kFmtFir) {
        SsrcList named;
        if (!ReadFirSsrcs(p, named)) return;
        uint32_t x = 0;
        for (size_t i = 0; named.Read(i, x); ++i)
            if (QualityStream* s = find(Normalised(x), r)) ++s->firCount;
    } else if (p.type == kRtcpPsfb && p.fmt == kFmtAppLayer) {
        Remb remb;
        if (!ReadRemb(p, remb)) return;
        uint32_t x = 0;
        for (size_t i = 0; remb.ssrcs.Read(i, x); ++i)
            if (QualityStream* s = find(Normalised(x), r)) s->rembBitsPerSecond = remb.bitsPerSecond;
    } else {
        return;
    }
    ++m_changes;
}

// Counted for the stream of each SSRC the packet reports on; a malformed
// one, for that of its media source field.
void StreamQuality::AddCongestionFeedback(const FeedbackPacket& p, uint32_t r, const FindStream& find) {
    const bool transportWide = p.fmt == kFmtTransportWide;
    const bool read = transportWide ? ReadTransportWideFeedback(p, m_statuses) : ReadCongestionControlFeedback(p, m_statuses);
    auto congestionOf = [&](uint32_t x) -> CongestionFeedback* {
        QualityStream* s = find(Normalised(x), r);
        if (!s) return nullptr;
        if (!s->congestion) s->congestion = std::make_unique<CongestionFeedback>();
        return s->congestion.get();
    };
    if (!read) {
        if (CongestionFeedback* c = congestionOf(p.media)) ++c->malformed;
        return;
    }
    for (const PacketStatuses::Run& run : m_statuses.runs) {
        CongestionFeedback* c = congestionOf(run.ssrc);
        if (!c) continue;
        ++(transportWide ? c->transportWide : c->congestionControl);
        c->loss.Add(run.begin, std::span(m_statuses.received).subspan(run.first, run.count), m_nowUs);
    }
}

void StreamQuality::AddExtendedReport(std::span<const uint8_t> packet, const FindStream& findStream) {
    if (!ReadExtendedReport(packet, m_xr)) return;
    AddXrRoundTrips(m_sentRecord, findStream);
    const uint32_t r = Normalised(m_xr.sender);
    auto figuresOf = [&](uint32_t x) -> XrFigures* {
        QualityStream* s = findStream(Normalised(x), r);
        if (!s) return nullptr;
        if (m_flow != 0) s->flow = m_flow;
        if (!s->xr) s->xr = std::make_unique<XrFigures>();
        ++s->xr->blocks;
        return s->xr.get();
    };
    for (const XrVoipMetrics& voip : m_xr.voip)
        if (XrFigures* xr = figuresOf(voip.ssrc)) xr->voip = voip;
    for (const XrStatisticsSummary& summary : m_xr.summaries)
        if (XrFigures* xr = figuresOf(summary.ssrc)) xr->summary = summary;
    if (!m_xr.voip.empty() || !m_xr.summaries.empty()) ++m_changes;
}

// As an SR this host sent is matched by LSR and DLSR: a reference time that
// R sent from this host, then a DLRR from X naming R that came back.
void StreamQuality::AddXrRoundTrips(bool sent, const FindStream& findStream) {
    const uint32_t sender = Normalised(m_xr.sender);
    if (sent && m_xr.referenceTime) {
        if (Source* held = HeldSource(sender)) {
            if (!held->sr) held->sr = std::make_unique<SrState>();
            held->sr->sentRrts.Add(NtpMiddle(*m_xr.referenceTime), m_nowUs);
            held->hadSr = true;
            held->lastSrUs = m_nowUs;
        }
    }
    if (sent) return;
    for (const XrDlrr& d : m_xr.dlrr) {
        const Source* receiver = FindSource(Normalised(d.ssrc));
        if (!receiver || !receiver->sr || d.lastRr == 0) continue;
        const std::optional<uint64_t> rrtUs = receiver->sr->sentRrts.Find(d.lastRr, m_nowUs);
        if (!rrtUs) continue;
        QualityStream* s = findStream(sender, Normalised(d.ssrc));
        if (!s) continue;
        if (!s->xr) s->xr = std::make_unique<XrFigures>();
        s->xr->rttMs = RoundTripMs(*rrtUs, m_nowUs, d.delay);
        ++m_changes;
    }
}

// Only logged: the sender's streams stay until they age out.
void StreamQuality::AddBye(uint32_t ssrc, std::string_view reason) {
    QualityEvent event;
    event.kind = QualityEventKind::Bye;
    event.ssrc = Normalised(ssrc);
    event.text = reason;
    Log(std::move(event));
}

void StreamQuality::AddCnameChange(uint32_t ssrc, std::string_view before, std::string_view after) {
    QualityEvent event;
    event.kind = QualityEventKind::CnameChanged;
    event.ssrc = Normalised(ssrc);
    event.before = before;
    event.text = after;
    Log(std::move(event));
}

// Stamps the event and counts the change, so callers that only log need not touch m_changes.
void StreamQuality::Log(QualityEvent event) {
    event.timeUs = m_nowUs;
    m_events.Add(std::move(event));
    ++m_changes;
}

// A source goes once no stream names it and its last SR is older than
// kKeepSourceUs. Its sent SRs are kept to the round trip's window as SRs
// are added: a report captured later can match none that fell out of it.
void StreamQuality::Age() {
    m_sourceAdmission.Aged();
    boost::unordered::erase_if(m_sources, [this](const auto& entry) {
        const Source& source = entry.second;
        const bool srRecent = source.hadSr && source.lastSrUs + kKeepSourceUs >= m_nowUs;
        return source.streams == 0 && !srRecent;
    });
}

void StreamQuality::Clear() {
    m_sources.clear();
    m_rateChanges.clear();
    m_sourceAdmission.Clear();
    m_events.Clear();
    m_history.Clear();
    ++m_changes;
}

std::vector<const QualityStream*> StreamQuality::StreamsInOrder() const {
    std::vector<const QualityStream*> out;
    if (!m_streams) return out;
    out.reserve(m_streams->count());
    m_streams->Collect(out);
    std::sort(out.begin(), out.end(), [](const QualityStream* a, const QualityStream* b) {
        const uint64_t ka = PairKey(a->sender, a->receiver), kb = PairKey(b->sender, b->receiver);
        return ka != kb ? ka < kb : a->sent > b->sent;
    });
    return out;
}

uint32_t StreamQuality::ClockRate(uint32_t ssrc) const {
    const Source* source = FindSource(Normalised(ssrc));
    return source ? source->rate() : 0;
}

}  // namespace kestrine
