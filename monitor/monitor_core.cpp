// SPDX-License-Identifier: Apache-2.0
#include "monitor/monitor_core.h"

#include "monitor/flow_table.h"

#include <algorithm>
#include <vector>

#include "dump/dump_text.h"
#include "monitor/poll_cycle.h"
#include "monitor/sender_totals.h"
#include "monitor/streams.h"
#include "monitor/utf8.h"
#include "rtcp/rtcp_walk.h"

namespace kestrine {

namespace {

// Drives the monitor's poll cycle and spreads what the captured records say over the tables,
// counters and dump. HandleRecord sets up the state of one record and walks it, and the walk calls
// back into the RtcpSink methods of MonitorCoreImpl, which pass each finding to the streams,
// sources, sender totals or counters. They share the current cycle number, which dates what they
// store. MonitorCore itself holds no data beyond m_impl and mostly forwards to it.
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
    // Reached only by a value outside the enumerators; it counts as bad RTCP.
    return TrafficKind::BadRtcp;
}

}  // namespace

class MonitorCoreImpl final : public RtcpSink {
public:
    void DumpPacket(std::span<const uint8_t> packetBytes) override {
        if (keepDump) dump.AddPacket(packetBytes, recordInfo);
    }
    void CountPacket(bool isSent, RtcpKind kind, uint32_t size) override {
        // The qualified name is needed: inside the class, plain CountPacket finds this member,
        // which hides the free function.
        kestrine::CountPacket(counters, isSent, KindOf(kind), size);
    }
    void AddRtpSums(bool isSent, uint32_t senderSsrc, uint32_t packets, uint32_t octets) override {
        // A sender report carries running totals, so adding them as they stand would count packets
        // twice: reports of 100 and then 150 would make 250. Only the growth that Take returns
        // reaches the counters.
        const SenderTotals::Sent growth = senderTotals.Take(isSent, senderSsrc, packets, octets, cycle);
        counters.Add(isSent, TrafficKind::Rtp, growth.packets, growth.octets);
    }
    void UpdateReportBlockRow(uint32_t firstSsrc, uint32_t secondSsrc, int32_t fractionLost, int32_t cumulativeLost,
                              uint32_t jitter, bool isSent) override {
        streams.UpdateRow(isSent, firstSsrc, secondSsrc, fractionLost, cumulativeLost, jitter, sources, cycle);
    }
    void UpdateSdesChunk(const SdesChunk& chunk) override {
        // A CNAME that replaces another is an event: two sources that drew the
        // same SSRC, or one that restarted.
        const Source* known = streams.keepsFigures() && chunk.Has(kSdesCname) ? sources.Find(chunk.ssrc) : nullptr;
        // The old name is held in its own SharedText, because UpdateChunk may change the record
        // that known points into. It stays null for a source without a name so far, so a first
        // CNAME is no event.
        const SharedText before = known ? known->cname : nullptr;
        sources.UpdateChunk(chunk, cycle);
        const SharedText& after = sources.Cname(chunk.ssrc);
        if (before && after != before) streams.quality().AddCnameChange(chunk.ssrc, *before, after ? *after : std::string());
    }

    void SenderInfo(bool isSent, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp) override {
        if (streams.keepsFigures()) streams.quality().AddSenderInfo(isSent, ssrc, ntp, rtpTimestamp);
    }
    void ReportBlockDetail(bool isSent, uint32_t reporter, const ReportBlock& block) override {
        streams.AddReportBlock(isSent, reporter, block);
    }
    void Feedback(bool isSent, std::span<const uint8_t> packetBytes) override {
        streams.AddFeedback(isSent, packetBytes);
    }
    void ExtendedReportPacket(bool isSent, std::span<const uint8_t> packetBytes) override {
        streams.AddExtendedReport(isSent, packetBytes);
    }
    void Bye(bool, const ByeContents& bye) override {
        if (!streams.keepsFigures()) return;
        // One BYE can name several SSRCs; the reason is decoded once and the same text goes with
        // each of them.
        DecodeUtf8Replacing(bye.reason, byeReason);
        for (size_t i = 0; i < bye.ssrcCount; ++i) streams.quality().AddBye(bye.ssrcs[i], byeReason);
    }

    void HandleRecord(const CapturedPacket& record) {
        CountRecord(counters, record.sent(), record.length);
        // Whoever made the record, nothing past its first min(length, 500)
        // bytes is read.
        const size_t captured = std::min<size_t>({record.data.size(), record.length, kMaxRecordData});
        if (record.flow != 0) flows.Named(record.flow, cycle);
        // This and recordInfo must be set before the walk, since the callbacks it makes carry no
        // time or flow of their own.
        streams.quality().BeginRecord(record.timeUs, record.flow, record.sent());
        recordInfo = DumpBlockInfo{record.timeUs, record.sent(), record.flow};
        WalkRtcpRecord(record.data.first(captured), record.length, record.sent(), *this);
    }

    MonitorCoreImpl() { streams.KeepFigures(true); }

    Streams streams;  // both directions, with their quality figures
    SourceTable sources;
    FlowTable flows;  // the UDP flows records named, for the streams' peers
    TrafficCounters counters;
    // Belongs to the statistics: Start does not clear it.
    SenderTotals senderTotals;
    uint64_t cycle = 0;  // poll cycles begun; records before the first come in cycle 0
    DumpText dump;
    bool keepDump = true;
    std::string byeReason;  // scratch of Bye
    DumpBlockInfo recordInfo;  // of the record being walked, for its dump blocks
    RecordBuffer buffer{};
    // Reused by every cycle; a batch is read into it before any of it is, so
    // it is not cleared first (a core that is made for one short run, as the
    // fuzz target's, would spend more on clearing it than on its records).
    std::unique_ptr<uint8_t[]> batch = std::make_unique_for_overwrite<uint8_t[]>(kMaxBatchBytes);
};

