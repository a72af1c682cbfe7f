// SPDX-License-Identifier: Apache-2.0
#include "dump/ui/dump_lines.h"

#include <algorithm>
#include <tuple>

#include "dump/dump_text.h"

namespace kestrine {

namespace {

// Maps between lines, character offsets and blocks by running sums instead of stored text. Sync
// adds one entry to m_ends for each new block and moves the sums of dropped blocks into m_base, so
// sums grow upwards from the oldest block while lines are counted down from the newest. Lookups
// therefore turn a line or offset into a distance from the bottom and search m_ends for it. Text
// is fetched through BlockText where columns or characters are needed.
constexpr size_t kTabColumns = 8;

// A tab goes to the next multiple of 8, even from a multiple: column 3 gives 8, and 8 gives 16.
size_t NextColumn(char c, size_t column) { return c == '\t' ? (column / kTabColumns + 1) * kTabColumns : column + 1; }

// Where line `line` of a block's text starts.
size_t LineStart(std::string_view block, size_t line) {
    size_t pos = 0;
    for (; line > 0 && pos < block.size(); --line) {
        const size_t end = block.find("\r\n", pos);
        pos = end == std::string_view::npos ? block.size() : end + 2;
    }
    return pos;
}

}  // namespace

size_t ScreenColumn(std::string_view line, size_t column) {
    size_t screen = 0;
    for (size_t i = 0; i < std::min(column, line.size()); ++i) screen = NextColumn(line[i], screen);
    return screen;
}

size_t ColumnAtScreen(std::string_view line, double screen) {
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const size_t end = NextColumn(line[i], start);
        // The nearer edge of the character wins: a tab from column 0 to 8 gives its own index
        // below 4 and the next one from 4 on.
        if (screen < double(end)) return screen - double(start) < double(end - start) / 2 ? i : i + 1;
        start = end;
    }
    return line.size();
}

