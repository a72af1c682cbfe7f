// SPDX-License-Identifier: Apache-2.0
// The generator's traffic as the monitor sees it: every compound is taken for
// RTCP in the direction the model gives it, and once every stream has reported
// the tables hold the rows the model promises.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "capture/byte_reader.h"
#include "extract/capture_file_reader.h"
#include "rtcp/rtcp_header.h"
#include "rtcp/rtcp_report_block.h"
#include "rtcp/rtcp_rr.h"
#include "rtcp/rtcp_sdes.h"
#include "rtcp/rtcp_sr.h"
#include "replay/file_cycles.h"
#include "bench/rtcpgen/frames.h"
#include "bench/rtcpgen/pcap_writer.h"
#include "monitor/tables/headless_monitor.h"
#include "bench/rtcpgen/traffic.h"

namespace kestrine::rtcpgen {
namespace {

// Checks the generator by a round trip: WriteFile() puts a model's first compounds into a
// temporary capture, and the tests read it back through the monitor's own code. One test compares
// each record with the compound rebuilt from the same index, one counts table rows after a single
// round, and one gathers a Shape per mix through ReadShape(). Each test removes the file itself,
// since WriteFile() only returns its path.
std::string WriteFile(const TrafficModel& model, uint64_t count) {
    char path[] = "/tmp/rtcpgen-test-XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    PcapWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Open(path, error)) << error;
    Compound compound;
    std::vector<uint8_t> frame;
    for (uint64_t i = 0; i < count; ++i) {
        model.Build(i, compound);
        CookedFrame(compound, frame);
        writer.Write(1700000000000000ull + i * 1000, frame);
    }
    EXPECT_TRUE(writer.Close(error)) << error;
    return path;
}

TEST(Rtcpgen, EveryCompoundIsReadAsRtcpInItsDirection) {
    const TrafficModel model(40);
    // Three rounds of 40 streams and 7 more make 127 compounds, so the file also ends in the
    // middle of a round.
    const uint64_t count = 3 * model.streams() + 7;
    const std::string path = WriteFile(model, count);
    std::string error;
    auto reader = CaptureFileReader::Open(path, error);
    ASSERT_TRUE(reader) << error;
    ExtractedRecord record;
    Compound compound;
    uint64_t n = 0, sent = 0;
    while (reader->Next(record)) {
        // Build() depends on the index alone here, so the expected compound is made again instead
        // of being kept from the writing.
        model.Build(n, compound);
        ASSERT_EQ(record.direction, compound.sent ? 1 : 0) << "compound " << n;
        ASSERT_EQ(std::vector<uint8_t>(record.payload.begin(), record.payload.end()), compound.bytes);
        sent += record.direction;
        ++n;
    }
    // The loop stops at the first false from Next(), so the empty error and the full count
    // together show that the whole file was read.
    EXPECT_TRUE(reader->error().empty()) << reader->error();
    EXPECT_EQ(n, count);
    // Half of 127 is 63.5, so 62 to 65 sent compounds pass.
    EXPECT_NEAR(double(sent), double(count) / 2, 2.0);
    ::unlink(path.c_str());
}

TEST(Rtcpgen, OneRoundFillsTheTablesAsTheModelSays) {
    const TrafficModel model(400);
    const std::string path = WriteFile(model, model.streams());
    std::string error;
    auto reader = CaptureFileReader::Open(path, error);
    ASSERT_TRUE(reader) << error;
    HeadlessMonitor monitor;
    replay::CycleCount cycles;
    ASSERT_TRUE(replay::RunFileCycles(*reader, monitor.core, 0, cycles, error)) << error;
    monitor.Update();
    EXPECT_EQ(uint64_t(monitor.sent.rowCount() + monitor.received.rowCount()), model.ReportRows());
    EXPECT_EQ(uint32_t(monitor.sdes.rowCount()), model.streams());
    // Streams 0 and 2 of each call are the host's: 2 + 4 report rows in the Sent table.
    EXPECT_EQ(uint32_t(monitor.sent.rowCount()), model.streams() / 4 * 6);
    EXPECT_EQ(monitor.sdes.CellText(0, 1).rfind("user", 0), 0u);
    ::unlink(path.c_str());
}

// What a mix's compounds hold, read back from the file with the RTCP readers.
struct Shape {
    uint64_t compounds = 0, srs = 0, rrs = 0, blocks = 0;
    // The header's block count has five bits, at most 31, so 99 gives way to the first report
    // read.
    int fewestBlocks = 99, mostBlocks = 0;
    uint8_t itemsInEvery = 0xFF;                    // SDES item bits present in every compound's chunk
    std::set<std::pair<uint32_t, uint32_t>> pairs;  // (reportee, reporter)
};

// Expects an SR or RR; whatever is not an SR counts as an RR. A failed ASSERT leaves only this
// function, before the block figures are updated.
void ReadReport(std::span<const uint8_t> packet, const RtcpHeader& header, Shape& shape) {
    const bool sr = header.type == kRtcpSr;
    ++(sr ? shape.srs : shape.rrs);
    ByteReader r(packet);
    uint32_t reporter = 0;
    r.Skip(kRtcpHeaderSize);
    r.ReadU32BE(reporter);
    // The header and the reporter's four bytes are already consumed. In an SR the sender's figures
    // still lie before the first block; in an RR the blocks follow at once.
    r.Skip((sr ? kSrFirstBlock : kRrFirstBlock) - kRtcpHeaderSize - 4);
    for (int i = 0; i < header.count; ++i) {
        ReportBlock block;
        ASSERT_TRUE(ReadReportBlock(r, block));
        shape.pairs.emplace(block.ssrc, reporter);
    }
    shape.blocks += header.count;
    shape.fewestBlocks = std::min<int>(shape.fewestBlocks, header.count);
    shape.mostBlocks = std::max<int>(shape.mostBlocks, header.count);
}

// Takes the whole compound and an offset into it, unlike ReadReport(), which gets just its packet.
// Exactly one chunk is expected, so the bits of that chunk stand for the packet.
uint8_t ReadSdesItems(std::span<const uint8_t> compound, size_t offset, const RtcpHeader& header) {
    size_t complete = 0, next = 0;
    SdesChunk chunk;
    EXPECT_EQ(CheckSdesPacket(header, compound, offset, complete), SdesFit::WellFormed);
    EXPECT_EQ(complete, 1u);
    EXPECT_TRUE(ReadSdesChunk(compound, offset + kRtcpHeaderSize, chunk, next));
    return chunk.present;
}

Shape ReadShape(const std::string& path) {
    Shape shape;
    std::string error;
    auto reader = CaptureFileReader::Open(path, error);
    EXPECT_TRUE(reader) << error;
    // ASSERT cannot be used in a function that returns a value, so a failed open returns the empty
    // Shape.
    if (!reader) return shape;
    ExtractedRecord record;
    while (reader->Next(record)) {
        ++shape.compounds;
        uint8_t items = 0;
        // Steps from packet to packet by the size in each header; types other than SR, RR and SDES
        // are passed over.
        for (size_t at = 0; at < record.payload.size();) {
            ByteReader r(record.payload.subspan(at));
            RtcpHeader header;
            EXPECT_TRUE(ReadRtcpHeader(r, header));
            EXPECT_LE(at + header.size(), record.payload.size());
            if (header.type == kRtcpSr || header.type == kRtcpRr)
                ReadReport(record.payload.subspan(at, header.size()), header, shape);
            else if (header.type == kRtcpSdes)
                items |= ReadSdesItems(record.payload, at, header);
            at += header.size();
        }
        // Items are joined within a compound and intersected across compounds, so one compound
        // without NAME clears that bit for the whole file, and one without SDES clears them all.
        shape.itemsInEvery &= items;
    }
    EXPECT_TRUE(reader->error().empty()) << reader->error();
    return shape;
}

TEST(Rtcpgen, EachMixHasItsShape) {
    constexpr uint8_t kCnameBit = 1 << (kSdesCname - 1), kNameBit = 1 << (kSdesName - 1),
                      kToolBit = 1 << (kSdesTool - 1);
    struct Case {
        Mix mix;
        double srShare;  // of the reports
        int fewest, most;
        double meanBlocks;
        uint8_t items;
        double pairsPerStream;  // distinct (reportee, reporter) pairs after a few rounds
    };
    // Today's pairs are averaged over the four streams of a call: 10 / 4 = 2.5, or 1000 pairs for
    // 400 streams. The rr-heavy mean is the middle of 8 and 31; its 36 pairs per stream exceed the
    // 31 blocks one compound can hold, so a single round could not show them.
    const Case cases[] = {
        {Mix::Today, 0.5, 1, 4, 2.5, kCnameBit, (2 + 1 + 4 + 3) / 4.0},
        {Mix::SrHeavy, 7.0 / 8, 1, 4, 2.5, kCnameBit | kNameBit | kToolBit, 4},
        {Mix::RrHeavy, 0.0, 8, 31, 19.5, kCnameBit, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MixName(c.mix));
        const TrafficModel model(400, c.mix);
        const uint64_t rounds = 12;
        const std::string path = WriteFile(model, rounds * model.streams());
        const Shape shape = ReadShape(path);
        ::unlink(path.c_str());
        EXPECT_EQ(shape.compounds, rounds * model.streams());
        // The share may be off by 48 of the 4800 compounds.
        EXPECT_NEAR(double(shape.srs) / double(shape.compounds), c.srShare, 0.01);
        EXPECT_EQ(shape.srs + shape.rrs, shape.compounds);
        EXPECT_EQ(shape.fewestBlocks, c.fewest);
        EXPECT_EQ(shape.mostBlocks, c.most);
        EXPECT_NEAR(double(shape.blocks) / double(shape.compounds), c.meanBlocks, c.meanBlocks * 0.05);
        EXPECT_EQ(shape.itemsInEvery, c.items);
        // Compared exactly, unlike the means: the products are whole numbers, and the set counts a
        // pair once however many rounds repeat it.
        EXPECT_EQ(double(shape.pairs.size()), model.streams() * c.pairsPerStream);
    }
}

}  // namespace
}  // namespace kestrine::rtcpgen