MonitorCore::MonitorCore() : m_impl(std::make_unique<MonitorCoreImpl>()) {}
// Defaulted here because destroying a unique_ptr needs the complete MonitorCoreImpl, which only
// this file defines.
MonitorCore::~MonitorCore() = default;

// The sender totals go with the counters because they are the base from which RTP growth is
// measured. Streams, sources and the cycle number stay.
void MonitorCore::ResetStatistics() {
    m_impl->counters = TrafficCounters{};
    m_impl->senderTotals = SenderTotals{};
}

// Flows, counters, sender totals and the dump are left as they are.
void MonitorCore::ClearCapturedData() {
    m_impl->sources.Clear();
    m_impl->streams.Clear();
}

void MonitorCore::RunPollCycle(ICaptureDevice& device, const std::function<void()>& onIoError) {
    // Aging comes first so that this cycle's records are stored under the new number. Flows are
    // asked for after draining, so ids first named in this batch are asked about in the same
    // cycle.
    AgeTables();
    DrainDevice(
        device, m_impl->buffer, std::span<uint8_t>(m_impl->batch.get(), kMaxBatchBytes), [this](const CapturedPacket& record) { m_impl->HandleRecord(record); },
        onIoError);
    AskForFlows(device);
    SettleFigures();
}

// A service that keeps no flows is asked once a connection (the device
// remembers its refusal); until it answers, the peers stay unknown.
void MonitorCore::AskForFlows(ICaptureDevice& device) {
    const std::vector<uint32_t> ids = m_impl->flows.TakeUnasked();
    std::vector<FlowInfo> known;
    for (size_t at = 0; at < ids.size(); at += kMaxFlowsAsked) {
        // The last request takes what remains: at 100 a request, 250 ids would go as 100, 100 and
        // 50.
        const size_t n = std::min(kMaxFlowsAsked, ids.size() - at);
        // Any result but Done ends the asking for this cycle; flows added from earlier requests
        // stay.
        if (device.ReadFlows(std::span(ids).subspan(at, n), known) != ICaptureDevice::FlowsRead::Done) return;
        for (const FlowInfo& flow : known) m_impl->flows.Add(flow);
    }
}

void MonitorCore::AddFlow(const FlowInfo& flow) { m_impl->flows.Add(flow); }
const FlowTable& MonitorCore::flows() const { return m_impl->flows; }

void MonitorCore::SettleFigures() { m_impl->streams.SettleFigures(); }

void MonitorCore::AgeTables() {
    // Raised once, before any table ages, so all three measure age against the same number. The
    // flows are not aged here; their table keeps to its own fixed limit.
    const uint64_t cycle = ++m_impl->cycle;
    m_impl->streams.Age(cycle);
    m_impl->sources.Age(cycle);
    m_impl->senderTotals.Age(cycle);
}

void MonitorCore::HandleRecord(const CapturedPacket& record) { m_impl->HandleRecord(record); }

void MonitorCore::SetTableLimit(size_t limit) {
    m_impl->streams.SetLimit(limit);
    m_impl->sources.SetLimit(limit);
    m_impl->senderTotals.SetLimit(limit);
}

MonitorCore::LeftOut MonitorCore::leftOut() const {
    // The first figure adds both directions; the second is for sources alone.
    return {m_impl->streams.table(true).leftOut() + m_impl->streams.table(false).leftOut(), m_impl->sources.leftOut()};
}

// The references returned here and below point into m_impl, so they last no longer than the core,
// and later cycles change what they show.
const StreamTable& MonitorCore::streams(bool sent) const { return m_impl->streams.table(sent); }
const SourceTable& MonitorCore::sources() const { return m_impl->sources; }
uint64_t MonitorCore::cycle() const { return m_impl->cycle; }
ChangeLog& MonitorCore::changes(LiveTable table) {
    switch (table) {
        case LiveTable::Sent:
            return m_impl->streams.table(true).changes();
        case LiveTable::Received:
            return m_impl->streams.table(false).changes();
        case LiveTable::Sdes:
            // Sdes leaves the switch for the shared return below, so a value outside the
            // enumerators also gets a valid log, that of the sources.
            break;
    }
    return m_impl->sources.changes();
}

const DumpText& MonitorCore::dumpText() const { return m_impl->dump; }
DumpText& MonitorCore::dumpText() { return m_impl->dump; }
const StreamQuality& MonitorCore::quality() const { return m_impl->streams.quality(); }
void MonitorCore::KeepQualityFigures(bool keep) {
    // Passed on only when the setting changes, so repeating the current one does not touch the
    // figures.
    if (keep != m_impl->streams.keepsFigures()) m_impl->streams.KeepFigures(keep);
}
void MonitorCore::KeepQualityHistory(bool keep) { m_impl->streams.KeepHistory(keep); }
void MonitorCore::KeepDump(bool keep) {
    // Switching either way starts an empty dump with the same block limit, so text from before a
    // pause never joins text from after it. Repeating the current setting keeps the text.
    if (keep != m_impl->keepDump) m_impl->dump = DumpText(m_impl->dump.maxBlocks());
    m_impl->keepDump = keep;
}

const TrafficCounters& MonitorCore::counters() const { return m_impl->counters; }
const CSdesRecord* MonitorCore::FindSdesRecord(uint32_t ssrc) const { return m_impl->sources.FindRecord(ssrc); }
size_t MonitorCore::SdesRecordCount() const { return m_impl->sources.size(); }
size_t MonitorCore::SenderTotalsCount() const { return m_impl->senderTotals.size(); }

}  // namespace kestrine