std::string ExpandTabs(std::string_view line) {
    std::string out;
    out.reserve(line.size() + kTabColumns);
    for (const char c : line) {
        if (c == '\t') {
            // `out` holds no tabs, so its length is the screen column reached so far.
            out.append(NextColumn(c, out.size()) - out.size(), ' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void DumpLines::Follow(const DumpText* dump) {
    m_dump = dump;
    m_ends.clear();
    m_base = {};
    // Numbering starts at the oldest block the dump still holds, so Sync takes in the whole of it.
    m_firstBlock = m_nextBlock = dump ? dump->blocksDropped() : 0;
    Sync();
}

void DumpLines::Sync() {
    if (!m_dump) return;
    const uint64_t added = m_dump->blocksAdded();
    const uint64_t dropped = m_dump->blocksDropped();
    while (!m_ends.empty() && m_firstBlock < dropped) {
        // The dropped block's sums become the base rather than being subtracted from the rest, so
        // anchors taken earlier stay valid.
        m_base = m_ends.front();
        m_ends.pop_front();
        ++m_firstBlock;
    }
    // Of the blocks added since, only those the dump still holds are taken in.
    const uint64_t firstNew = std::max(m_nextBlock, dropped);
    if (m_ends.empty()) m_firstBlock = firstNew;
    // Oldest first, as the sums build on each other. With 7 added, 4 dropped and m_nextBlock 2,
    // blocks 4, 5 and 6 are taken in as k 2, 1 and 0.
    for (uint64_t block = firstNew; block < added; ++block) {
        const size_t k = size_t(added - 1 - block);
        const size_t lines = m_dump->BlockLines(k);
        const Sums top = Top();
        // Each line break is a CR LF in the dump and one character here.
        m_ends.push_back({top.lines + lines, top.chars + m_dump->BlockSize(k) - lines});
    }
    m_nextBlock = added;
}

const DumpLines::Sums& DumpLines::StartOf(uint64_t block) const {
    return block == m_firstBlock ? m_base : m_ends[size_t(block - m_firstBlock - 1)];
}

std::string_view DumpLines::BlockText(uint64_t block) const {
    // The dump may have moved on since the last Sync, so the number is checked against the dump
    // itself, not against m_firstBlock.
    if (!m_dump || block < m_dump->blocksDropped() || block >= m_dump->blocksAdded()) return {};
    return m_dump->Block(size_t(m_dump->blocksAdded() - 1 - block));
}

DumpPlace DumpLines::PlaceOfLine(size_t line) const {
    if (m_ends.empty()) return {m_nextBlock, 0, 0};
    if (line >= LineCount()) return {m_firstBlock, LinesOf(m_firstBlock), 0};
    const uint64_t anchor = Anchor(line);
    const auto after = std::upper_bound(m_ends.begin(), m_ends.end(), anchor,
                                        [](uint64_t value, const Sums& sums) { return value < sums.lines; });
    const size_t index = size_t(after - m_ends.begin());
    return {m_firstBlock + index, size_t(after->lines - 1 - anchor), 0};
}

std::optional<size_t> DumpLines::LineOf(const DumpPlace& place) const {
    // The first test keeps the subtraction in the second from wrapping around.
    if (place.block < m_firstBlock || place.block - m_firstBlock >= m_ends.size()) return std::nullopt;
    return size_t(Top().lines - EndOf(place.block).lines + std::min(place.line, LinesOf(place.block)));
}

size_t DumpLines::LineOfAnchor(uint64_t anchor) const {
    // Anchors below the base belong to dropped blocks.
    if (anchor < m_base.lines) return LineCount();
    return anchor < Top().lines ? size_t(Top().lines - 1 - anchor) : 0;
}

size_t DumpLines::OffsetOf(const DumpPlace& place) const {
    // Must come first: EndOf and LinesOf index m_ends without a check.
    if (!LineOf(place)) return 0;
    const std::string_view text = BlockText(place.block);
    const size_t line = std::min(place.line, LinesOf(place.block));
    const size_t start = LineStart(text, line);
    const size_t lineEnd = std::min(text.find("\r\n", start), text.size());
    // Before the line, each line break was two characters in the dump.
    const size_t inBlock = start - line + std::min(place.column, lineEnd - start);
    return size_t(Top().chars - EndOf(place.block).chars) + inBlock;
}

DumpPlace DumpLines::PlaceOfOffset(size_t offset) const {
    if (offset >= CharacterCount()) return End();
    const uint64_t anchor = Top().chars - 1 - offset;
    const auto after = std::upper_bound(m_ends.begin(), m_ends.end(), anchor,
                                        [](uint64_t value, const Sums& sums) { return value < sums.chars; });
    const uint64_t block = m_firstBlock + uint64_t(after - m_ends.begin());
    const std::string_view text = BlockText(block);
    // Characters from the start of this block's text, each line break counted as one.
    size_t left = size_t(after->chars - 1 - anchor);
    size_t pos = 0;
    for (size_t line = 0; line < LinesOf(block); ++line) {
        const size_t end = std::min(text.find("\r\n", pos), text.size());
        // Being equal means the offset is on the line break itself. After a full line of 64
        // characters, offset 64 is column 64 of that line and 65 is column 0 of the next.
        if (left <= end - pos) return {block, line, left};
        left -= end - pos + 1;
        pos = std::min(end + 2, text.size());
    }
    return {block, LinesOf(block), 0};
}

std::vector<std::string_view> DumpLines::Lines(size_t first, size_t count) const {
    std::vector<std::string_view> lines;
    if (first >= LineCount()) return lines;
    count = std::min(count, LineCount() - first);
    lines.reserve(count);
    const DumpPlace start = PlaceOfLine(first);
    size_t line = start.line;
    // Reading downwards goes to older blocks, so the number falls. `count` was cut to the lines
    // that exist, which stops the loop before it passes m_firstBlock.
    for (uint64_t block = start.block; lines.size() < count; --block, line = 0) {
        const std::string_view text = BlockText(block);
        const size_t blockLines = LinesOf(block);
        for (size_t pos = LineStart(text, line); line < blockLines && lines.size() < count; ++line) {
            const size_t end = std::min(text.find("\r\n", pos), text.size());
            lines.push_back(text.substr(pos, end - pos));
            pos = std::min(end + 2, text.size());
        }
    }
    return lines;
}
std::string DumpLines::Text(const DumpPlace& from, const DumpPlace& to) const {
    std::optional<size_t> fromLine = LineOf(from);
    std::optional<size_t> toLine = LineOf(to);
    if (!fromLine || !toLine) return {};
    size_t fromColumn = from.column;
    size_t toColumn = to.column;
    // Compared as lines from the top, because a higher block number lies further up and block
    // numbers would order the ends the wrong way round.
    if (std::tie(*toLine, toColumn) < std::tie(*fromLine, fromColumn)) {
        std::swap(fromLine, toLine);
        std::swap(fromColumn, toColumn);
    }
    const std::vector<std::string_view> lines = Lines(*fromLine, *toLine - *fromLine + 1);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t begin = i == 0 ? std::min(fromColumn, line.size()) : 0;
        if (*fromLine + i == *toLine) {
            // Both ends are cut to the line's length, and the end is never put before the start,
            // so the length cannot wrap around.
            text.append(line.substr(begin, std::max(begin, std::min(toColumn, line.size())) - begin));
            break;
        }
        text.append(line.substr(begin));
        text.push_back('\n');
    }
    return text;
}

}  // namespace kestrine
