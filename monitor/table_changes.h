// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a follower of a typed table (the window's list controls) needs to
// stay in step with it without reading it whole: the keys of the entries
// that appeared, were written or went, in the order it happened, and the
// moments the table aged or was emptied. Kept only while someone follows.
//
// An entry is noted once per round however often it is written; a round
// ends when the notes are taken and when the table ages, so a follower that
// applies the notes in order sees each entry as it stands after its last
// write, and each aging between writes.

#include <cstdint>
#include <vector>

namespace kestrine {

enum class Change : uint8_t {
    Added,    // the entry's row appears, after every row there is
    Written,  // the entry's row is written again
    Removed,  // the entry's row goes
    Aged,     // every row that stays is `key` poll cycles older
    Cleared,  // every row goes
};

struct ChangeNote {
    Change change;
    uint64_t key;  // the entry's; for Aged the cycles; 0 for Cleared
};

class ChangeLog {
public:
    void Follow(bool follow) {
        m_following = follow;
        m_notes.clear();
        ++m_round;
    }

    // `notedRound` is the entry's own, 0 for an entry never noted.
    void Note(Change change, uint64_t key, uint32_t& notedRound) {
        if (!m_following) return;
        if (change == Change::Written && notedRound == m_round) return;
        notedRound = m_round;
        m_notes.push_back({change, key});
    }
    // Agings in a row, with nothing noted between, are one note.
    void NoteTable(Change change) {
        if (!m_following) return;
        if (change == Change::Aged && !m_notes.empty() && m_notes.back().change == Change::Aged)
            ++m_notes.back().key;
        else
            m_notes.push_back({change, change == Change::Aged ? 1u : 0u});
        ++m_round;
    }
    // Every note since the last take, oldest first.
    void Take(std::vector<ChangeNote>& out) {
        out.clear();
        out.swap(m_notes);
        ++m_round;
    }

private:
    std::vector<ChangeNote> m_notes;
    uint32_t m_round = 1;
    bool m_following = false;
};

}  // namespace kestrine
