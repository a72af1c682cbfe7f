// SPDX-License-Identifier: Apache-2.0
#pragma once
// The lines of the dump as the dump window lays them out, newest block at the
// top, without the text itself: a block's place is known from the line counts
// of the blocks above it, and a block is formatted only when one of its lines
// is read. Lines are counted by their line breaks, so a block's last line is
// the empty one that separates it from the next, older block.
//
// It follows a DumpText a cycle at a time (Sync), as the window does: taking
// in what was added costs the new blocks still held, never what was held
// before. Places are kept by block number (DumpText::blocksAdded() counting),
// so a place stays on the same text as blocks come in above it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

class DumpText;

// A character of the dump text: the `line`th line of block number `block`
// and the `column`th character of that line (a tab is one character). The
// line after a block's last one, column 0, is where the next older block
// starts, or the end of the text after the oldest.
struct DumpPlace {
    uint64_t block = 0;
    size_t line = 0;
    size_t column = 0;
    bool operator==(const DumpPlace&) const = default;
};

// Columns a line takes on screen up to character `column`, tabs stopping at
// every eighth column.
size_t ScreenColumn(std::string_view line, size_t column);
// The character boundary nearest to `screen` (in columns, fractions of a
// column allowed), the line's end past it.
size_t ColumnAtScreen(std::string_view line, double screen);
// The line with its tabs spread to spaces.
std::string ExpandTabs(std::string_view line);
// No line of the dump is wider than this many screen columns: 16 bytes as
// "XX " and their 16 characters.
constexpr size_t kDumpLineColumns = 16 * 3 + 16;

class DumpLines {
public:
    // Lays out `dump` as it is now (null: nothing). The caller keeps it alive.
    void Follow(const DumpText* dump);
    // Takes in the blocks added and dropped since the last Sync or Follow.
    void Sync();

    size_t LineCount() const { return size_t(Top().lines - m_base.lines); }
    // Characters of the whole text with LF line ends, as a screen reader
    // counts them, and a place's offset among them.
    size_t CharacterCount() const { return size_t(Top().chars - m_base.chars); }
    // The offset of a place LineOf() knows, 0 for any other.
    size_t OffsetOf(const DumpPlace& place) const;
    // The place at an offset; End() at CharacterCount() and beyond.
    DumpPlace PlaceOfOffset(size_t offset) const;

    // The place at the start of line `line`, counted from the top;
    // LineCount() and beyond give the end of the text.
    DumpPlace PlaceOfLine(size_t line) const;
    // Line of `place` counted from the top (LineCount() for the end of the
    // text); nothing when its block is no longer shown or not yet taken in.
    std::optional<size_t> LineOf(const DumpPlace& place) const;
    // Whether `place`'s block is older than every block shown.
    bool IsDropped(const DumpPlace& place) const { return place.block < m_firstBlock; }
    DumpPlace End() const { return PlaceOfLine(LineCount()); }

    // A line's place that holds while blocks come and go, and the line it
    // is on now (LineCount() once its block has been dropped).
    uint64_t Anchor(size_t line) const { return Top().lines - 1 - line; }
    size_t LineOfAnchor(uint64_t anchor) const;

    // `count` lines from line `first` without their line breaks; fewer at
    // the end. They stay valid until the dump next changes.
    std::vector<std::string_view> Lines(size_t first, size_t count) const;
    // The text from `from` to `to` (either order), lines ending in LF.
    std::string Text(const DumpPlace& from, const DumpPlace& to) const;

private:
    // Line breaks and characters (LF line ends) summed over the blocks taken
    // in, up to and with a block.
    struct Sums {
        uint64_t lines = 0;
        uint64_t chars = 0;
    };

    Sums Top() const { return m_ends.empty() ? m_base : m_ends.back(); }
    const Sums& EndOf(uint64_t block) const { return m_ends[size_t(block - m_firstBlock)]; }
    const Sums& StartOf(uint64_t block) const;
    size_t LinesOf(uint64_t block) const { return size_t(EndOf(block).lines - StartOf(block).lines); }
    // The block's text, empty when the dump no longer holds it.
    std::string_view BlockText(uint64_t block) const;

    const DumpText* m_dump = nullptr;
    std::deque<Sums> m_ends;    // of the blocks shown, oldest first
    Sums m_base;                // the sums before the oldest block shown
    uint64_t m_firstBlock = 0;  // number of the oldest block shown
    uint64_t m_nextBlock = 0;   // number of the next block to take in
};

}  // namespace kestrine
