// SPDX-License-Identifier: Apache-2.0
#pragma once
// Bounded reading of outside bytes. Every read checks `n <= size - pos`, which
// cannot overflow; the first failed read sticks, so a caller may read a whole
// header and test ok() once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_ok ? m_bytes.size() - m_pos : 0; }
    std::span<const uint8_t> rest() const { return m_ok ? m_bytes.subspan(m_pos) : std::span<const uint8_t>{}; }

    bool Skip(size_t n) {
        if (!Fits(n)) return Fail();
        m_pos += n;
        return true;
    }
    bool ReadU8(uint8_t& v) {
        if (!Fits(1)) return Fail();
        v = m_bytes[m_pos++];
        return true;
    }
    bool ReadU16BE(uint16_t& v) {
        if (!Fits(2)) return Fail();
        v = uint16_t(m_bytes[m_pos] << 8 | m_bytes[m_pos + 1]);
        m_pos += 2;
        return true;
    }
    bool ReadU24BE(uint32_t& v) {
        if (!Fits(3)) return Fail();
        v = uint32_t(m_bytes[m_pos]) << 16 | uint32_t(m_bytes[m_pos + 1]) << 8 | m_bytes[m_pos + 2];
        m_pos += 3;
        return true;
    }
    bool ReadU32BE(uint32_t& v) {
        if (!Fits(4)) return Fail();
        v = uint32_t(m_bytes[m_pos]) << 24 | uint32_t(m_bytes[m_pos + 1]) << 16 | uint32_t(m_bytes[m_pos + 2]) << 8 |
            m_bytes[m_pos + 3];
        m_pos += 4;
        return true;
    }
    bool ReadU16LE(uint16_t& v) {
        if (!Fits(2)) return Fail();
        v = uint16_t(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool ReadU32LE(uint32_t& v) {
        if (!Fits(4)) return Fail();
        v = uint32_t(m_bytes[m_pos]) | uint32_t(m_bytes[m_pos + 1]) << 8 | uint32_t(m_bytes[m_pos + 2]) << 16 |
            uint32_t(m_bytes[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    bool ReadU64LE(uint64_t& v) {
        uint32_t lo = 0, hi = 0;
        if (!Fits(8)) return Fail();
        ReadU32LE(lo);
        ReadU32LE(hi);
        v = uint64_t(hi) << 32 | lo;
        return true;
    }
    // Takes the next n bytes as a view; on failure the view is empty.
    bool ReadBytes(size_t n, std::span<const uint8_t>& out) {
        if (!Fits(n)) return Fail();
        out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return true;
    }
    // A reader over the next n bytes, which are consumed from this one.
    ByteReader SubReader(size_t n) {
        std::span<const uint8_t> sub;
        if (!ReadBytes(n, sub)) {
            ByteReader failed{{}};
            failed.m_ok = false;
            return failed;
        }
        return ByteReader(sub);
    }

private:
    bool Fits(size_t n) const { return m_ok && n <= m_bytes.size() - m_pos; }
    bool Fail() {
        m_ok = false;
        return false;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace kestrine
