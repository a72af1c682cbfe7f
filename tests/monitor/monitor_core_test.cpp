// SPDX-License-Identifier: Apache-2.0
#include "monitor/monitor_core.h"

#include <gtest/gtest.h>

#include <numeric>

#include "dump/dump_text.h"
#include "tests/monitor/monitor_fixture.h"
#include "monitor/flow_table.h"
#include "quality/stream_quality.h"
#include "tests/support/scripted_device.h"
#include "monitor/tables/table_layout.h"
#include "monitor/traffic_counters.h"

namespace kestrine {
namespace {

using namespace test;

// Every request the core made of `device` was a read into the room it needs.
void ExpectOnlyReads(const ScriptedDevice& device) {
    for (const ScriptedDevice::Request& r : device.requests()) {
        const bool fits = r.code == IOCTL_CAPTURE_READ    ? r.room == kRecordBufferSize
                          : r.code == IOCTL_CAPTURE_FLOWS ? r.room <= kMaxFlowsAsked * kFlowEntrySize
                                                          : r.code == IOCTL_CAPTURE_READ_BATCH && r.room >= kMaxBatchBytes;
        if (!fits) {
            ADD_FAILURE() << "request " << std::hex << r.code << std::dec << " with " << r.room << " bytes of room";
            return;
        }
    }
}

struct MonitorCoreTest : ::testing::Test, MonitorFixture {
    ScriptedDevice device;
    int ioErrors = 0;

    void TearDown() override { ExpectOnlyReads(device); }
    void Cycle() {
        core.RunPollCycle(device, [this] { ++ioErrors; });
        Update();
    }
    // The per-direction table's row of a label, wherever it is.
    std::vector<std::string> DirectionRow(int label) const {
        for (int i = 0; i < direction.CountRows(RowState::All); ++i)
            if (direction.GetRowData(i) == uint32_t(label)) return RowTexts(direction, i);
        return {};
    }
    std::vector<std::string> TotalsRow(int label) const {
        for (int i = 0; i < totals.CountRows(RowState::All); ++i)
            if (totals.GetRowData(i) == uint32_t(label)) return RowTexts(totals, i);
        return {};
    }
};

using Texts = std::vector<std::string>;
enum Label { kRtp, kRtcp, kBad, kSr, kRr, kSdes, kBye };

const Block kBlock{0xA, 10, 3, 7};

TEST_F(MonitorCoreTest, TablesAreLaidOutAndValueCellsStayEmptyUntilTheFirstCycle) {
    EXPECT_EQ(sent.ColumnCount(), int(ReportColumn::Count));
    EXPECT_EQ(sent.Column(int(ReportColumn::Sender)).title, "Sender CNAME (SSRC)");
    EXPECT_EQ(sdes.ColumnCount(), int(SdesColumn::Count));
    EXPECT_EQ(direction.ColumnCount(), int(DirectionColumn::Count));
    EXPECT_EQ(totals.Column(int(TotalsColumn::Bytes)).title, "Bytes Sent and Received");
    EXPECT_EQ(DirectionRow(kBad), (Texts{"Bad RTCP", "", "", "", ""}));
    EXPECT_EQ(direction.GetCellBackground(3, int(DirectionColumn::Label)), Rgb(255, 128, 255));
    EXPECT_EQ(direction.GetCellBackground(3, int(DirectionColumn::PacketsReceived)), Rgb(165, 255, 198));
    EXPECT_EQ(totals.GetCellBackground(6, int(TotalsColumn::Bytes)), Rgb(255, 255, 198));
    EXPECT_TRUE(totals.extendedStyle() & TableStyle::GridLines);
    EXPECT_FALSE(sent.extendedStyle() & TableStyle::GridLines);

    Cycle();  // reads nothing, still writes every value cell
    EXPECT_EQ(device.Count(IOCTL_CAPTURE_READ), 1);
    for (int label = kRtp; label <= kBye; ++label) {
        const Texts d = DirectionRow(label), t = TotalsRow(label);
        EXPECT_EQ(Texts(d.begin() + 1, d.end()), (Texts{"0", "0", "0", "0"}));
        EXPECT_EQ(Texts(t.begin() + 1, t.end()), (Texts{"0", "0"}));
    }
}

TEST_F(MonitorCoreTest, ReceivedRrAndSdesShowInTheStatistics) {
    device.Queue(0, Cat({Rr(0xB, {kBlock}), Sdes({{0xB, {{1, "cname@x.y"}}}})}));
    Cycle();
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "1", "52"}));
    EXPECT_EQ(DirectionRow(kRr), (Texts{"RR", "0", "0", "1", "32"}));
    EXPECT_EQ(DirectionRow(kSdes), (Texts{"SDES", "0", "0", "1", "20"}));
    EXPECT_EQ(TotalsRow(kRtcp), (Texts{"RTCP", "1", "52"}));
    EXPECT_EQ(TotalsRow(kRr), (Texts{"RR", "1", "32"}));
    EXPECT_EQ(TotalsRow(kSdes), (Texts{"SDES", "1", "20"}));
    ASSERT_EQ(received.CountRows(RowState::All), 1);
    // The block was read before the SDES packet gave B its CNAME.
    EXPECT_EQ(RowTexts(received, 0), (Texts{" (A)", " (B)", "10", "3", "7"}));
    EXPECT_EQ(RowTexts(sdes, 0), (Texts{"B", "cname@x.y", "", "", "", "", "", ""}));
    EXPECT_EQ(core.dumpText().BlockCount(), 2u);
}

