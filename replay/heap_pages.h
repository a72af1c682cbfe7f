// SPDX-License-Identifier: Apache-2.0
#pragma once
// The replay tool's heap, offered to the kernel as transparent huge pages.
// A replay of a large capture builds tables of hundreds of thousands of rows
// and visits them at random for every report; on 4 KiB pages most of those
// visits also walk the page tables, which costs the replay about a tenth of
// its time. The heap is made to grow 64 MiB at a time, and each growth is
// marked for huge pages before it is used (the C library does the same when
// asked through its tunables, which only the environment can set).
//
// Only for a batch run, whose memory goes at exit: a long-running window or
// exporter keeps the usual pages, which give back freed memory more finely.
// A hint: a kernel that gives no huge pages, or an allocator that does not
// grow the heap with brk (a sanitizer's), leaves everything as it was.

#include <cstdint>

namespace kestrine::replay {

class HeapHugePages {
public:
    // Sets the heap's growth step. What the heap already holds has its pages
    // and stays as it is; what it grows by from here on is marked by Follow.
    HeapHugePages();
    // Marks what the heap grew by since the last call. Cheap enough to call
    // for every record.
    void Follow();

private:
    uintptr_t m_marked = 0;  // the heap's end when last marked
};

}  // namespace kestrine::replay
