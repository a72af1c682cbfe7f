// SPDX-License-Identifier: Apache-2.0
#include "bench/rtcpgen/traffic.h"

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <string>

namespace kestrine::rtcpgen {
namespace {

// One byte at a time: the compiler takes the inserting of a short list for an overflow.
void Append(std::vector<uint8_t>& b, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t v : bytes) b.push_back(v);
}

constexpr uint8_t kSr = 200, kRr = 201, kSdes = 202, kBye = 203;
constexpr uint8_t kCname = 1, kName = 2, kTool = 6;
constexpr int kMaxBlocks = 31;  // what the 5-bit report count holds
constexpr uint32_t kSrHeavyPool = 4, kRrHeavyPool = 36;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// Writes a packet's length field (32-bit words after the header) once its body is in.
void CloseHeader(std::vector<uint8_t>& b, size_t start) {
    const size_t words = (b.size() - start) / 4 - 1;
    b[start + 2] = uint8_t(words >> 8);
    b[start + 3] = uint8_t(words);
}

// A cheap, well spread hash of the report number, for the values that move.
uint32_t Hash(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return uint32_t(x);
}

void ReportBlock(std::vector<uint8_t>& b, uint32_t source, uint64_t report) {
    const uint32_t h = Hash(report * 31 + source);
    // Mostly clean, sometimes some loss, now and then a lot.
    const uint8_t fraction = h % 16 == 0 ? uint8_t(h >> 8) : h % 4 == 0 ? uint8_t(h >> 16) % 26 : 0;
    const uint32_t cumulative = uint32_t(report * (h % 3)) & 0xFFFFFF;
    Put32(b, source);
    b.push_back(fraction);
    b.push_back(uint8_t(cumulative >> 16));
    Put16(b, uint16_t(cumulative));
    Put32(b, uint32_t(report * 50 + 1000));  // extended highest sequence number
    Put32(b, (h >> 4) % 4000);               // interarrival jitter
    Put32(b, uint32_t(report * 5) << 16);    // last SR
    Put32(b, 0x8000);                        // delay since last SR
}

void SenderReport(std::vector<uint8_t>& b, uint32_t ssrc, const uint32_t* sources, int blocks, uint64_t report) {
    const size_t start = b.size();
    Append(b, {uint8_t(0x80 | blocks), kSr, 0, 0});
    Put32(b, ssrc);
    Put32(b, uint32_t(3900000000u + report * 5));  // NTP seconds
    Put32(b, Hash(report));                        // NTP fraction
    Put32(b, uint32_t(report * 40000));            // RTP timestamp
    Put32(b, uint32_t(report * 250));              // packets sent
    Put32(b, uint32_t(report * 250 * 160));        // octets sent
    for (int i = 0; i < blocks; ++i) ReportBlock(b, sources[i], report);
    CloseHeader(b, start);
}

void ReceiverReport(std::vector<uint8_t>& b, uint32_t ssrc, const uint32_t* sources, int blocks, uint64_t report) {
    const size_t start = b.size();
    Append(b, {uint8_t(0x80 | blocks), kRr, 0, 0});
    Put32(b, ssrc);
    for (int i = 0; i < blocks; ++i) ReportBlock(b, sources[i], report);
    CloseHeader(b, start);
}

void Item(std::vector<uint8_t>& b, uint8_t type, const std::string& text) {
    b.push_back(type);
    b.push_back(uint8_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
}

std::string Cname(uint32_t stream) {
    return "user" + std::to_string(stream) + "@call" + std::to_string(stream / 4) + ".media.example.net";
}

// One chunk of the stream's own SSRC. With `full`, NAME and TOOL follow the CNAME.
void SourceDescription(std::vector<uint8_t>& b, uint32_t stream, uint32_t ssrc, bool full) {
    const size_t start = b.size();
    Append(b, {0x81, kSdes, 0, 0});
    Put32(b, ssrc);
    Item(b, kCname, Cname(stream));
    if (full) Item(b, kName, "Participant " + std::to_string(stream));
    if (full || stream % 8 == 0) Item(b, kTool, "rtcpgen softphone 2.4");
    // The item list ends with a zero byte, then zeros to the next word.
    do b.push_back(0);
    while (b.size() % 4 != 0);
    CloseHeader(b, start);
}

void Goodbye(std::vector<uint8_t>& b, uint32_t ssrc) {
    Append(b, {0x81, kBye, 0, 1});
    Put32(b, ssrc);
}

}  // namespace

bool ParseMix(std::string_view name, Mix& out) {
    for (const Mix mix : {Mix::Today, Mix::SrHeavy, Mix::RrHeavy, Mix::RrRandom})
        if (name == MixName(mix)) {
            out = mix;
            return true;
        }
    return false;
}

const char* MixName(Mix mix) {
    switch (mix) {
        case Mix::SrHeavy:
            return "sr-heavy";
        case Mix::RrHeavy:
            return "rr-heavy";
        case Mix::RrRandom:
            return "rr-random";
        default:
            return "today";
    }
}

TrafficModel::TrafficModel(uint32_t streams, Mix mix) : m_streams(streams < 4 ? 4 : streams - streams % 4), m_mix(mix) {
    // A step near 0.618 of the streams, coprime with their number, visits every stream once per round.
    m_step = uint32_t(uint64_t(m_streams) * 618 / 1000) | 1;
    while (std::gcd(m_step, m_streams) != 1) m_step += 2;
}

uint32_t TrafficModel::Ssrc(uint32_t stream) { return (stream + 1) * 0x9E3779B1u ^ 0x5A17C0DEu; }

uint32_t TrafficModel::StreamAt(uint64_t index) const { return uint32_t((index % m_streams) * m_step % m_streams); }

void TrafficModel::Build(uint64_t index, Compound& out) const {
    if (m_mix == Mix::RrRandom) {
        out.stream = Hash(index ^ 0x5EED) % m_streams;
        out.sent = Hash(index ^ 0xD1EC) & 1;
        BuildRrRandom(index, out.bytes);
        return;
    }
    const uint32_t s = StreamAt(index);
    const uint64_t report = index / m_streams + 1;
    std::vector<uint8_t>& b = out.bytes;
    b.clear();
    switch (m_mix) {
        case Mix::SrHeavy:
            BuildSrHeavy(s, report, b);
            break;
        case Mix::RrHeavy:
            BuildRrHeavy(s, report, b);
            break;
        default:
            BuildToday(s, report, b);
            break;
    }
    if (index % kByeEvery == kByeEvery - 1) Goodbye(b, Ssrc(s));
    out.stream = s;
    out.sent = s % 2 == 0;
}

void TrafficModel::BuildToday(uint32_t s, uint64_t report, std::vector<uint8_t>& b) const {
    const uint32_t call = s / 4 * 4;
    const uint32_t next = (call + 4) % m_streams;
    const uint32_t ssrc = Ssrc(s);
    switch (s % 4) {
        case 0: {
            const uint32_t sources[] = {Ssrc(call + 1), Ssrc(call + 3)};
            SenderReport(b, ssrc, sources, 2, report);
            break;
        }
        case 1: {
            const uint32_t sources[] = {Ssrc(call)};
            SenderReport(b, ssrc, sources, 1, report);
            break;
        }
        case 2: {
            const uint32_t sources[] = {Ssrc(call), Ssrc(call + 1), Ssrc(next), Ssrc(next + 1)};
            ReceiverReport(b, ssrc, sources, 4, report);
            break;
        }
        default: {
            const uint32_t sources[] = {Ssrc(call), Ssrc(call + 2), Ssrc(next + 1)};
            ReceiverReport(b, ssrc, sources, 3, report);
            break;
        }
    }
    SourceDescription(b, s, ssrc, false);
}

void TrafficModel::BuildSrHeavy(uint32_t s, uint64_t report, std::vector<uint8_t>& b) const {
    const int blocks = 1 + int(Hash(report << 32 | s) % 4);
    uint32_t sources[kSrHeavyPool];
    WindowSources(s, kSrHeavyPool, uint32_t(report), blocks, sources);
    const uint32_t ssrc = Ssrc(s);
    if (s % 8 == 7)
        ReceiverReport(b, ssrc, sources, blocks, report);
    else
        SenderReport(b, ssrc, sources, blocks, report);
    SourceDescription(b, s, ssrc, true);
}

void TrafficModel::BuildRrHeavy(uint32_t s, uint64_t report, std::vector<uint8_t>& b) const {
    const int blocks = 8 + int(Hash(report << 32 | s) % 24);
    uint32_t sources[kMaxBlocks];
    // A step of 7 against windows of 8 or more leaves no source of the pool out.
    WindowSources(s, kRrHeavyPool, uint32_t(report * 7), blocks, sources);
    const uint32_t ssrc = Ssrc(s);
    ReceiverReport(b, ssrc, sources, blocks, report);
    SourceDescription(b, s, ssrc, false);
}

void TrafficModel::BuildRrRandom(uint64_t index, std::vector<uint8_t>& b) const {
    b.clear();
    const uint32_t s = Hash(index ^ 0x5EED) % m_streams;
    const int blocks = 8 + int(Hash(index ^ 0xB10C) % 24);
    uint32_t sources[kMaxBlocks];
    WindowSources(s, kRrHeavyPool, Hash(index ^ 0x51DE), blocks, sources);
    const uint32_t ssrc = Ssrc(s);
    // The figures of a report made from a number of its own.
    ReceiverReport(b, ssrc, sources, blocks, Hash(index ^ 0xF16));
    SourceDescription(b, s, ssrc, false);
}

void TrafficModel::WindowSources(uint32_t s, uint32_t pool, uint32_t start, int count, uint32_t* out) const {
    // Never the reporter itself: a small model has fewer other streams than the pool.
    pool = std::min(pool, m_streams - 1);
    for (int i = 0; i < count; ++i) out[i] = Ssrc((s + 1 + (start + uint32_t(i)) % pool) % m_streams);
}

uint64_t TrafficModel::ReportRows() const { return uint64_t(m_streams) / 4 * (2 + 1 + 4 + 3); }

}  // namespace kestrine::rtcpgen
