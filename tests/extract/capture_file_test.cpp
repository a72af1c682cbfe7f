// SPDX-License-Identifier: Apache-2.0
// Reading RTCP records from pcap and pcapng files.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#include "extract/capture_file.h"
#include "tests/extract/frames.h"
#include "tests/extract/mixed_capture.h"

namespace kestrine {
namespace {

using test::Bytes;

// An extracted record with its own copy of the payload, so that a whole file's records can be
// collected and compared at once. The defaulted equality covers each field, so a wrong time or
// direction fails a comparison as surely as a wrong byte.
struct Record {
    uint8_t direction;
    uint32_t length;
    uint64_t timeUs;
    Bytes payload;
    bool operator==(const Record&) const = default;
};

// Lets GoogleTest print a record when a comparison fails. The direction is converted to int
// because a uint8_t would be printed as a character.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{dir " << int(r.direction) << ", len " << r.length << ", t " << r.timeUs << ", "
              << test::ToHex(r.payload.data(), r.payload.size()) << "}";
}

// Reads on from the reader's current position until Next returns false. That happens at the end of
// the file and also at damage, so callers that care look at error() afterwards. The payload is
// copied because the same ExtractedRecord is passed to every call.
std::vector<Record> ReadAll(CaptureFileReader& reader) {
    std::vector<Record> out;
    ExtractedRecord r;
    while (reader.Next(r)) out.push_back({r.direction, r.length, r.timeUs, Bytes(r.payload.begin(), r.payload.end())});
    return out;
}

// The records a mixed capture should yield. With a local address the recorded direction is
// ignored, and a record counts as sent, 1, exactly when its source is that address. The addresses
// are compared as text, so local must be spelled as the capture's list spells it.
std::vector<Record> Expected(const test::MixedCapture& m, const std::string& local = "") {
    std::vector<Record> out;
    for (const auto& e : m.records) {
        const uint8_t direction = local.empty() ? e.direction : uint8_t(e.source == local ? 1 : 0);
        out.push_back({direction, uint32_t(e.payload.size()), e.timeUs, e.payload});
    }
    return out;
}

TEST(CaptureFile, MixedCaptureYieldsExactlyItsRtcpRecordsAgainAfterRewind) {
    const auto mixed = test::MakeMixedCapture();
    const test::TempDir dir;
    const std::string path = dir.Write("mixed.pcapng", mixed.file);
    std::string error;
    auto file = CaptureFile::Open(path, {}, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(ReadAll(*file), Expected(mixed));
    // An empty error tells a normal end of the file from a stop at damage.
    EXPECT_EQ(file->error(), "");
    EXPECT_EQ(file->counters().frames, mixed.frames);
    EXPECT_EQ(file->counters().unsupportedLink, 1u);
    // The first ReadAll used the reader up, so the second can match only if Rewind really goes
    // back to the start.
    ASSERT_TRUE(file->Rewind());
    EXPECT_EQ(ReadAll(*file), Expected(mixed));

    // The shared entry point reads the same file the same way.
    auto shared = CaptureFileReader::Open(path, error);
    ASSERT_TRUE(shared) << error;
    EXPECT_EQ(ReadAll(*shared), Expected(mixed));
}

TEST(CaptureFile, LocalAddressesDecideTheDirectionOverTheRecordedOne) {
    const auto mixed = test::MakeMixedCapture();
    // One IPv4 and one IPv6 address, each used alone as the only local one.
    for (const std::string local : {"192.0.2.9", "2001:db8::9"}) {
        DirectionRule rule;
        rule.localOverride = {*IpAddress::Parse(local)};
        std::string error;
        auto file = CaptureFile::FromMemory(mixed.file, rule, error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(ReadAll(*file), Expected(mixed, local)) << local;
    }
}

// The same report is stored in three formats and must come out as the same 32-byte payload with
// the same time. The nanosecond file holds 654321987 ns, which is cut, not rounded, to 654321
// microseconds.
TEST(CaptureFile, ReadsEveryByteOrderAndTimestampPrecision) {
    const Bytes rtcp = test::RtcpReceiverReport(7);
    const Bytes frame = test::Ethernet(0x0800, test::Ipv4Udp("192.0.2.9", "192.0.2.1", 1, 2, rtcp));
    // Packet type 4 in a Linux cooked header marks an outgoing packet, which is where this case
    // gets direction 1. The plain Ethernet pcap records no direction and yields 0.
    const Bytes sllFrame = test::LinuxSll(4, 0x0800, test::Ipv4Udp("192.0.2.1", "192.0.2.9", 1, 2, rtcp));
    test::PcapWriter littleMicro(1), bigNano(113, true, true);
    littleMicro.AddPacket(1700000000, 654321, frame);
    bigNano.AddPacket(1700000000, 654321987, sllFrame);
    test::PcapngWriter bigPcapng(true);
    bigPcapng.AddInterface(1, 6);
    bigPcapng.AddPacket(0, 1700000000654321ull, frame, 2);
    const struct {
        const char* name;
        Bytes file;
        uint8_t direction;
    } cases[] = {
        {"pcap, little-endian, microseconds", littleMicro.bytes(), 0},
        {"pcap, big-endian, nanoseconds, cooked outgoing", bigNano.bytes(), 1},
        {"pcapng, big-endian, outbound flag", bigPcapng.bytes(), 1},
    };
    for (const auto& c : cases) {
        std::string error;
        auto file = CaptureFile::FromMemory(c.file, {}, error);
        ASSERT_TRUE(file) << c.name << ": " << error;
        EXPECT_EQ(ReadAll(*file), (std::vector<Record>{{c.direction, 32, 1700000000654321ull, rtcp}})) << c.name;
        EXPECT_EQ(file->error(), "") << c.name;
    }
}

// The resolution byte is a power of ten, or a power of two when its top bit is set: 3 ticks at
// 0x80 | 1 are 3/2 s, or 1500000 microseconds. The offset is in whole seconds, so 10 ticks at 6
// with offset 100 give 100000010. A time before zero becomes 0, and one too large for 64 bits
// becomes the maximum.
TEST(CaptureFile, PcapngTimestampsConvertToMicrosecondsWithoutOverflow) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const struct {
        uint64_t ticks;
        uint8_t resolution;
        int64_t offset;
        uint64_t us;
    } cases[] = {
        {1234567, 6, 0, 1234567},
        {1234567891, 9, 0, 1234567},
        {5, 3, 0, 5000},
        {5, 0, 0, 5000000},
        {1u << 20, 0x80 | 20, 0, 1000000},
        {3, 0x80 | 1, 0, 1500000},
        {10, 6, 100, 100000010},
        {0, 6, -5, 0},
        {kMax, 0, 0, kMax},
        {kMax, 19, 0, kMax / 10000000000000ull},
        {kMax, 0x80 | 63, 0, uint64_t((unsigned __int128)kMax * 1000000 >> 63)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PcapngTimeToMicros(c.ticks, c.resolution, c.offset), c.us)
            << c.ticks << " at " << int(c.resolution) << " + " << c.offset << " s";
    // 10^19 and 2^63 are the largest powers of ten and two that fit in 64 bits, so 20 and 0x80 |
    // 64 are the first resolutions refused.
    EXPECT_FALSE(IsValidPcapngResolution(20));
    EXPECT_FALSE(IsValidPcapngResolution(0x80 | 64));
}

TEST(CaptureFile, DamagedFilesGiveAClearErrorAfterTheRecordsBeforeTheDamage) {
    const Bytes frame =
        test::Ethernet(0x0800, test::Ipv4Udp("192.0.2.9", "192.0.2.1", 1, 2, test::RtcpReceiverReport(7)));
    // Builds a good file with one packet and lets the case change its bytes, so each case differs
    // from a readable file by its own damage only.
    auto pcapWith = [&](auto change) {
        test::PcapWriter w(1);
        w.AddPacket(1, 0, frame);
        Bytes b = w.bytes();
        change(b);
        return b;
    };
    auto pcapngWith = [&](auto change) {
        test::PcapngWriter w;
        w.AddInterface(1);
        w.AddPacket(0, 1, frame);
        Bytes b = w.bytes();
        change(b);
        return b;
    };
    // Start of the packet block: 28 bytes of section header and 24 of interface block. Its total
    // length is at epb + 4 and its captured length at epb + 20; if the writer's blocks before it
    // change size, this sum must follow.
    const size_t epb = 28 + 24;  // after the writer's section header and interface blocks
    const Bytes badResolution = [&] {
        test::PcapngWriter w;
        w.AddInterface(1, 20);
        w.AddPacket(0, 1, frame);
        return w.bytes();
    }();
    // In the pcap cases byte 4 is the major version, byte 20 the link type and byte 32 the start
    // of the first record's captured length. Setting bytes 32 and 35 makes that little-endian
    // length 0x7F0000FF, about 2 GB. In pcapng the last four bytes repeat the block's length, so
    // changing them makes the two lengths differ.
    const struct {
        const char* name;
        Bytes file;
        size_t records;  // yielded before the error
        const char* error;
    } cases[] = {
        {"empty", {}, 0, "not a pcap or pcapng file"},
        {"text", test::HexBytes("68656c6c6f20776f726c640a"), 0, "not a pcap or pcapng file"},
        {"gzip", test::HexBytes("1f8b0800000000000003"), 0, "gzip-compressed"},
        {"pcap header cut", pcapWith([](Bytes& b) { b.resize(10); }), 0, "header is cut short"},
        {"pcap version 3", pcapWith([](Bytes& b) { b[4] = 3; }), 0, "unsupported pcap version 3"},
        {"pcap of 802.11", pcapWith([](Bytes& b) { b[20] = 105; }), 0, "unsupported link-layer type 105"},
        {"pcap record cut", pcapWith([&](Bytes& b) { b.insert(b.end(), b.begin() + 24, b.begin() + 40); }), 1,
         "ends in the middle of a record"},
        {"pcap record of 2 GB", pcapWith([](Bytes& b) { b[32] = 0xFF, b[35] = 0x7F; }), 0, "the file is damaged"},
        {"pcapng byte-order magic", pcapngWith([](Bytes& b) { b[8] = 0; }), 0, "damaged pcapng section header"},
        {"pcapng version 2", pcapngWith([](Bytes& b) { b[12] = 2; }), 0, "unsupported pcapng version 2"},
        {"pcapng length not a multiple of 4", pcapngWith([&](Bytes& b) { b[epb + 4] += 1; }), 0,
         "damaged pcapng block length"},
        {"pcapng lengths differ", pcapngWith([](Bytes& b) { b[b.size() - 4] += 4; }), 0, "two lengths differ"},
        {"pcapng captured length beyond its block", pcapngWith([&](Bytes& b) { b[epb + 20] = 0xF0; }), 0,
         "damaged pcapng packet block"},
        {"pcapng timestamp resolution", badResolution, 0, "timestamp resolution 20"},
        {"pcapng block cut", pcapngWith([](Bytes& b) { b.resize(b.size() - 8); }), 0, "ends in the middle of a record"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto file = CaptureFile::FromMemory(c.file, {}, error);
        // Damage found while opening gives no reader and fills error; damage found later ends the
        // reading and shows in file->error(). Either is accepted for a case that yields no
        // records, while a case that expects one must open.
        if (!file) {
            EXPECT_EQ(c.records, 0u) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            continue;
        }
        EXPECT_EQ(ReadAll(*file).size(), c.records) << c.name;
        EXPECT_NE(file->error().find(c.error), std::string::npos) << c.name << ": " << file->error();
        // Only a record cut short by the end is a capture whose writer was killed.
        EXPECT_EQ(file->truncated(), std::string_view(c.error).find("middle of a record") != std::string::npos)
            << c.name;
    }
}

TEST(CaptureFile, PathsThatAreNotCaptureFilesAreRefusedByName) {
    std::string error;
    EXPECT_FALSE(CaptureFileReader::Open("/nonexistent/x.pcapng", error));
    // The message starts with the path, so the user can tell which file it is about.
    EXPECT_NE(error.find("/nonexistent/x.pcapng: No such file"), std::string::npos) << error;
    EXPECT_FALSE(CaptureFileReader::Open("/tmp", error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A file that cannot be opened gives an empty string, so a caller that needs the content has to
// check for that.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Collects what the command writes to standard output. A command that cannot be started gives an
// empty string.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The lines that data/tshark-rtcp.sh writes, made from our own reading.
std::string OurRtcpLines(const std::string& path) {
    std::string error;
    auto reader = CaptureFileReader::Open(path, error);
    // The reason is returned in place of the lines, so the comparison fails and shows why.
    if (!reader) return "cannot open: " + error;
    std::string out;
    for (const auto& r : ReadAll(*reader))
        out += std::to_string(r.timeUs) + " " + std::to_string(r.direction) + " " + std::to_string(r.length) + " " +
               test::ToHex(r.payload.data(), r.payload.size()) + "\n";
    return out;
}

TEST(SampleCapture, YieldsExactlyTheRtcpThatTsharkFindsWithEveryPortDecodedAsRtcp) {
    ASSERT_TRUE(std::ifstream(KESTRINE_TEST_CAPTURE)) << "no sample capture at " KESTRINE_TEST_CAPTURE;
    const std::string expected = ReadText(KESTRINE_EXTRACT_TEST_DATA "/gst-sample.rtcp");
    // Catches a missing expectation file here, before it could be compared as empty text.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(OurRtcpLines(KESTRINE_TEST_CAPTURE), expected);
}

// Runs the script again and compares its output with the stored file, which the test above relies
// on. That test therefore works without tshark, and this one is skipped where tshark is not
// installed.
TEST(SampleCapture, CheckedInExpectationIsWhatTsharkWrites) {
    ASSERT_TRUE(std::ifstream(KESTRINE_TEST_CAPTURE)) << "no sample capture at " KESTRINE_TEST_CAPTURE;
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    EXPECT_EQ(RunCommand("sh " KESTRINE_EXTRACT_TEST_DATA "/tshark-rtcp.sh " KESTRINE_TEST_CAPTURE),
              ReadText(KESTRINE_EXTRACT_TEST_DATA "/gst-sample.rtcp"));
}

}  // namespace
}  // namespace kestrine
