// SPDX-License-Identifier: Apache-2.0
#pragma once
// A queue of the newest entries, oldest first, in one array that grows by
// half up to a fixed bound and then overwrites its oldest entry. It
// starts small, since most of what is kept this way (the SRs a source sent,
// those of its clock) stays far below its bound, and once grown it never
// allocates again.

#include <cstddef>
#include <utility>
#include <vector>


namespace kestrine {

template <class T>
class Ring {
public:
    explicit Ring(size_t bound, size_t initial = 16) : m_bound(bound), m_initial(initial < bound ? initial : bound) {}

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t bound() const { return m_bound; }
    // Entry i, 0 the oldest; i below size().
    const T& operator[](size_t i) const { return m_slots[Slot(i)]; }
    T& operator[](size_t i) { return m_slots[Slot(i)]; }
    const T& back() const { return (*this)[m_size - 1]; }
    const T& front() const { return (*this)[0]; }

    void push_back(const T& value) { Place() = value; }
    void push_back(T&& value) { Place() = std::move(value); }
    void pop_front() {
        m_first = Next(m_first);
        --m_size;
    }
    void pop_back() { --m_size; }
    void clear() {
        std::vector<T>().swap(m_slots);
        m_first = m_size = 0;
    }

private:
    size_t Slot(size_t i) const {
        const size_t s = m_first + i;
        return s < m_slots.size() ? s : s - m_slots.size();
    }
    size_t Next(size_t s) const { return s + 1 < m_slots.size() ? s + 1 : 0; }
    // The slot a new newest entry goes into: past the newest, or once the
    // ring is full at its bound, the oldest's.
    T& Place() {
        if (m_size == m_slots.size()) {
            if (m_slots.size() < m_bound) {
                Grow();
            } else {
                T& oldest = m_slots[m_first];
                m_first = Next(m_first);
                return oldest;
            }
        }
        return m_slots[Slot(m_size++)];
    }
    void Grow() {
        // By half, not doubling: a ring that stops growing wastes at most a
        // third of its array, and hundreds of thousands of them are kept.
        size_t capacity = m_slots.empty() ? m_initial : m_slots.size() + (m_slots.size() + 1) / 2;
        if (capacity > m_bound) capacity = m_bound;
        std::vector<T> grown(capacity);
        for (size_t i = 0; i < m_size; ++i) grown[i] = std::move((*this)[i]);
        m_slots.swap(grown);
        m_first = 0;
    }

    size_t m_bound;
    size_t m_initial;
    std::vector<T> m_slots;
    size_t m_first = 0;
    size_t m_size = 0;
};

}  // namespace kestrine
