// SPDX-License-Identifier: Apache-2.0
#pragma once
// Asks for the cache line at an address without waiting for it: the lookahead
// of the poll cycle fetches the rows of records still to come this way.
//
// GCC (12, -O2 and above) drops a bare __builtin_prefetch whose address
// nothing after it reads: inlined, the lookahead's prefetches of index slots
// and of the rows' item data were compiled to nothing, and each report block
// waited for them in turn. The empty statement that takes the address keeps
// the prefetch and costs no instruction.

namespace kestrine {

inline void PrefetchLine(const void* address) {
    __builtin_prefetch(address);
    asm volatile("" : : "r"(address));
}

}  // namespace kestrine