// A stream's peer is the far end of the flow of its latest RTCP, which the
// device is asked about once, after the drain that first met its id.
TEST_F(MonitorCoreTest, AStreamsPeerIsTheFarEndOfItsLatestRtcp) {
    FlowInfo near, far;
    near.id = 7;
    near.ipVersion = 4;
    near.remote = {192, 0, 2, 9};
    near.remotePort = 5005;
    far = near;
    far.id = 8;
    far.remotePort = 6006;
    device.flows = std::vector<FlowInfo>{near, far};
    const Bytes rr = Rr(0xB, {{0xA, 0, 0, 0}});
    device.Queue(0, rr, 0, 7);
    device.Queue(0, rr, 0, 9);  // a flow the device does not know
    Cycle();
    EXPECT_EQ(device.flowsAsked, (std::vector<uint32_t>{7, 9}));
    const QualityStream* s = core.quality().Find(false, 0xA, 0xB);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(core.flows().RemoteOf(s->flow), "") << "flow 9, unknown";
    device.Queue(0, rr, 0, 8);
    device.Queue(0, rr, 0, 7);
    Cycle();
    EXPECT_EQ(device.flowsAsked, (std::vector<uint32_t>{7, 9, 8})) << "each id asked about once";
    EXPECT_EQ(core.flows().RemoteOf(s->flow), "192.0.2.9:5005");
    // Feedback names the peer too; a record of no flow leaves it.
    Bytes pli = Header(1, 206, 8);
    Put32(pli, 0xB);
    Put32(pli, 0xA);
    device.Queue(0, pli, 0, 8);
    device.Queue(0, rr);
    Cycle();
    EXPECT_EQ(core.flows().RemoteOf(s->flow), "192.0.2.9:6006");
    // A device that names no flows is asked nothing.
    ScriptedDevice older;
    older.Queue(0, rr, 0, 5);
    core.RunPollCycle(older, [] {});
    EXPECT_EQ(older.Count(IOCTL_CAPTURE_FLOWS), 0);
}

