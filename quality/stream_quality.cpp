// SPDX-License-Identifier: Apache-2.0
#include "quality/stream_quality.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "capture/prefetch.h"
#include "quality/quality_formulas.h"
#include "rtcp/rtcp_feedback.h"

namespace kestrine {
namespace {

// Turns the SRs, report blocks and feedback of a capture into figures, alarms and events for each
// pair of media sender and reporting receiver. A report block finds or makes its stream and both
// its sources; the figures then draw on the sender's clock rate and sent SRs, so an SR counts only
// for reports added after it. Streams and sources each sit in parallel arrays, with an index that
// holds their places. Erasing moves the last element into the gap, so arrays, index and stored
// places have to change together.
uint32_t Normalised(uint32_t ssrc) { return ssrc == 0xFFFFFFFFu ? 0 : ssrc; }
// The sender fills the high half, so sorting by key sorts by sender, then receiver: (1, 2) gives
// 0x0000000100000002. Age takes the two halves apart again.
uint64_t StreamKey(uint32_t sender, uint32_t receiver) { return uint64_t(sender) << 32 | receiver; }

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

// The Source stays where it is for as long as it lives, but a SourceHot reference taken earlier
// may dangle after this call, since a new source can make m_sourceHot grow.
StreamQuality::Source& StreamQuality::SourceOf(uint32_t ssrc) {
    bool inserted = false;
    SourceSlot& slot = m_sourceIndex.Insert(ssrc, SourceSlot{}, inserted);
    if (!inserted) return *slot.source;
    // The size before the push is the index the new source gets in both arrays.
    slot.place = uint32_t(m_sourceCold.size());
    slot.source = m_sourcePool.Take();
    slot.source->place = slot.place;
    m_sourceCold.push_back(slot.source);
    SourceHot hot;
    hot.ssrc = ssrc;
    // Age would take the default of 0 for a very old SR and prune an empty log.
    hot.oldestSentSrUs = kNoSentSr;
    m_sourceHot.push_back(hot);
    return *m_sourceCold.back();
}

const StreamQuality::Source* StreamQuality::FindSource(uint32_t ssrc) const {
    const SourceSlot* slot = m_sourceIndex.Find(ssrc);
    return slot ? slot->source : nullptr;
}

// Has to follow every change to sentSrs: Age decides from this copy alone whether the log needs
// pruning.
void StreamQuality::NoteSentSrs(Source& source) {
    HotOf(source).oldestSentSrUs = source.sentSrs.empty() ? kNoSentSr : source.sentSrs.oldestUs();
}

// Only for a source no live stream names, because stream entries hold plain pointers to their
// sources.
void StreamQuality::EraseSource(uint32_t place) {
    // The SSRC is read from the hot array, so this comes before the last source overwrites that
    // element.
    m_sourceIndex.Erase(m_sourceHot[place].ssrc);
    m_sourcePool.Give(m_sourceCold[place]);
    const uint32_t last = uint32_t(m_sourceCold.size() - 1);
    // With four sources, erasing place 1 moves the source at 3 to 1. Its place is kept twice, in
    // the Source and in its index slot, and both have to follow.
    if (place != last) {
        m_sourceHot[place] = m_sourceHot[last];
        m_sourceCold[place] = m_sourceCold[last];
        m_sourceCold[place]->place = place;
        m_sourceIndex.Find(m_sourceHot[place].ssrc)->place = place;
    }
    m_sourceHot.pop_back();
    m_sourceCold.pop_back();
}

// `age` points into m_streamAges, so it holds only until the next stream is added or erased.
StreamQuality::Entry& StreamQuality::StreamOf(uint32_t sender, uint32_t receiver, uint32_t*& age) {
    bool inserted = false;
    StreamSlot& slot = m_streamIndex.Insert(StreamKey(sender, receiver), StreamSlot{}, inserted);
    if (!inserted) {
        age = &m_streamAges[slot.place];
        return *slot.entry;
    }
    slot.place = uint32_t(m_streamEntries.size());
    slot.entry = m_entryPool.Take();
    m_streamEntries.push_back(slot.entry);
    m_streamAges.push_back(0);
    age = &m_streamAges.back();
    Entry& entry = *slot.entry;
    entry.stream.sender = sender;
    entry.stream.receiver = receiver;
    // Both sources are made before either count is touched: the second call may move the hot
    // array. A stream whose sender and receiver are the same SSRC counts twice here, and
    // EraseStream takes two off.
    entry.sender = &SourceOf(sender);
    entry.receiver = &SourceOf(receiver);
    ++HotOf(*entry.sender).streams;
    ++HotOf(*entry.receiver).streams;
    QualityEvent event;
    event.kind = QualityEventKind::StreamAppeared;
    event.ssrc = sender;
    event.receiver = receiver;
    Log(std::move(event));
    return entry;
}

QualityStream* StreamQuality::FindStream(uint32_t sender, uint32_t receiver) {
    const StreamSlot* slot = m_streamIndex.Find(StreamKey(sender, receiver));
    return slot ? &slot->entry->stream : nullptr;
}

void StreamQuality::EraseStream(uint64_t key) {
    const StreamSlot* slot = m_streamIndex.Find(key);
    if (!slot) return;
    // Copied out, because the slot is gone once the key is erased.
    const uint32_t place = slot->place;
    Entry* gone = slot->entry;
    Entry& entry = *gone;
    --HotOf(*entry.sender).streams;
    --HotOf(*entry.receiver).streams;
    m_streamIndex.Erase(key);
    const uint32_t last = uint32_t(m_streamEntries.size() - 1);
    // The last stream fills the gap, and its index slot is told the new place. Its entry stays
    // put, so pointers to that stream remain good.
    if (place != last) {
        m_streamAges[place] = m_streamAges[last];
        m_streamEntries[place] = m_streamEntries[last];
        const QualityStream& moved = m_streamEntries[place]->stream;
        m_streamIndex.Find(StreamKey(moved.sender, moved.receiver))->place = place;
    }
    m_streamAges.pop_back();
    m_streamEntries.pop_back();
    m_entryPool.Give(gone);
}

// Each step reads what the one before it fetched, so the steps go in order, with other work
// between them. A stream not yet known is skipped.
void StreamQuality::Prefetch(uint32_t sender, uint32_t receiver, int step) const {
    const uint64_t key = StreamKey(Normalised(sender), Normalised(receiver));
    if (step == 0) {
        m_streamIndex.Prefetch(key);
        return;
    }
    const StreamSlot* slot = m_streamIndex.Find(key);
    if (!slot) return;
    const Entry* entry = slot->entry;
    if (step == 1) {
        // The entry's figures span a few cache lines.
        PrefetchObject(entry, sizeof(Entry));
        PrefetchLine(&m_streamAges[slot->place]);
        return;
    }
    // The figures read the sender's clock rate and the SRs it sent.
    PrefetchObject(entry->sender, sizeof(Source));
}

void StreamQuality::PrefetchSource(uint32_t ssrc, int step) const {
    const uint32_t x = Normalised(ssrc);
    if (step == 0) {
        m_sourceIndex.Prefetch(x);
        return;
    }
    const SourceSlot* slot = m_sourceIndex.Find(x);
    if (!slot) return;
    if (step == 1) {
        PrefetchObject(slot->source, sizeof(Source));
        PrefetchLine(&m_sourceHot[slot->place]);
        return;
    }
    slot->source->clock.Prefetch();
    slot->source->sentSrs.Prefetch();
}

const QualityStream* StreamQuality::Find(uint32_t sender, uint32_t receiver) const {
    // The cast only reaches the shared lookup, which changes nothing; the result is const again.
    return const_cast<StreamQuality*>(this)->FindStream(Normalised(sender), Normalised(receiver));
}

void StreamQuality::History(const QualityStream& stream, std::vector<HistoryPoint>& out) const {
    const uint64_t latestUs = stream.latest.timeUs;
    // The window runs back from the stream's own latest report, not from the current record. The
    // test keeps a capture time under ten minutes from wrapping below 0; a latest report at 700 s
    // gives 100 s.
    const uint64_t sinceUs = latestUs > QualityStream::kHistoryUs ? latestUs - QualityStream::kHistoryUs : 0;
    m_history.Collect(stream.historyNewest, sinceUs, QualityStream::kHistoryBound, out);
}

void StreamQuality::AddSenderInfo(bool sent, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp) {
    const uint32_t x = Normalised(ssrc);
    Source& source = SourceOf(x);
    SourceHot& hot = HotOf(source);
    // SRs in either direction count here, and keep a source that no stream names for
    // kKeepSourceUs.
    hot.hadSr = true;
    hot.lastSrUs = m_nowUs;
    if (sent) {
        // Only the middle 32 bits of the NTP time are kept, as that is what a report block's LSR
        // field carries back.
        source.sentSrs.Add(NtpMiddle(ntp), m_nowUs);
        NoteSentSrs(source);
    }
    // Also true when a known rate is lost; the event's value is then 0.
    if (!source.clock.Add(ntp, rtpTimestamp)) return;
    QualityEvent event;
    event.kind = QualityEventKind::ClockRate;
    event.ssrc = x;
    event.value = source.clock.rate();
    Log(std::move(event));
}

// `f` is the stream's own `latest`, still holding the report before, so every optional is emptied
// before it is worked out. The earlier block is read from previousBlock, never from `latest`.
void StreamQuality::Figure(const Entry& entry, bool sent, const ReportBlock& block, ReportFigures& f) const {
    const QualityStream& s = entry.stream;
    f.timeUs = m_nowUs;
    f.sent = sent;
    f.block = block;
    f.fractionPercent = FractionPercent(block.fractionLost);
    f.intervalLossPercent = std::nullopt;
    // `reports` does not count this block yet, so it is 0 for a stream's first one, which has no
    // interval to measure.
    if (s.reports > 0)
        f.intervalLossPercent = IntervalLossPercent(s.previousBlock.extendedHighest, s.previousBlock.cumulativeLost,
                                                    block.extendedHighest, block.cumulativeLost);
    const uint32_t rate = entry.sender->clock.rate();
    f.jitterMs = std::nullopt;
    if (rate != 0) f.jitterMs = JitterMs(block.jitter, rate);
    // Only a report that came back to this host can name an SR this host sent.
    f.rttMs = std::nullopt;
    // An LSR of 0 means the reporter has had no SR from the sender.
    if (!sent && block.lsr != 0) {
        if (const std::optional<uint64_t> srUs = entry.sender->sentSrs.Find(block.lsr, m_nowUs))
            f.rttMs = RoundTripMs(*srUs, m_nowUs, block.dlsr);
    }
    f.mos = std::nullopt;
    // A known rate also means jitterMs was set above, so it can be dereferenced. A 90 kHz video
    // clock gets no MOS. A first report has no interval loss, and its fraction lost stands in.
    if (rate != 0 && rate <= kHighestAudioRate)
        f.mos = EstimateMos(f.intervalLossPercent.value_or(f.fractionPercent), f.rttMs, *f.jitterMs);
}

void StreamQuality::AddReportBlock(bool sent, uint32_t reporter, const ReportBlock& block) {
    uint32_t* age = nullptr;
    Entry& entry = StreamOf(Normalised(block.ssrc), Normalised(reporter), age);
    *age = 0;
    QualityStream& s = entry.stream;
    // Has to come before Figure, which overwrites `latest`.
    if (s.reports > 0) s.previousBlock = s.latest.block;
    Figure(entry, sent, block, s.latest);
    // Counted only after Figure, which tells a first report by a count of 0. AddToHistory and
    // UpdateAlarms then read the finished figures.
    ++s.reports;
    if (m_keepHistory) AddToHistory(s);
    UpdateAlarms(s);
    ++m_changes;
}

void StreamQuality::KeepHistory(bool keep) {
    // Setting the same value again loses nothing.
    if (keep == m_keepHistory) return;
    Clear();
    m_keepHistory = keep;
}

void StreamQuality::AddToHistory(QualityStream& s) {
    const ReportFigures& f = s.latest;
    HistoryPoint point;
    point.timeUs = f.timeUs;
    point.fractionLost = uint8_t(f.block.fractionLost);
    point.intervalLossPercent = Compact(f.intervalLossPercent);
    point.jitterMs = Compact(f.jitterMs);
    point.rttMs = Compact(f.rttMs);
    // A capture time before the step's start (a file out of order) begins a
    // new point, as any later than half a second after it does.
    if (f.timeUs - s.historyStepUs < QualityStream::kHistoryStepUs && m_history.Replace(s.historyNewest, point))
        return;
    // The new point is handed the one before it, which links a stream's points into a chain inside
    // the log all streams share.
    s.historyNewest = m_history.Append(point, s.historyNewest);
    // Set only when a point begins, not when one is replaced; otherwise a stream reporting every
    // 0.1 s would replace the same point for ever. With a point begun at 10.0 s, a report at 10.4
    // s replaces it and one at 10.5 s begins the next.
    s.historyStepUs = f.timeUs;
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

void StreamQuality::AddFeedback(std::span<const uint8_t> packet) {
    FeedbackPacket p;
    if (!ReadFeedbackPacket(packet, p)) return;
    const uint32_t r = Normalised(p.sender);
    // Feedback counts for streams that exist; it makes none and renews none.
    if (p.type == kRtcpRtpfb && p.fmt == kFmtGenericNack) {
        if (QualityStream* s = FindStream(Normalised(p.media), r)) s->nackItems += NackItems(p);
    } else if (p.type == kRtcpPsfb && p.fmt == kFmtPli) {
        if (QualityStream* s = FindStream(Normalised(p.media), r)) ++s->pliCount;
    } else if (p.type == kRtcpPsfb && p.fmt == kFmtFir) {
        // A FIR names its targets in its own list, so p.media is not used. An SSRC listed twice
        // counts twice.
        SsrcList named;
        if (!ReadFirSsrcs(p, named)) return;
        uint32_t x = 0;
        for (size_t i = 0; named.Read(i, x); ++i)
            if (QualityStream* s = FindStream(Normalised(x), r)) ++s->firCount;
    } else if (p.type == kRtcpPsfb && p.fmt == kFmtAppLayer) {
        // The estimate replaces the last one on every stream it names; it is not split among them.
        Remb remb;
        if (!ReadRemb(p, remb)) return;
        uint32_t x = 0;
        for (size_t i = 0; remb.ssrcs.Read(i, x); ++i)
            if (QualityStream* s = FindStream(Normalised(x), r)) s->rembBitsPerSecond = remb.bitsPerSecond;
    } else {
        return;
    }
    ++m_changes;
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

void StreamQuality::Age() {
    m_agedOut.clear();
    for (size_t place = 0; place < m_streamAges.size(); ++place) {
        uint32_t& age = m_streamAges[place];
        // A report sets the age to 0 and each cycle adds 1 up to 121, so without another report
        // the stream goes in the 122nd cycle.
        if (age > kMaxAge) {
            const QualityStream& stream = m_streamEntries[place]->stream;
            // Only noted here: erasing during the walk would move the last stream into a place
            // already passed.
            m_agedOut.push_back(StreamKey(stream.sender, stream.receiver));
        } else {
            ++age;
        }
    }
    // In SSRC order, so that streams going in one cycle are logged the same
    // way every time. The time is that of the last record handled: aging
    // happens between records, and no clock but the capture's is known here.
    std::sort(m_agedOut.begin(), m_agedOut.end());
    for (const uint64_t key : m_agedOut) {
        EraseStream(key);
        QualityEvent event;
        event.kind = QualityEventKind::StreamAgedOut;
        event.ssrc = uint32_t(key >> 32);
        event.receiver = uint32_t(key);
        Log(std::move(event));
    }
    // Runs after the streams have gone, so a source whose last stream just aged out can go in the
    // same cycle.
    for (size_t place = 0; place < m_sourceHot.size();) {
        SourceHot& hot = m_sourceHot[place];
        // Only a log whose oldest SR is past the window has anything to drop.
        if (hot.oldestSentSrUs != kNoSentSr && hot.oldestSentSrUs + kRttMatchWindowUs < m_nowUs) {
            Source& source = *m_sourceCold[place];
            source.sentSrs.Prune(m_nowUs);
            NoteSentSrs(source);
        }
        // hadSr is needed because lastSrUs is 0 for a source without an SR, which would look
        // recent early in a capture whose times start near 0.
        const bool srRecent = hot.hadSr && hot.lastSrUs + kKeepSourceUs >= m_nowUs;
        if (hot.streams == 0 && !srRecent)
            EraseSource(uint32_t(place));  // another source now stands at `place`
        else
            ++place;
    }
}

// The capture time and the history setting stay. The change count grows rather than restarting, so
// a reader comparing counts sees the change. Stream pointers handed out before are no longer
// valid.
void StreamQuality::Clear() {
    m_streamIndex.Clear();
    m_streamAges.clear();
    m_streamEntries.clear();
    m_entryPool.Clear();
    m_sourceIndex.Clear();
    m_sourceHot.clear();
    m_sourceCold.clear();
    m_sourcePool.Clear();
    m_events.Clear();
    m_history.Clear();
    ++m_changes;
}

std::vector<const QualityStream*> StreamQuality::StreamsInOrder() const {
    // Sorts a copy of the pointers, since the array's own order shifts with each erasure and has
    // to match m_streamAges.
    std::vector<const QualityStream*> out;
    out.reserve(m_streamEntries.size());
    for (const Entry* entry : m_streamEntries) out.push_back(&entry->stream);
    std::sort(out.begin(), out.end(), [](const QualityStream* a, const QualityStream* b) {
        return StreamKey(a->sender, a->receiver) < StreamKey(b->sender, b->receiver);
    });
    return out;
}

uint32_t StreamQuality::ClockRate(uint32_t ssrc) const {
    const Source* source = FindSource(Normalised(ssrc));
    // 0 for a source not known as well as for a rate not known.
    return source ? source->clock.rate() : 0;
}

}  // namespace kestrine
