// SPDX-License-Identifier: Apache-2.0
#include "rtcp/rtcp_congestion_feedback.h"

#include <algorithm>

#include "capture/byte_reader.h"

namespace kestrine {
namespace {

// Turns the feedback control information of two congestion-control formats into one received flag
// per media packet, grouped in runs of consecutive sequence numbers. Both readers empty the
// caller's buffers first and again on failure, so no partial result is left behind. The
// transport-wide reader expands its chunks through AppendChunk into raw status codes, which become
// flags once the deltas are sized.
enum Status : uint8_t { kNotReceived = 0, kSmallDelta = 1, kLargeDelta = 2, kReserved = 3 };

// Appends the chunk's statuses, up to `count` in all; false for a reserved one.
bool AppendChunk(uint16_t chunk, size_t count, std::vector<uint8_t>& symbols) {
    auto room = [&] { return count - symbols.size(); };
    if ((chunk & 0x8000) == 0) {
        const auto symbol = uint8_t(chunk >> 13 & 3);
        if (symbol == kReserved) return false;
        // A run may claim more than is left and is cut: with a count of 10 and 8 statuses held,
        // chunk 0x2005 (status 1, run of 5) appends 2.
        symbols.insert(symbols.end(), std::min<size_t>(chunk & 0x1FFF, room()), symbol);
        return true;
    }
    const bool twoBits = (chunk & 0x4000) != 0;
    const int n = twoBits ? 7 : 14;
    for (int i = 0; i < n && room() > 0; ++i) {
        // The earliest packet sits in the highest bits, so the shift falls as i grows.
        const auto symbol = twoBits ? uint8_t(chunk >> (12 - 2 * i) & 3) : uint8_t(chunk >> (13 - i) & 1);
        if (symbol == kReserved) return false;
        symbols.push_back(symbol);
    }
    return true;
}

}  // namespace

bool ReadTransportWideFeedback(const FeedbackPacket& p, PacketStatuses& out) {
    out.Clear();
    ByteReader r(p.fci);
    uint16_t base = 0, count = 0;
    uint32_t referenceAndCount = 0;
    if (!r.ReadU16BE(base) || !r.ReadU16BE(count) || !r.ReadU32BE(referenceAndCount)) return false;
    std::vector<uint8_t>& symbols = out.received;
    while (symbols.size() < count) {
        uint16_t chunk = 0;
        if (!r.ReadU16BE(chunk) || !AppendChunk(chunk, count, symbols)) {
            out.Clear();
            return false;
        }
    }
    size_t deltaBytes = 0;
    // The codes double as delta sizes, so each is summed before its flag overwrites it: 1, 0, 2
    // need 3 bytes and become 1, 0, 1.
    for (uint8_t& symbol : symbols) {
        deltaBytes += symbol;  // 1 byte for a small delta, 2 for a large one
        symbol = symbol != kNotReceived;
    }
    // Only a shortage is an error, as zero padding may follow the deltas.
    if (deltaBytes > r.remaining()) {
        out.Clear();
        return false;
    }
    out.runs.push_back({p.media, base, 0, count});
    return true;
}

bool ReadCongestionControlFeedback(const FeedbackPacket& p, PacketStatuses& out) {
    out.Clear();
    if (p.fci.empty()) return true;  // no blocks: the word after the sender was the report timestamp
    if (p.fci.size() < 4) return false;
    ByteReader r(p.fci.first(p.fci.size() - 4));  // the report timestamp ends the packet
    uint32_t ssrc = p.media;
    // The first block's SSRC is already in p.media, so only later blocks read one.
    for (bool first = true; first || r.remaining() > 0; first = false) {
        uint16_t begin = 0, reports = 0;
        if ((!first && !r.ReadU32BE(ssrc)) || !r.ReadU16BE(begin) || !r.ReadU16BE(reports)) {
            out.Clear();
            return false;
        }
        const size_t at = out.received.size();
        for (uint16_t i = 0; i < reports; ++i) {
            uint16_t metric = 0;
            if (!r.ReadU16BE(metric)) {
                out.Clear();
                return false;
            }
            out.received.push_back(uint8_t(metric >> 15));
        }
        // An odd number of 2-byte metrics is padded to a whole word: 3 take 6 bytes, then 2 are
        // skipped.
        if (reports % 2 != 0 && !r.Skip(2)) {
            out.Clear();
            return false;
        }
        out.runs.push_back({ssrc, begin, at, reports});
    }
    return true;
}

}  // namespace kestrine