TEST_F(MonitorCoreTest, DirectionByteCountAndLengthRules) {
    device.Queue(2, Bye(1));     // any nonzero direction is sent
    device.Queue(0, Bye(1), 4);  // 4 bytes: counted, not walked
    device.Queue(1, Cat({App(), Sr(5, 100, 1000)}));
    device.Queue(1, Sr(5, 150, 500));
    Cycle();
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "3", "76", "1", "4"}));
    EXPECT_EQ(DirectionRow(kBye), (Texts{"BYE", "1", "8", "0", "0"}));
    // 100 then 150 packets: 100 + 50. 1000 then 500 octets: the count went
    // down (a restart), so the new one is added whole.
    EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", "150", "1500", "0", "0"}));
    EXPECT_EQ(DirectionRow(kSr), (Texts{"SR", "2", "56", "0", "0"}));
    EXPECT_EQ(core.dumpText().BlockCount(), 4u);  // the APP packet too
}

// An SR's counts are running totals: the RTP figures add what each sender
// sent since its previous SR, remembered per direction and SSRC as sent.
TEST_F(MonitorCoreTest, RtpFiguresCountWhatSendersSentOnce) {
    struct Step {
        const char* what;
        uint8_t direction;
        Bytes data;
        uint32_t length;
        const char* sentPackets;
        const char* sentOctets;
        const char* receivedPackets;
    };
    Bytes countOverrun = Sr(5, 999, 9999, {kBlock});
    countOverrun[0] = 0x82;
    const Step steps[] = {
        {"a sender's first SR adds its counts", 1, Sr(5, 100, 1000), 0, "100", "1000", "0"},
        {"the same counts again add nothing", 1, Sr(5, 100, 1000), 0, "100", "1000", "0"},
        {"growth adds the difference", 1, Sr(5, 130, 1300), 0, "130", "1300", "0"},
        {"the other direction remembers apart", 0, Sr(5, 40, 400), 0, "130", "1300", "40"},
        {"FFFFFFFF is a sender of its own", 1, Sr(0xFFFFFFFF, 7, 70), 0, "137", "1370", "40"},
        {"and so is 0", 1, Sr(0, 9, 90), 0, "146", "1460", "40"},
        {"sender info not captured: nothing added, nothing remembered", 1, Truncated(Sr(5, 500, 5000), 20), 28, "146",
         "1460", "40"},
        {"a malformed SR adds nothing", 1, countOverrun, 0, "146", "1460", "40"},
        {"the memory stood: 130 -> 150", 1, Sr(5, 150, 1500), 0, "166", "1660", "40"},
        {"each count on its own: packets grow, octets restart", 1, Sr(5, 160, 100), 0, "176", "1760", "40"},
    };
    for (const Step& step : steps) {
        Feed(step.direction, step.data, step.length);
        Update();
        EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", step.sentPackets, step.sentOctets, step.receivedPackets,
                                             step.receivedPackets == std::string("0") ? "0" : "400"}))
            << step.what;
    }
    core.ClearCapturedData();  // Start keeps the statistics and what they remember
    Update();
    Feed(1, Sr(5, 170, 200));
    Update();
    EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", "186", "1860", "40", "400"}));
}

// What nothing renews is forgotten an hour of cycles after it was last
// renewed, in the aging step of that cycle, before its records: a sender's
// counts (its next SR then adds them whole) and an SSRC's SDES record (its
// CNAME then leaves the report rows).
TEST_F(MonitorCoreTest, SenderCountsAndSdesRecordsAreForgottenAfter7200Cycles) {
    const auto cyclesUntil = [this](uint64_t& cycle, uint64_t target) {
        for (; cycle + 1 < target; ++cycle) Cycle();
    };
    uint64_t cycle = 0;
    device.Queue(1, Cat({Sr(5, 100, 1000), Sdes({{5, {{1, "five"}}}})}));
    Cycle();  // cycle 1: L for both
    ++cycle;
    cyclesUntil(cycle, 7200);
    device.Queue(1, Sr(5, 100, 1000, {{0xB, 0, 0, 0}}));
    Cycle();  // cycle 7200 = L + 7199: both still known
    ++cycle;
    EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", "100", "1000", "0", "0"}));
    EXPECT_EQ(Cell(sent, 0, ReportColumn::Receiver), "five (5)");
    ASSERT_NE(core.FindSdesRecord(5), nullptr);

    device.Queue(1, Sr(5, 100, 1000, {{0xB, 0, 0, 0}}));
    Cycle();  // cycle 7201 = L + 7200 for the record: gone; the counts were renewed in 7200
    ++cycle;
    EXPECT_EQ(core.FindSdesRecord(5), nullptr);
    EXPECT_EQ(core.SdesRecordCount(), 0u);
    EXPECT_EQ(Cell(sent, 0, ReportColumn::Receiver), " (5)");
    EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", "100", "1000", "0", "0"}));

    cyclesUntil(cycle, 7201 + 7199);
    device.Queue(1, Sr(5, 100, 1000));
    Cycle();  // 7201 + 7199: still known
    ++cycle;
    EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", "100", "1000", "0", "0"}));
    cyclesUntil(cycle, 14400 + 7200);
    device.Queue(1, Sr(5, 100, 1000));
    Cycle();  // L + 7200 for the counts: gone, so the SR adds them whole
    EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", "200", "2000", "0", "0"}));
}

