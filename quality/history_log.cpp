// SPDX-License-Identifier: Apache-2.0
#include "quality/history_log.h"

#include <algorithm>

namespace kestrine {

HistoryLog::HistoryLog(uint64_t spanUs, size_t maxPoints)
    : m_spanUs(spanUs), m_maxBlocks(std::max<size_t>(2, (maxPoints + kBlockPoints - 1) / kBlockPoints)) {}

uint64_t HistoryLog::Append(const HistoryPoint& point, uint64_t previous) {
    if (m_next % kBlockPoints == 0) AddBlock();
    m_blocks.back().points.emplace_back();
    const uint64_t number = m_next++;
    Stored& slot = Slot(number);
    slot.point = point;
    // The stream's point before may have gone with its block: its history
    // then starts here.
    slot.back = Holds(previous) ? number - previous : 0;
    m_blocks.back().lastUs = point.timeUs;
    DropOldBlocks(point.timeUs);
    return number;
}

void HistoryLog::Collect(uint64_t newest, uint64_t sinceUs, size_t bound, std::vector<HistoryPoint>& out) const {
    out.clear();
    uint64_t number = newest;
    while (out.size() < bound && Holds(number)) {
        const Stored& slot = Slot(number);
        if (slot.point.timeUs < sinceUs) break;
        out.push_back(slot.point);
        if (slot.back == 0) break;
        number -= slot.back;
    }
    std::reverse(out.begin(), out.end());
}

void HistoryLog::Clear() {
    m_blocks.clear();
    m_spare = std::vector<Stored>();
    // Numbers go on from where they were: a number handed out before stays
    // unheld rather than naming a new point.
    m_firstBlock = (m_next + kBlockPoints - 1) / kBlockPoints;
    m_next = m_firstBlock * kBlockPoints;
}

void HistoryLog::DropOldBlocks(uint64_t nowUs) {
    // The block being written stays, however old.
    while (m_blocks.size() > 1 && m_blocks.front().lastUs + m_spanUs < nowUs) DropFrontBlock();
}

void HistoryLog::DropFrontBlock() {
    m_spare = std::move(m_blocks.front().points);
    m_blocks.pop_front();
    ++m_firstBlock;
}

void HistoryLog::AddBlock() {
    if (m_blocks.size() >= m_maxBlocks) DropFrontBlock();
    Block block;
    block.points = std::move(m_spare);
    m_spare = std::vector<Stored>();
    block.points.clear();
    block.points.reserve(kBlockPoints);
    m_blocks.push_back(std::move(block));
}

}  // namespace kestrine
