// SPDX-License-Identifier: Apache-2.0
#include "tests/driver/heap_bytes.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// What each block really takes, rounding included, rather than what was asked.
std::atomic<size_t> g_live{0};

void* Allocate(size_t n) {
    // operator new must return a non-null pointer even for size 0, where malloc may return null;
    // hence one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}

void Free(void* p) {
    if (!p) return;
    // The block's size has to be read before free gives it back.
    g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
// The size passed in is the one requested, not the usable size that was added, so Free looks it up
// again.
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace kestrine::test {

size_t LiveHeapBytes() { return g_live.load(); }

}  // namespace kestrine::test