TEST_F(MonitorCoreTest, ByteCountIsNeverComparedWithLength) {
    // A reply of the whole buffer whose bytes after the record hold more
    // packets: the record is walked by its length alone.
    RecordBuffer buffer;
    const Bytes rr = Rr(0xB, {kBlock});
    EncodeCapturedPacket(0, uint32_t(rr.size()), 0, rr, buffer);
    const Bytes bye = Bye(7);
    for (size_t at = kRecordHeaderSize + rr.size(); at + bye.size() <= buffer.size(); at += bye.size())
        std::copy(bye.begin(), bye.end(), buffer.begin() + ptrdiff_t(at));
    device.QueueBytes(Bytes(buffer.begin(), buffer.end()));
    // A reply shorter than its record: counted by length, walked as far as it goes.
    Bytes cut = RecordBytes(0, Sr(6, 1, 1), 28);
    cut.resize(kRecordHeaderSize + 8);
    device.QueueBytes(cut);
    Cycle();
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "2", "60"}));
    EXPECT_EQ(DirectionRow(kBye), (Texts{"BYE", "0", "0", "0", "0"}));
    EXPECT_EQ(DirectionRow(kRr), (Texts{"RR", "0", "0", "1", "32"}));
    EXPECT_EQ(DirectionRow(kSr), (Texts{"SR", "0", "0", "1", "28"}));
    EXPECT_EQ(DirectionRow(kRtp), (Texts{"RTP", "0", "0", "0", "0"}));  // its counts were not captured
    EXPECT_EQ(ioErrors, 0);
}

TEST_F(MonitorCoreTest, FailedReadEndsTheDrainButNotTheCycle) {
    device.Queue(0, Bye(1));
    device.QueueFailure();
    device.Queue(0, Bye(2));
    Cycle();
    EXPECT_EQ(ioErrors, 1);
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "1", "8"}));
    Cycle();  // the next cycle reads on
    EXPECT_EQ(ioErrors, 1);
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "2", "16"}));

    // A reply too short for a record's header is no record.
    device.QueueBytes(Bytes(10, 0xFF));
    device.Queue(0, Bye(3));
    Cycle();
    EXPECT_EQ(ioErrors, 2);
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "2", "16"}));
}

TEST_F(MonitorCoreTest, CountersGoPast32BitsAndShowTheirExactValue) {
    Feed(0, {}, 0xFFFFFFFF);
    Feed(0, {}, 0xFFFFFFFF);
    Feed(1, {}, 0x80000000);
    Update();
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "1", "2147483648", "2", "8589934590"}));
    EXPECT_EQ(TotalsRow(kRtcp), (Texts{"RTCP", "3", "10737418238"}));
    EXPECT_EQ(core.counters().Bytes(false, TrafficKind::Rtcp), 8589934590u);
}

