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

namespace kestrine {

inline void PrefetchLine(const void* address) {
    __builtin_prefetch(address);
    asm volatile("" : : "r"(address));
}

}  // namespace kestrine
