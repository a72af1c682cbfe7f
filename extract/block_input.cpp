// SPDX-License-Identifier: Apache-2.0
#include "extract/block_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrine {
namespace {

// Reads of this size keep the syscalls per packet far below one.
constexpr size_t kReadChunk = 1u << 20;

// Buffers a descriptor that it owns and closes. The bytes from m_begin up to m_end have been read
// but not consumed, and m_begin <= m_end <= m_buffer.size() holds throughout. Views from Peek
// point into this buffer, so a later Fill may move or reallocate what they show.
class FdInput final : public BlockInput {
public:
    explicit FdInput(int fd) : m_fd(fd), m_buffer(kReadChunk) {}
    ~FdInput() override { ::close(m_fd); }

    bool Peek(size_t n, std::span<const uint8_t>& out) override {
        // Refusing first caps the buffer, which grows to the largest n asked for: it starts at 1
        // MiB and never passes 16 MiB.
        if (n > kMaxView) return false;
        while (m_end - m_begin < n) {
            if (m_eof || m_failure) return false;
            Fill(n);
        }
        out = std::span<const uint8_t>(m_buffer.data() + m_begin, n);
        return true;
    }

    void Consume(size_t n) override {
        // Only buffered bytes can be consumed: with 10 buffered, Consume(50) advances by 10.
        n = std::min(n, m_end - m_begin);
        m_begin += n;
        m_offset += n;
    }

    bool Rewind() override {
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            m_failure = errno;
            return false;
        }
        m_begin = m_end = 0;
        m_offset = 0;
        m_eof = false;
        m_failure = 0;
        return true;
    }

    size_t available() const override { return m_end - m_begin; }
    int failure() const override { return m_failure; }
    uint64_t offset() const override { return m_offset; }

private:
    // One read towards having `want` bytes buffered from m_begin on.
    void Fill(size_t want) {
        // Moving the unconsumed bytes to the front makes room behind them. As `want` exceeds what
        // is buffered, the read below never asks for zero bytes, whose result of 0 would pass for
        // the end of the input.
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_buffer.size() < want) m_buffer.resize(want);
        const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got < 0) {
            // An interrupted read is no failure: nothing is recorded, and the loop in Peek reads
            // again.
            if (errno != EINTR) m_failure = errno;
            return;
        }
        if (got == 0) m_eof = true;
        m_end += size_t(got);
    }

    int m_fd;
    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    uint64_t m_offset = 0;
    bool m_eof = false;
    int m_failure = 0;
};

class MemoryInput final : public BlockInput {
public:
    explicit MemoryInput(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool Peek(size_t n, std::span<const uint8_t>& out) override {
        // m_pos never passes the size, so the subtraction cannot wrap.
        if (n > kMaxView || n > m_bytes.size() - m_pos) return false;
        out = m_bytes.subspan(m_pos, n);
        return true;
    }
    void Consume(size_t n) override { m_pos += std::min(n, m_bytes.size() - m_pos); }
    bool Rewind() override {
        m_pos = 0;
        return true;
    }
    size_t available() const override { return m_bytes.size() - m_pos; }
    int failure() const override { return 0; }
    uint64_t offset() const override { return m_pos; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

}  // namespace

std::unique_ptr<BlockInput> BlockInput::FromFd(int fd) { return std::make_unique<FdInput>(fd); }

std::unique_ptr<BlockInput> BlockInput::FromMemory(std::span<const uint8_t> bytes) {
    return std::make_unique<MemoryInput>(bytes);
}

}  // namespace kestrine
