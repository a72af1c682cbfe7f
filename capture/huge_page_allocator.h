// SPDX-License-Identifier: Apache-2.0
#pragma once
// An allocator for large arrays that are read at random (hash indexes of
// hundreds of thousands of rows): blocks of 2 MiB and more are aligned to
// 2 MiB and offered to the kernel as transparent huge pages, so that a lookup
// costs a cache miss but seldom a page-table walk as well. Smaller blocks come
// from the usual heap. Where the kernel gives no huge pages, nothing changes.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace kestrine {

template <class T>
class HugePageAllocator {
public:
    using value_type = T;
    static constexpr size_t kHugePage = size_t(2) << 20;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p) throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kHugePage)
            ::operator delete(p);
        else
            std::free(p);
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace kestrine