TEST_F(MonitorCoreTest, StatisticsFindTheirRowsAfterASort) {
    Feed(1, Bye(1));
    direction.SortByColumn(int(DirectionColumn::Label), true);  // "BYE" "Bad RTCP" "RR" "RTCP" "RTP" "SDES" "SR"
    totals.SortByColumn(int(TotalsColumn::Label), false);
    ASSERT_NE(direction.GetRowData(0), 0u);
    Update();
    EXPECT_EQ(DirectionRow(kBye), (Texts{"BYE", "1", "8", "0", "0"}));
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "1", "8", "0", "0"}));
    EXPECT_EQ(TotalsRow(kBye), (Texts{"BYE", "1", "8"}));
}

TEST_F(MonitorCoreTest, ReportRowsLiveFor121EmptyCyclesAndGoInThe122nd) {
    device.Queue(1, Sr(5, 1, 1));
    Cycle();
    ASSERT_EQ(sent.CountRows(RowState::All), 1);
    EXPECT_EQ(sent.GetRowData(0), 0u);  // first aged by the next cycle
    for (int i = 0; i < 121; ++i) Cycle();
    ASSERT_EQ(sent.CountRows(RowState::All), 1);
    EXPECT_EQ(sent.GetRowData(0), 121u);
    Cycle();
    EXPECT_EQ(sent.CountRows(RowState::All), 0);
}

TEST_F(MonitorCoreTest, SdesRowGoesInThe602ndCycleAndItsCnameStays) {
    device.Queue(0, Sdes({{0xA, {{1, "alice"}}}}));
    Cycle();
    for (int i = 0; i < 601; ++i) Cycle();
    ASSERT_EQ(sdes.CountRows(RowState::All), 1);
    Cycle();
    EXPECT_EQ(sdes.CountRows(RowState::All), 0);
    ASSERT_NE(core.FindSdesRecord(0xA), nullptr);
    device.Queue(0, Rr(0xB, {{0xA, 0, 0, 0}}));
    Cycle();
    EXPECT_EQ(Cell(received, 0, ReportColumn::Sender), "alice (A)");
}

// A row is one stream: the media sender first, the receiver that reports on
// it second, whether the report rode in an SR or an RR.
TEST_F(MonitorCoreTest, ARowIsOneStreamMediaSenderFirst) {
    Feed(0, Sr(0xA, 1, 1, {{0xB, 1, 1, 1}}));  // A reports on B's media
    ASSERT_EQ(received.CountRows(RowState::All), 1);
    EXPECT_EQ(RowTexts(received, 0), (Texts{" (B)", " (A)", "1", "1", "1"}));
    Feed(0, Rr(0xA, {{0xB, 2, 2, 2}}));  // A, now only receiving, reports on B again
    ASSERT_EQ(received.CountRows(RowState::All), 1);
    EXPECT_EQ(RowTexts(received, 0), (Texts{" (B)", " (A)", "2", "2", "2"}));
    Feed(0, Rr(0xB, {{0xA, 4, 4, 4}}));  // B reports on A's media: another stream
    ASSERT_EQ(received.CountRows(RowState::All), 2);
    EXPECT_EQ(RowTexts(received, 1), (Texts{" (A)", " (B)", "4", "4", "4"}));
    EXPECT_EQ(RowTexts(received, 0), (Texts{" (B)", " (A)", "2", "2", "2"}));
    Feed(1, Sr(0xA, 1, 1, {{0xB, 3, 3, 3}}));
    ASSERT_EQ(sent.CountRows(RowState::All), 1);
    EXPECT_EQ(RowTexts(sent, 0), (Texts{" (B)", " (A)", "3", "3", "3"}));
}

TEST_F(MonitorCoreTest, ClearingKeepsCountersAndDump) {
    Feed(0, Cat({Rr(0xB, {kBlock}), Sdes({{0xB, {{1, "b"}}}})}));
    Feed(1, Sr(0xB, 1, 1));
    core.ClearCapturedData();
    Update();
    EXPECT_EQ(sent.CountRows(RowState::All) + received.CountRows(RowState::All) + sdes.CountRows(RowState::All), 0);
    EXPECT_EQ(core.SdesRecordCount(), 0u);
    EXPECT_EQ(core.counters().Packets(false, TrafficKind::Rr), 1u);
    EXPECT_EQ(core.dumpText().BlockCount(), 3u);
    Feed(1, Sr(0xB, 1, 1));
    EXPECT_EQ(Cell(sent, 0, ReportColumn::Sender), " (B)");  // its CNAME went with its record
}

