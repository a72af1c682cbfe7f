// SPDX-License-Identifier: Apache-2.0
// RTCP extraction speed: one frame, a whole capture file through the shared
// reader, and the service's queue.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract/capture_file_reader.h"
#include "extract/frame_extract.h"
#include "driver/record_queue.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Headers inside a frame go out in network byte order, while the capture file's own fields use
// Le32; mixing the two would corrupt the lengths.
void Be16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A cooked (Linux SLL) IPv4/UDP frame around `payload`.
Bytes CookedUdp(bool outgoing, const Bytes& payload) {
    Bytes b;
    // In the cooked header, packet type 4 marks a frame sent by this host and 0 one addressed to
    // it, so this field alone carries the direction.
    Be16(b, outgoing ? 4 : 0);
    Be16(b, 1);
    Be16(b, 6);
    for (int i = 0; i < 8; ++i) b.push_back(0x02);
    Be16(b, 0x0800);
    // Each length includes its own header: the 48-byte RTCP payload gives a UDP length of 56, an
    // IP total length of 76 and, with the 16-byte cooked header, a 92-byte frame.
    const uint16_t udpLength = uint16_t(8 + payload.size());
    b.insert(b.end(), {0x45, 0});
    Be16(b, uint16_t(20 + udpLength));
    b.insert(b.end(), {0, 0, 0x40, 0, 64, 17, 0, 0, 192, 0, 2, 1, 192, 0, 2, 2});
    Be16(b, 5001);
    Be16(b, 5005);
    Be16(b, udpLength);
    // Over IPv4, a zero UDP checksum means that none was computed.
    Be16(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes SenderReportWithSdes() {
    Bytes sr(28, 0x11);
    // RTCP lengths count 32-bit words minus one: 6 stands for these 28 bytes, and the 4 in the
    // SDES below for its 20. Changing either size means changing its length field.
    sr[0] = 0x80, sr[1] = 200, sr[2] = 0, sr[3] = 6;
    const Bytes sdes = {0x81, 202, 0, 4, 0, 0, 0, 1, 1, 8, 'b', 'e', 'n', 'c', 'h', '@', 'h', 'q', 0, 0};
    sr.insert(sr.end(), sdes.begin(), sdes.end());
    return sr;
}

// It travels on the same ports as the RTCP, so the ports can't tell the two apart.
Bytes RtpPacket() {
    Bytes rtp(172, 0x55);
    rtp[0] = 0x80, rtp[1] = 0;
    return rtp;
}

// A pcapng file of `packets` frames, one in `rtcpEvery` of them RTCP.
std::string WriteCapture(int packets, int rtcpEvery) {
    Bytes file;
    auto block = [&](uint32_t type, const Bytes& body) {
        Le32(file, type);
        // The 12 bytes are the type and the two copies of the length; a body must already be a
        // multiple of four bytes.
        Le32(file, uint32_t(body.size() + 12));
        file.insert(file.end(), body.begin(), body.end());
        Le32(file, uint32_t(body.size() + 12));
    };
    Bytes shb;
    Le32(shb, 0x1A2B3C4D);
    Le32(shb, 1);
    // A section length of all ones means unspecified, so readers go from block to block.
    Le32(shb, 0xFFFFFFFF);
    Le32(shb, 0xFFFFFFFF);
    block(0x0A0D0D0A, shb);
    // Link type 113 is Linux SLL, matching CookedUdp. With no options, timestamps default to
    // microseconds, so frames lie 1 ms apart.
    block(1, {113, 0, 0, 0, 0, 0, 0, 0});
    const Bytes rtcp = CookedUdp(true, SenderReportWithSdes()), rtp = CookedUdp(false, RtpPacket());
    for (int i = 0; i < packets; ++i) {
        const Bytes& frame = i % rtcpEvery == 0 ? rtcp : rtp;
        Bytes epb;
        const uint64_t ts = 1700000000000000ull + uint64_t(i) * 1000;
        Le32(epb, 0);
        Le32(epb, uint32_t(ts >> 32));
        Le32(epb, uint32_t(ts));
        // Captured and original length are equal and exclude the padding added below.
        Le32(epb, uint32_t(frame.size()));
        Le32(epb, uint32_t(frame.size()));
        epb.insert(epb.end(), frame.begin(), frame.end());
        while (epb.size() % 4) epb.push_back(0);
        block(6, epb);
    }
    char path[] = "/tmp/kestrine-extract-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, file.data(), file.size()) != ssize_t(file.size())) std::abort();
    ::close(fd);
    return path;
}

void BM_ExtractRtcpFrame(benchmark::State& state) {
    const Bytes frame = CookedUdp(true, SenderReportWithSdes());
    kestrine::ExtractedDatagram out;
    for (auto _ : state) benchmark::DoNotOptimize(kestrine::ExtractRtcp(kestrine::linktype::kLinuxSll, frame, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtractRtcpFrame);

// Arg 0: 1 in how many frames is RTCP. Items are frames; the label counts records.
void BM_ReadCaptureFile(benchmark::State& state) {
    constexpr int kPackets = 1000000;
    const std::string path = WriteCapture(kPackets, int(state.range(0)));
    uint64_t records = 0;
    for (auto _ : state) {
        std::string error;
        // Reopening in each iteration restarts at the first frame, so the cost of opening is timed
        // too.
        auto reader = kestrine::CaptureFileReader::Open(path, error);
        kestrine::ExtractedRecord record;
        while (reader->Next(record)) ++records;
    }
    ::unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kPackets);
    // `records` adds up over all iterations, and kIsRate divides that total by the time.
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadCaptureFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_QueuePushPop(benchmark::State& state) {
    kestrine::RecordQueue queue;
    queue.Start();
    const Bytes payload = SenderReportWithSdes();
    kestrine::RecordBuffer buffer;
    for (auto _ : state) {
        // Push and pop alternate on one thread, so this times an uncontended round trip, not a
        // handover between threads.
        queue.TryPush(1, uint32_t(payload.size()), 1, payload);
        benchmark::DoNotOptimize(queue.Pop(buffer));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueuePushPop);

}  // namespace

BENCHMARK_MAIN();
