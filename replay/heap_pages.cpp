// SPDX-License-Identifier: Apache-2.0
#include "replay/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrine::replay {
namespace {

constexpr int kGrowthStep = 64 << 20;

uintptr_t HeapEnd() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

uintptr_t PageDown(uintptr_t address) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    return address / page * page;
}

}  // namespace

HeapHugePages::HeapHugePages() {
    // Only a growth of at least a huge page can be given huge pages, and
    // trimming the top back each time would undo it.
    mallopt(M_TOP_PAD, kGrowthStep);
    mallopt(M_TRIM_THRESHOLD, 2 * kGrowthStep);
    m_marked = PageDown(HeapEnd());
}

void HeapHugePages::Follow() {
    const uintptr_t end = HeapEnd();
    if (end == m_marked) return;
    // Memory the heap gave back and takes again is marked again.
    if (end > m_marked) madvise(reinterpret_cast<void*>(m_marked), end - m_marked, MADV_HUGEPAGE);
    m_marked = PageDown(end);
}

}  // namespace kestrine::replay
