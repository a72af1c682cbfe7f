// SPDX-License-Identifier: Apache-2.0
#pragma once
// Asks for the cache line at an address without waiting for it: the lookahead
// of the poll cycle fetches the rows of records still to come this way.
//
// GCC 12 at -O2 and above dropped some bare __builtin_prefetch calls once
// they were inlined: the lookahead's prefetches of index slots, of senders'
// counts and of the rows' item data compiled to nothing, and each report
// block waited for them in turn. The empty statement that takes the address
// keeps the prefetch, and costs no instruction.

#include <cstddef>
#include <cstdint>

namespace kestrine {

inline void PrefetchLine(const void* address) {
    __builtin_prefetch(address);
    asm volatile("" : : "r"(address));
}

// Every cache line of the `size` bytes at `address`: an object that does not
// start on a line's boundary reaches one line further than its size says.
inline void PrefetchObject(const void* address, size_t size) {
    constexpr uintptr_t kLine = 64;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(kLine - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(address) + size - 1;
    for (uintptr_t line = first; line <= last; line += kLine) PrefetchLine(reinterpret_cast<const void*>(line));
}

}  // namespace kestrine
