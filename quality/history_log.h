// SPDX-License-Identifier: Apache-2.0
#pragma once
// The history points of every stream in one log, in the order they came. A
// stream keeps only the number of its newest point, and each point how far
// back its stream's point before it lies, so that a stream's history is read
// by following those links from its newest point.
//
// Why one log: a report block writes its point at the log's end, which is in
// the caches already, where a ring per stream would have each report wait
// for the stream's own array, twice (its oldest point to let go, its newest
// to write) once tens of thousands of streams outgrow the caches. Points go
// in whole blocks, oldest first, once the point appended last into a block
// is older than the span kept, so the memory follows the points of the last
// span.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace kestrine {

// One report in a stream's history, small enough to keep many (24 bytes):
// what the chart draws, NaN where the figure was unknown.
struct HistoryPoint {
    uint64_t timeUs = 0;
    float intervalLossPercent = 0;
    float jitterMs = 0;
    float rttMs = 0;
    uint8_t fractionLost = 0;  // the block's 0 to 255

    double fractionPercent() const { return fractionLost * 100.0 / 256.0; }
};

class HistoryLog {
public:
    // A point's number in the log; numbers only grow, and kNone names no point.
    static constexpr uint64_t kNone = UINT64_MAX;
    static constexpr size_t kBlockPoints = 4096;

    // `spanUs`: a block goes once the point appended last into it is more
    // than this older than the point being appended; judged by the last
    // point and not the newest, so that one capture time far ahead cannot
    // keep its block, and every block behind it, for ever. `maxPoints`: the
    // most points held, so that a flood of reports cannot take all memory;
    // the oldest blocks go first.
    HistoryLog(uint64_t spanUs, size_t maxPoints);

    // Appends `point` after `previous`, its stream's point before it
    // (kNone for a stream's first), and returns its number.
    uint64_t Append(const HistoryPoint& point, uint64_t previous);
    bool Holds(uint64_t number) const { return number != kNone && number >= FirstNumber() && number < m_next; }

    // The points of the stream whose newest is `newest`, oldest first, at
    // most `bound` of them and none older than `sinceUs`.
    void Collect(uint64_t newest, uint64_t sinceUs, size_t bound, std::vector<HistoryPoint>& out) const;

    size_t size() const { return size_t(m_next - FirstNumber()); }
    size_t blockCount() const { return m_blocks.size(); }
    // Forgets every point and gives the memory back.
    void Clear();

private:
    struct Stored {
        HistoryPoint point;
        // How many points back the stream's point before this one lies; 0 for none.
        uint64_t back = 0;
    };
    struct Block {
        // Room for kBlockPoints, filled as points come: a log that holds a
        // few points touches no more memory than they take.
        std::vector<Stored> points;
        uint64_t lastUs = 0;  // the time of the point appended last into it
    };

    uint64_t FirstNumber() const { return m_firstBlock * kBlockPoints; }
    const Stored& Slot(uint64_t number) const {
        return m_blocks[size_t(number / kBlockPoints - m_firstBlock)].points[number % kBlockPoints];
    }
    Stored& Slot(uint64_t number) { return const_cast<Stored&>(std::as_const(*this).Slot(number)); }
    void DropOldBlocks(uint64_t nowUs);
    void DropFrontBlock();
    void AddBlock();

    uint64_t m_spanUs;
    size_t m_maxBlocks;
    std::deque<Block> m_blocks;
    std::vector<Stored> m_spare;        // the last block let go, for the next one
    uint64_t m_firstBlock = 0;          // the number of m_blocks.front()
    uint64_t m_next = 0;                // the number the next point gets
};

}  // namespace kestrine
