// SPDX-License-Identifier: Apache-2.0
#pragma once
// Sequential input of a capture file in large reads, viewed a record at a time.
// A view stays valid until the next Peek, Rewind or destruction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestrine {

class BlockInput {
public:
    // The largest record a caller may ask to see whole.
    static constexpr size_t kMaxView = 16u << 20;

    virtual ~BlockInput() = default;
    // Views the next n bytes (n <= kMaxView) without consuming them. False when
    // the input ends or fails first; then available() and failure() tell which.
    virtual bool Peek(size_t n, std::span<const uint8_t>& out) = 0;
    virtual void Consume(size_t n) = 0;
    virtual bool Rewind() = 0;
    // Bytes left after the last Peek came up short (0 at a clean end).
    virtual size_t available() const = 0;
    // errno of a failed read, 0 if none.
    virtual int failure() const = 0;
    // Offset in the file of the next unconsumed byte, for messages.
    virtual uint64_t offset() const = 0;

    // Takes ownership of `fd`.
    static std::unique_ptr<BlockInput> FromFd(int fd);
    // Views caller-owned bytes, which must outlive the input.
    static std::unique_ptr<BlockInput> FromMemory(std::span<const uint8_t> bytes);
};

}  // namespace kestrine
