// SPDX-License-Identifier: Apache-2.0
#include "monitor/monitor_core.h"

#include <algorithm>
#include <array>
#include <vector>

#include "dump/dump_text.h"
#include "monitor/poll_cycle.h"
#include "rtcp/record_lookahead.h"
#include "monitor/report_block_table.h"
#include "rtcp/rtcp_walk.h"
#include "monitor/sdes_table.h"
#include "monitor/sender_totals.h"
#include "monitor/statistics_table.h"
#include "monitor/table_layout.h"
#include "monitor/traffic_counters.h"
#include "monitor/utf8.h"
#include "quality/stream_quality.h"

namespace kestrine {

namespace {

TrafficKind KindOf(RtcpKind kind) {
    switch (kind) {
        case RtcpKind::BadRtcp:
            return TrafficKind::BadRtcp;
        case RtcpKind::Sr:
            return TrafficKind::Sr;
        case RtcpKind::Rr:
            return TrafficKind::Rr;
        case RtcpKind::Sdes:
            return TrafficKind::Sdes;
        case RtcpKind::Bye:
            return TrafficKind::Bye;
    }
    return TrafficKind::BadRtcp;
}

}  // namespace

class MonitorCoreImpl final : public RtcpSink {
public:
    // A record's lookahead scan, kept for the nearer steps and its handling.
    struct Scanned {
        const uint8_t* data = nullptr;
        RecordLookups lookups;
        std::array<PairHint, RecordLookups::kMax> hints;
    };

    explicit MonitorCoreImpl(MonitorTables t)
        : tables(t), sent(t.sent), received(t.received), sdes(t.sdes), statistics(t.direction, t.totals) {}

    void DumpPacket(std::span<const uint8_t> packetBytes) override {
        if (keepDump) dump.AddPacket(packetBytes);
    }
    void CountPacket(bool isSent, RtcpKind kind, uint32_t size) override {
        kestrine::CountPacket(counters, isSent, KindOf(kind), size);
    }
    void AddRtpSums(bool isSent, uint32_t senderSsrc, uint32_t packets, uint32_t octets) override {
        const SenderTotals::Sent growth = senderTotals.Take(isSent, senderSsrc, packets, octets, cycle);
        counters.Add(isSent, TrafficKind::Rtp, growth.packets, growth.octets);
    }
    void UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost, int32_t cumulativeLost,
                              uint32_t jitter, bool isSent) override {
        (isSent ? sent : received)
            .UpdateReportBlockRow(firstSsrc, secondSsrc, fractionLost, cumulativeLost, jitter, sdes,
                                  NextPairHint(firstSsrc, secondSsrc));
    }
    // The walk reports a record's blocks in the order the scan found them;
    // from the first that differs on, the blocks go without hints.
    const PairHint* NextPairHint(uint32_t firstSsrc, uint32_t secondSsrc) {
        if (!handling || nextPair >= handling->lookups.pairCount) return nullptr;
        const RecordLookups::Pair& p = handling->lookups.pairs[nextPair];
        if (p.first != firstSsrc || p.second != secondSsrc) {
            handling = nullptr;
            return nullptr;
        }
        return &handling->hints[nextPair++];
    }
    void UpdateSdesChunk(const SdesChunk& chunk) override {
        // A CNAME that replaces another is an event: two sources that drew the
        // same SSRC, or one that restarted. Only then is the old text kept aside.
        const CSdesRecord* known = keepQuality && chunk.Has(kSdesCname) ? sdes.FindRecord(chunk.ssrc) : nullptr;
        const bool mayChange = known && !known->cname.empty();
        if (mayChange) cnameBefore = known->cname;
        const uint64_t epoch = sdes.cnameEpoch();
        sdes.UpdateChunk(chunk, cycle);
        if (mayChange && sdes.cnameEpoch() != epoch && sdes.Cname(chunk.ssrc) != cnameBefore)
            quality.AddCnameChange(chunk.ssrc, cnameBefore, sdes.Cname(chunk.ssrc));
    }

    void SenderInfo(bool isSent, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp) override {
        if (keepQuality) quality.AddSenderInfo(isSent, ssrc, ntp, rtpTimestamp);
    }
    void ReportBlockDetail(bool isSent, uint32_t reporter, const ReportBlock& block) override {
        if (keepQuality) quality.AddReportBlock(isSent, reporter, block);
    }
    void Feedback(bool, std::span<const uint8_t> packetBytes) override {
        if (keepQuality) quality.AddFeedback(packetBytes);
    }
    void Bye(bool, const ByeContents& bye) override {
        if (!keepQuality) return;
        DecodeUtf8Replacing(bye.reason, byeReason);
        for (size_t i = 0; i < bye.ssrcCount; ++i) quality.AddBye(bye.ssrcs[i], byeReason);
    }

    // A record is scanned once, when it comes into view at the farthest
    // distance; the nearer steps and its handling find its scan again by where
    // its bytes are. A scan found for the wrong record only fetches the wrong
    // lines: the tables check every hint.
    Scanned* FindScanned(const CapturedPacket& record) {
        for (Scanned& s : scanned)
            if (s.data == record.data.data() && s.data) return &s;
        return nullptr;
    }
    Scanned& ScanOf(const CapturedPacket& record, size_t distance) {
        if (distance < kLookaheadSteps)
            if (Scanned* s = FindScanned(record)) return *s;
        Scanned& s = scanned[nextScan++ % scanned.size()];
        s.data = record.data.data();
        ScanRecordLookups(record.data.first(std::min<size_t>({record.data.size(), record.length, kMaxRecordData})),
                          s.lookups);
        for (size_t i = 0; i < s.lookups.pairCount; ++i)
            s.hints[i] = ReportBlockTable::HintFor(s.lookups.pairs[i].first, s.lookups.pairs[i].second);
        return s;
    }

