// SPDX-License-Identifier: Apache-2.0
#include "extract/packet_file.h"

#include <cstring>
#include <limits>

#include "capture/byte_reader.h"

namespace kestrine {
namespace {

// Reads the frames of a capture one at a time out of a block input. Open reads the file header,
// which settles the format, and Next hands over to the record reader for that format. A record is
// peeked whole before it is consumed, so a frame's bytes are a view of what the input returned,
// not a copy. The first failure is kept in m_error and stops Next until Rewind. Byte order and,
// for pcapng, the interface table are state left by earlier headers and blocks that later ones are
// decoded with.
constexpr uint32_t kPcapMagicMicro = 0xA1B2C3D4;
constexpr uint32_t kPcapMagicNano = 0xA1B23C4D;
constexpr uint32_t kPcapngSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kPcapngByteOrderMagic = 0x1A2B3C4D;
constexpr uint32_t kPcapngInterface = 1;
constexpr uint32_t kPcapngPacketObsolete = 2;
constexpr uint32_t kPcapngSimplePacket = 3;
constexpr uint32_t kPcapngEnhancedPacket = 6;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionPacketFlags = 2;  // epb_flags and the obsolete pack_flags
constexpr uint16_t kOptionTsResolution = 9;
constexpr uint16_t kOptionTsOffset = 14;
constexpr size_t kPcapFileHeaderSize = 24;
constexpr size_t kPcapRecordHeaderSize = 16;
// Interfaces cost memory per block; no real capture has more than a handful.
constexpr size_t kMaxInterfaces = 1u << 16;

uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }

bool ReadU16(ByteReader& r, bool big, uint16_t& v) { return big ? r.ReadU16BE(v) : r.ReadU16LE(v); }
bool ReadU32(ByteReader& r, bool big, uint32_t& v) { return big ? r.ReadU32BE(v) : r.ReadU32LE(v); }
// The first word is the high half in big-endian data and the low half in little-endian data. The
// two reads go unchecked because r.ok() answers for both.
bool ReadU64(ByteReader& r, bool big, uint64_t& v) {
    uint32_t a = 0, b = 0;
    ReadU32(r, big, a);
    ReadU32(r, big, b);
    v = big ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a;
    return r.ok();
}

// Rounds up to a multiple of 4: 5 gives 8, while 0 and 8 stay as they are.
size_t Padded4(size_t n) { return (n + 3) & ~size_t(3); }

// Only the low two bits matter; 0 and 3 both come out as Unknown.
LinkDirection DirectionFromFlags(uint32_t flags) {
    switch (flags & 3) {
        case 1:
            return LinkDirection::Inbound;
        case 2:
            return LinkDirection::Outbound;
        default:
            return LinkDirection::Unknown;
    }
}

// Calls `visit(code, value)` for each option until the end marker or the end of the bytes.
template <typename Visit>
void ForEachOption(ByteReader r, bool big, Visit visit) {
    // The reader is a copy, so walking the options does not move the caller's own position.
    for (;;) {
        uint16_t code = 0, length = 0;
        ReadU16(r, big, code);
        ReadU16(r, big, length);
        std::span<const uint8_t> value;
        // This one test ends the walk for the end marker, for a value longer than the bytes left,
        // and for an option header that could not be read.
        if (!r.ReadBytes(length, value) || code == kOptionEnd) return;
        visit(code, value);
        // The length excludes the padding: a 1-byte value is followed by 3 bytes to skip before
        // the next option starts.
        r.Skip(Padded4(length) - length);
    }
}

// Values below zero become 0 and values above the 64-bit range become its maximum.
uint64_t Saturate(__int128 v) {
    if (v < 0) return 0;
    if (v > __int128(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
    return uint64_t(v);
}

}  // namespace

// The top bit chooses the base and the low seven bits the negative exponent: 6 is microseconds,
// 0x8A is 1/1024 of a second.
bool IsValidPcapngResolution(uint8_t resolution) {
    // Powers of ten above 10^19 or of two above 2^63 do not fit the 64-bit tick count.
    return (resolution & 0x80) ? (resolution & 0x7F) <= 63 : resolution <= 19;
}

uint64_t PcapngTimeToMicros(uint64_t ticks, uint8_t resolution, int64_t offsetSeconds) {
    // 64-bit ticks times a million can need 84 bits, so the sum is kept in 128 bits until the end.
    __int128 us = 0;
    const unsigned exponent = resolution & 0x7F;
    if (resolution & 0x80) {
        // Multiplying before shifting keeps the fraction: 1536 ticks at 0x8A give 1536000000 >> 10
        // = 1500000.
        us = (__int128(ticks) * 1000000) >> exponent;
    } else {
        // At most one of the two loops runs. Exponent 9 gives a scale of 1000 to divide by,
        // exponent 3 gives 1000 to multiply by, and 6 leaves it at 1.
        __int128 scale = 1;
        for (unsigned i = 6; i < exponent; ++i) scale *= 10;
        for (unsigned i = exponent; i < 6; ++i) scale *= 10;
        us = exponent >= 6 ? __int128(ticks) / scale : __int128(ticks) * scale;
    }
    // The offset may be negative and is added before saturating, so a time before the epoch
    // becomes 0.
    return Saturate(us + __int128(offsetSeconds) * 1000000);
}

// The constructor is private, which is why make_unique is not used. On failure the message is
// copied out before the half-opened file is destroyed.
std::unique_ptr<PacketFile> PacketFile::Open(std::unique_ptr<BlockInput> input, std::string& error) {
    std::unique_ptr<PacketFile> file(new PacketFile(std::move(input)));
    if (!file->ReadFileHeader()) {
        error = file->m_error;
        return nullptr;
    }
    return file;
}

// Keeps the first message only, since later failures tend to follow from it. The constant false
// lets callers return the call directly.
bool PacketFile::Fail(const std::string& what) {
    if (m_error.empty()) m_error = what + " (at byte " + std::to_string(m_input->offset()) + ")";
    return false;
}

// Called after a Peek that could not give `wanted` bytes; the order of the tests decides the
// verdict. A read error comes first, then a size no view can hold, which is damage however long
// the file is. Because nothing of a record is consumed until all of it is there, zero available
// bytes can only mean a boundary between records, and that returns false without an error.
bool PacketFile::EndsEarly(size_t wanted) {
    if (m_input->failure() != 0) return Fail(std::string("read error: ") + std::strerror(m_input->failure()));
    if (wanted > BlockInput::kMaxView)
        return Fail("a record claims " + std::to_string(wanted) + " bytes; the file is damaged");
    if (m_input->available() == 0) return false;  // a clean end between records
    m_truncated = true;
    return Fail("the file ends in the middle of a record");
}

// Chooses the format from the first four bytes. A pcap header is consumed here, while a pcapng
// file is left at its first byte.
bool PacketFile::ReadFileHeader() {
    std::span<const uint8_t> head;
    if (!m_input->Peek(4, head)) {
        if (m_input->failure() != 0) return EndsEarly(4);
        return Fail("not a pcap or pcapng file: it is shorter than any file header");
    }
    ByteReader r(head);
    uint32_t magic = 0;
    r.ReadU32LE(magic);
    // This value reads the same in both byte orders, so no swapped form needs testing.
    if (magic == kPcapngSectionHeader) {
        m_pcapng = true;
        return true;  // the section header is read as the first block
    }
    if (head[0] == 0x1F && head[1] == 0x8B) return Fail("the file is gzip-compressed; decompress it first");
    if (magic == kPcapMagicMicro || magic == kPcapMagicNano) {
        m_bigEndian = false;
    } else if (Swap32(magic) == kPcapMagicMicro || Swap32(magic) == kPcapMagicNano) {
        m_bigEndian = true;
        // Put into its normal order so that the nanosecond test below works for both byte orders.
        magic = Swap32(magic);
    } else {
        return Fail("not a pcap or pcapng file");
    }
    m_nanoseconds = magic == kPcapMagicNano;
    std::span<const uint8_t> header;
    if (!m_input->Peek(kPcapFileHeaderSize, header))
        return m_input->failure() != 0 ? EndsEarly(kPcapFileHeaderSize) : Fail("the pcap file header is cut short");
    ByteReader h(header);
    uint16_t major = 0;
    uint32_t network = 0;
    h.Skip(4);
    ReadU16(h, m_bigEndian, major);
    h.Skip(2 + 4 + 4 + 4);  // minor version, time zone, accuracy, snapshot length
    ReadU32(h, m_bigEndian, network);
    if (major != 2) return Fail("unsupported pcap version " + std::to_string(major));
    m_linkType = network & 0x03FFFFFF;  // the top bits describe a frame check sequence
    if (!IsSupportedLinkType(m_linkType)) return Fail("unsupported link-layer type " + std::to_string(m_linkType));
    m_input->Consume(kPcapFileHeaderSize);
    return true;
}

// The old error has to go before the header is read again, as Fail would keep it and Next would
// refuse to go on. The interfaces are dropped because their blocks will be met a second time.
bool PacketFile::Rewind() {
    if (!m_input->Rewind()) return Fail(std::string("cannot rewind: ") + std::strerror(m_input->failure()));
    m_error.clear();
    m_truncated = false;
    m_interfaces.clear();
    m_lastTimeUs = 0;
    return ReadFileHeader();
}

bool PacketFile::Next(RawFrame& out) {
    if (!m_error.empty()) return false;
    return m_pcapng ? NextPcapng(out) : NextPcap(out);
}

bool PacketFile::NextPcap(RawFrame& out) {
    std::span<const uint8_t> header;
    // Both peeks start at the record header, so a record cut short is still unconsumed when
    // EndsEarly looks at the input.
    if (!m_input->Peek(kPcapRecordHeaderSize, header)) return EndsEarly(kPcapRecordHeaderSize);
    ByteReader h(header);
    uint32_t seconds = 0, fraction = 0, captured = 0;
    ReadU32(h, m_bigEndian, seconds);
    ReadU32(h, m_bigEndian, fraction);
    ReadU32(h, m_bigEndian, captured);
    const size_t total = kPcapRecordHeaderSize + size_t(captured);
    std::span<const uint8_t> record;
    if (!m_input->Peek(total, record)) return EndsEarly(total);
    m_input->Consume(total);
    out.linkType = m_linkType;
    // Nanoseconds are cut, not rounded: a fraction of 1999 adds 1 microsecond.
    out.timeUs = uint64_t(seconds) * 1000000 + (m_nanoseconds ? fraction / 1000 : fraction);
    out.direction = LinkDirection::Unknown;
    // The view is handed out after Consume, so it depends on the input keeping those bytes until
    // it is next used.
    out.bytes = record.subspan(kPcapRecordHeaderSize);
    return true;
}

bool PacketFile::NextPcapng(RawFrame& out) {
    for (;;) {
        std::span<const uint8_t> head;
        // Twelve bytes are the smallest block: type, length and the repeated length. In a section
        // header they reach just far enough to include the byte-order magic.
        if (!m_input->Peek(12, head)) return EndsEarly(12);
        ByteReader h(head);
        uint32_t type = 0, length = 0;
        h.ReadU32LE(type);
        if (type == kPcapngSectionHeader) {
            // The byte order of this section, and of its length field, is only
            // known from the magic that follows the length.
            uint32_t bom = 0;
            h.Skip(4);
            h.ReadU32LE(bom);
            if (bom == kPcapngByteOrderMagic)
                m_bigEndian = false;
            else if (Swap32(bom) == kPcapngByteOrderMagic)
                m_bigEndian = true;
            else
                return Fail("damaged pcapng section header");
        } else if (m_bigEndian) {
            // The type was read as little-endian above, before it was known whether this is a
            // section header.
            type = Swap32(type);
        }
        ByteReader lr(head.subspan(4, 4));
        ReadU32(lr, m_bigEndian, length);
        // A length under 12 would make the body size below wrap around.
        if (length < 12 || length % 4 != 0) return Fail("damaged pcapng block length " + std::to_string(length));
        std::span<const uint8_t> block;
        if (!m_input->Peek(length, block)) return EndsEarly(length);
        ByteReader tr(block.subspan(length - 4));
        uint32_t trailer = 0;
        ReadU32(tr, m_bigEndian, trailer);
        if (trailer != length) return Fail("damaged pcapng block: its two lengths differ");
        // Leaves out the type and length in front and the length behind: a block of 32 bytes has a
        // body of 20.
        const auto body = block.subspan(8, length - 12);
        bool isPacket = false;
        if (type == kPcapngSectionHeader) {
            if (!SectionHeader(body)) return false;
        } else {
            isPacket = PcapngBlock(type, body, out);
            // PcapngBlock returns false both for a block without a packet and for a failure; only
            // m_error tells them apart.
            if (!m_error.empty()) return false;
        }
        m_input->Consume(length);
        if (isPacket) return true;
    }
}

bool PacketFile::SectionHeader(std::span<const uint8_t> body) {
    ByteReader r(body);
    uint16_t major = 0;
    r.Skip(4);  // byte-order magic
    ReadU16(r, m_bigEndian, major);
    // A block of just 12 bytes has an empty body and ends here.
    if (!r.ok()) return Fail("damaged pcapng section header");
    if (major != 1) return Fail("unsupported pcapng version " + std::to_string(major));
    m_interfaces.clear();  // interface ids are numbered per section
    return true;
}

bool PacketFile::PcapngBlock(uint32_t type, std::span<const uint8_t> body, RawFrame& out) {
    switch (type) {
        case kPcapngInterface:
            // The result can be dropped because NextPcapng checks m_error after the call.
            InterfaceDescription(body);
            return false;
        case kPcapngEnhancedPacket:
            return PacketBlock(body, true, out);
        case kPcapngPacketObsolete:
            return PacketBlock(body, false, out);
        case kPcapngSimplePacket:
            return SimplePacket(body, out);
        default:
            return false;  // statistics, name resolution, secrets, custom: nothing to capture
    }
}

bool PacketFile::InterfaceDescription(std::span<const uint8_t> body) {
    ByteReader r(body);
    uint16_t linkType = 0;
    Interface itf;
    ReadU16(r, m_bigEndian, linkType);
    r.Skip(2);
    ReadU32(r, m_bigEndian, itf.snapLength);
    if (!r.ok()) return Fail("damaged pcapng interface description");
    if (m_interfaces.size() == kMaxInterfaces) return Fail("too many interfaces in one section");
    itf.linkType = linkType;
    const bool big = m_bigEndian;
    ForEachOption(r, big, [&](uint16_t code, std::span<const uint8_t> value) {
        // An option of the wrong size is ignored, which leaves the default of microseconds and no
        // offset.
        if (code == kOptionTsResolution && value.size() == 1) {
            itf.resolution = value[0];
        } else if (code == kOptionTsOffset && value.size() == 8) {
            ByteReader v(value);
            uint64_t offset = 0;
            ReadU64(v, big, offset);
            itf.offsetSeconds = int64_t(offset);
        }
    });
    // Checked once here, so PacketBlock can convert times without a check of its own.
    if (!IsValidPcapngResolution(itf.resolution))
        return Fail("unsupported pcapng timestamp resolution " + std::to_string(itf.resolution));
    // The position in the vector is the interface id that packet blocks refer to, so the order of
    // the blocks must be kept.
    m_interfaces.push_back(itf);
    return true;
}

bool PacketFile::PacketBlock(std::span<const uint8_t> body, bool enhanced, RawFrame& out) {
    ByteReader r(body);
    uint32_t interfaceId = 0, high = 0, low = 0, captured = 0;
    if (enhanced) {
        ReadU32(r, m_bigEndian, interfaceId);
    } else {
        // The older block has a 16-bit id and a 16-bit drop count where the newer has a 32-bit id.
        // Both take four bytes, so the rest is read alike.
        uint16_t id16 = 0;
        ReadU16(r, m_bigEndian, id16);
        r.Skip(2);  // drop count
        interfaceId = id16;
    }
    // The high word comes first in either byte order, so ReadU64 would be wrong here for
    // little-endian files.
    ReadU32(r, m_bigEndian, high);
    ReadU32(r, m_bigEndian, low);
    ReadU32(r, m_bigEndian, captured);
    r.Skip(4);  // original length
    std::span<const uint8_t> data;
    r.ReadBytes(captured, data);
    // Skipping the padding puts the reader at the first option.
    r.Skip(Padded4(captured) - captured);
    if (!r.ok()) return Fail("damaged pcapng packet block");
    // A packet of an interface that was never described cannot be decoded; it is skipped.
    if (interfaceId >= m_interfaces.size()) return false;
    const Interface& itf = m_interfaces[interfaceId];
    uint32_t flags = 0;
    const bool big = m_bigEndian;
    ForEachOption(r, big, [&](uint16_t code, std::span<const uint8_t> value) {
        if (code == kOptionPacketFlags && value.size() == 4) {
            ByteReader v(value);
            ReadU32(v, big, flags);
        }
    });
    out.linkType = itf.linkType;
    out.timeUs = PcapngTimeToMicros(uint64_t(high) << 32 | low, itf.resolution, itf.offsetSeconds);
    out.direction = DirectionFromFlags(flags);
    out.bytes = data;
    // Kept for simple packet blocks, which have no time of their own.
    m_lastTimeUs = out.timeUs;
    return true;
}

// Such a block names no interface and belongs to the first one; with none described it is skipped.
bool PacketFile::SimplePacket(std::span<const uint8_t> body, RawFrame& out) {
    if (m_interfaces.empty()) return false;
    ByteReader r(body);
    uint32_t original = 0;
    if (!ReadU32(r, m_bigEndian, original)) return Fail("damaged pcapng simple packet block");
    const Interface& itf = m_interfaces[0];
    // Only the original length is stored, so the captured size is the smallest of that, the bytes
    // present and the snap length. An original of 61 with 64 bytes present gives 61, which drops
    // the padding.
    size_t captured = std::min<size_t>(original, r.remaining());
    if (itf.snapLength != 0) captured = std::min<size_t>(captured, itf.snapLength);
    std::span<const uint8_t> data;
    r.ReadBytes(captured, data);
    out.linkType = itf.linkType;
    out.timeUs = m_lastTimeUs;  // the block carries no time; the last one known is the best guess
    out.direction = LinkDirection::Unknown;
    out.bytes = data;
    return true;
}

}  // namespace kestrine
