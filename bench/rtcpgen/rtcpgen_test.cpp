// SPDX-License-Identifier: Apache-2.0
// The generator's traffic as the monitor sees it: every compound is taken for
// RTCP in the direction the model gives it, and once every stream has reported
// the tables hold the rows the model promises.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "extract/capture_file_reader.h"
#include "replay/file_cycles.h"
#include "bench/rtcpgen/frames.h"
#include "bench/rtcpgen/pcap_writer.h"
#include "monitor/headless_monitor.h"
#include "bench/rtcpgen/traffic.h"

namespace kestrine::rtcpgen {
namespace {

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
    const uint64_t count = 3 * model.streams() + 7;
    const std::string path = WriteFile(model, count);
    std::string error;
    auto reader = CaptureFileReader::Open(path, error);
    ASSERT_TRUE(reader) << error;
    ExtractedRecord record;
    Compound compound;
    uint64_t n = 0, sent = 0;
    while (reader->Next(record)) {
        model.Build(n, compound);
        ASSERT_EQ(record.direction, compound.sent ? 1 : 0) << "compound " << n;
        ASSERT_EQ(std::vector<uint8_t>(record.payload.begin(), record.payload.end()), compound.bytes);
        sent += record.direction;
        ++n;
    }
    EXPECT_TRUE(reader->error().empty()) << reader->error();
    EXPECT_EQ(n, count);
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
    EXPECT_EQ(uint64_t(monitor.sent.rowCount() + monitor.received.rowCount()), model.ReportRows());
    EXPECT_EQ(uint32_t(monitor.sdes.rowCount()), model.streams());
    // Streams 0 and 2 of each call are the host's: 2 + 4 report rows in the Sent table.
    EXPECT_EQ(uint32_t(monitor.sent.rowCount()), model.streams() / 4 * 6);
    EXPECT_EQ(monitor.sdes.CellText(0, 1).rfind("user", 0), 0u);
    ::unlink(path.c_str());
}

}  // namespace
}  // namespace kestrine::rtcpgen
