// SPDX-License-Identifier: Apache-2.0
#pragma once
// Objects of one type handed out from blocks of many and taken back onto a
// free list: a new stream costs no allocation of its own once the pool has
// grown, and the objects never move, so pointers to them hold until they go
// back.

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrine {

template <class T, size_t kBlock = 256>
class Pool {
public:
    // A default-made T.
    T* Take() {
        if (m_free.empty()) Grow();
        T* item = m_free.back();
        m_free.pop_back();
        return item;
    }
    // Gives `item` back, made anew so that what it held goes now.
    void Give(T* item) {
        *item = T();
        m_free.push_back(item);
    }
    // Gives every object back, and the memory of all of them.
    void Clear() {
        m_blocks.clear();
        std::vector<T*>().swap(m_free);
    }

private:
    void Grow() {
        m_blocks.push_back(std::make_unique<T[]>(kBlock));
        T* block = m_blocks.back().get();
        // Handed out from the start of the block, so the first few share cache lines.
        for (size_t i = kBlock; i-- > 0;) m_free.push_back(block + i);
    }

    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::vector<T*> m_free;
};

}  // namespace kestrine