    void Prefetch(const CapturedPacket& record, size_t distance) {
        if (distance == 0 || distance > kLookaheadSteps) return;
        const int step = int(kLookaheadSteps - distance);
        Scanned& scan = ScanOf(record, distance);
        const RecordLookups& lookups = scan.lookups;
        const ReportBlockTable& table = record.sent() ? sent : received;
        if (step == 0)
            for (size_t i = 0; i < lookups.senderCount; ++i) senderTotals.Prefetch(record.sent(), lookups.senders[i]);
        for (size_t i = 0; i < lookups.pairCount; ++i)
            table.Prefetch(lookups.pairs[i].first, lookups.pairs[i].second, step, sdes, scan.hints[i]);
        if (keepQuality) {
            for (size_t i = 0; i < lookups.senderCount; ++i) quality.PrefetchSource(lookups.senders[i], step);
            for (size_t i = 0; i < lookups.pairCount; ++i)
                quality.Prefetch(lookups.pairs[i].first, lookups.pairs[i].second, step);
        }
        for (size_t i = 0; i < lookups.sdesCount; ++i) sdes.Prefetch(lookups.sdes[i], step);
    }

    void HandleRecord(const CapturedPacket& record) {
        CountRecord(counters, record.sent(), record.length);
        // Whoever made the record, nothing past its first min(length, 500)
        // bytes is read.
        const size_t captured = std::min<size_t>({record.data.size(), record.length, kMaxRecordData});
        quality.BeginRecord(record.timeUs);
        handling = FindScanned(record);
        nextPair = 0;
        WalkRtcpRecord(record.data.first(captured), record.length, record.sent(), *this);
        handling = nullptr;
    }

    MonitorTables tables;
    ReportBlockTable sent;
    ReportBlockTable received;
    SdesTable sdes;
    TrafficCounters counters;
    // Belongs to the statistics: Start does not clear it.
    SenderTotals senderTotals;
    StatisticsTable statistics;
    uint64_t cycle = 0;  // poll cycles begun; records before the first come in cycle 0
    DumpText dump;
    StreamQuality quality;  // cleared with the tables, aged with the report rows
    bool keepQuality = true;
    bool keepDump = true;
    std::string cnameBefore;  // scratch of UpdateSdesChunk
    std::string byeReason;    // scratch of Bye
    std::array<Scanned, kLookaheadSteps + 1> scanned{};
    size_t nextScan = 0;
    // The scan of the record being handled, if it was scanned, and its next pair.
    const Scanned* handling = nullptr;
    size_t nextPair = 0;
    RecordBuffer buffer{};
    std::vector<uint8_t> batch = std::vector<uint8_t>(kMaxBatchBytes);  // reused by every cycle
};

MonitorCore::MonitorCore(MonitorTables tables) : m_impl(std::make_unique<MonitorCoreImpl>(tables)) {}
MonitorCore::~MonitorCore() = default;

void MonitorCore::SetUpTables() { kestrine::SetUpTables(m_impl->tables); }

void MonitorCore::ResetStatistics() {
    m_impl->counters = TrafficCounters{};
    m_impl->senderTotals = SenderTotals{};
    m_impl->statistics.ResetTexts();
}

void MonitorCore::ClearCapturedData() {
    m_impl->sdes.Clear();
    m_impl->sent.Clear();
    m_impl->received.Clear();
    m_impl->quality.Clear();
}

void MonitorCore::RunPollCycle(ICaptureDevice& device, const std::function<void()>& onIoError) {
    AgeTables();
    DrainDevice(
        device, m_impl->buffer, m_impl->batch, [this](const CapturedPacket& record) { m_impl->HandleRecord(record); },
        onIoError, [this](const CapturedPacket& record, size_t distance) { m_impl->Prefetch(record, distance); });
    RefreshStatistics();
}

void MonitorCore::AgeTables() {
    const uint64_t cycle = ++m_impl->cycle;
    m_impl->sent.Age();
    m_impl->received.Age();
    m_impl->sdes.Age(cycle);
    m_impl->senderTotals.Age(cycle);
    if (m_impl->keepQuality) m_impl->quality.Age();
}

void MonitorCore::HandleRecord(const CapturedPacket& record) { m_impl->HandleRecord(record); }
void MonitorCore::Prefetch(const CapturedPacket& record, size_t distance) { m_impl->Prefetch(record, distance); }

void MonitorCore::RefreshStatistics() { m_impl->statistics.Refresh(m_impl->counters); }

const DumpText& MonitorCore::dumpText() const { return m_impl->dump; }
DumpText& MonitorCore::dumpText() { return m_impl->dump; }
const StreamQuality& MonitorCore::quality() const { return m_impl->quality; }
void MonitorCore::KeepQualityFigures(bool keep) {
    if (keep != m_impl->keepQuality) m_impl->quality.Clear();
    m_impl->keepQuality = keep;
}
void MonitorCore::KeepQualityHistory(bool keep) { m_impl->quality.KeepHistory(keep); }
void MonitorCore::KeepDump(bool keep) {
    if (keep != m_impl->keepDump) m_impl->dump = DumpText(m_impl->dump.maxBlocks());
    m_impl->keepDump = keep;
}

const TrafficCounters& MonitorCore::counters() const { return m_impl->counters; }
const CSdesRecord* MonitorCore::FindSdesRecord(uint32_t ssrc) const { return m_impl->sdes.FindRecord(ssrc); }
size_t MonitorCore::SdesRecordCount() const { return m_impl->sdes.RecordCount(); }
size_t MonitorCore::SenderTotalsCount() const { return m_impl->senderTotals.size(); }

}  // namespace kestrine