// Batched reads change how records arrive, never what becomes of them.
TEST(MonitorCoreBatches, TablesCountersAndDumpAreThoseOfSingleReads) {
    const Bytes records[] = {
        Cat({Rr(0xB, {kBlock}), Sdes({{0xB, {{1, "cname@x.y"}}}})}),
        Bye(1),
        Cat({App(), Sr(5, 100, 1000, {kBlock})}),
        Sdes({{0xA, {{1, "a"}, {2, "Alice"}}}}),
        Rr(0xA, {kBlock}),
        Sr(5, 150, 500),
        Cat({Rr(0xC, {kBlock, kBlock}), Bye(0xC)}),
    };
    MonitorFixture single, batched;
    ScriptedDevice singleDevice, batchDevice;
    batchDevice.offersBatches = true;
    batchDevice.recordsPerBatch = 3;
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (size_t i = 0; i < std::size(records); ++i) {
            const uint8_t direction = uint8_t(i % 3);
            const uint32_t length = i == 1 ? 4 : 0;
            singleDevice.Queue(direction, records[i], length);
            batchDevice.Queue(direction, records[i], length);
        }
        int errors = 0;
        single.core.RunPollCycle(singleDevice, [&] { ++errors; });
        batched.core.RunPollCycle(batchDevice, [&] { ++errors; });
        single.Update();
        batched.Update();
        EXPECT_EQ(errors, 0);
    }
    EXPECT_EQ(batchDevice.Count(IOCTL_CAPTURE_READ), 0) << "no single reads while batches are offered";
    EXPECT_GT(batchDevice.Count(IOCTL_CAPTURE_READ_BATCH), 6);
    ExpectOnlyReads(singleDevice);
    ExpectOnlyReads(batchDevice);
    for (RowModel HeadlessMonitor::*table : {&HeadlessMonitor::sent, &HeadlessMonitor::received, &HeadlessMonitor::sdes,
                                             &HeadlessMonitor::direction, &HeadlessMonitor::totals}) {
        ASSERT_EQ((single.*table).rowCount(), (batched.*table).rowCount());
        for (int r = 0; r < (single.*table).rowCount(); ++r) {
            EXPECT_EQ(RowTexts(single.*table, r), RowTexts(batched.*table, r));
            EXPECT_EQ((single.*table).GetRowData(r), (batched.*table).GetRowData(r));
        }
    }
    EXPECT_EQ(single.core.dumpText().Text(), batched.core.dumpText().Text());
}

TEST_F(MonitorCoreTest, AFailedOrMalformedBatchEndsTheDrainOnceAfterTheRecordsBeforeIt) {
    ScriptedDevice batches;
    batches.offersBatches = true;
    batches.recordsPerBatch = 2;
    for (uint32_t i = 1; i <= 3; ++i) batches.Queue(0, Bye(i));
    batches.QueueFailure();
    batches.Queue(0, Bye(9));
    core.RunPollCycle(batches, [this] { ++ioErrors; });
    Update();
    EXPECT_EQ(ioErrors, 1);
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "3", "24"}));
    core.RunPollCycle(batches, [this] { ++ioErrors; });
    Update();
    EXPECT_EQ(ioErrors, 1);
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "4", "32"}));

    batches.Queue(0, Bye(10));
    batches.Queue(0, Bye(11));
    batches.malformNextBatch = true;
    core.RunPollCycle(batches, [this] { ++ioErrors; });
    Update();
    EXPECT_EQ(ioErrors, 2);
    EXPECT_EQ(DirectionRow(kRtcp), (Texts{"RTCP", "0", "0", "6", "48"}));
    EXPECT_EQ(batches.Count(IOCTL_CAPTURE_READ), 0);
    ExpectOnlyReads(batches);
}

}  // namespace
}  // namespace kestrine
