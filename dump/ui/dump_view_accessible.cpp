// SPDX-License-Identifier: Apache-2.0
#include "dump/ui/dump_view_accessible.h"

#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

#include "dump/ui/dump_view.h"

namespace kestrine {

namespace {

// Answers a screen reader's questions about a DumpView by turning character offsets into places in
// the view's DumpLines and back. Offsets come in as int, reach text, selection or geometry through
// PlaceOfOffset, and go out through OffsetOf and a conversion that caps them at INT_MAX. Queries
// by boundary first find the line around the offset, answer line boundaries from its span, and
// leave the other boundaries to Qt's default rules on a copy of that line alone. Nothing is cached
// here: the selection and the lines belong to the view, so answers follow its present state.
int ToInt(size_t value) { return int(std::min<size_t>(value, INT_MAX)); }

// One line as a text of its own, so that Qt's rules find the words in it
// without reading the rest of the dump.
class LineOnly : public QAccessibleTextInterface {
public:
    explicit LineOnly(QString text) : m_text(std::move(text)) {}
    // Qt's default boundary functions work from text() and characterCount(), so those two give
    // real answers and the rest are stubs.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString m_text;
};

// Offsets found within a line, moved to where the line starts.
QString Shifted(const QString& text, int by, int* startOffset, int* endOffset) {
    // A negative offset means nothing was found and has to stay negative: moved by 100, 4 becomes
    // 104 but -1 stays -1.
    if (*startOffset >= 0) *startOffset += by;
    if (*endOffset >= 0) *endOffset += by;
    return text;
}

}  // namespace

DumpViewAccessible::DumpViewAccessible(DumpView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

DumpView* DumpViewAccessible::view() const { return static_cast<DumpView*>(widget()); }

void* DumpViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The text interface is the second base, so the cast adjusts the pointer; a plain `this`
    // passed through void* would point at the wrong base.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State DumpViewAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // The role given to the base is EditableText, so the state has to tell that the text cannot be
    // changed.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void DumpViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->HasSelection()) return;
    // After a drag upwards the anchor lies behind the cursor, so the ends are sorted: anchor 50
    // and cursor 20 give 20 to 50.
    const size_t anchor = view()->m_lines.OffsetOf(*view()->m_anchor);
    const size_t cursor = view()->m_lines.OffsetOf(view()->m_cursor);
    *startOffset = ToInt(std::min(anchor, cursor));
    *endOffset = ToInt(std::max(anchor, cursor));
}

int DumpViewAccessible::selectionCount() const { return view()->HasSelection() ? 1 : 0; }

// The view holds one selection, so adding one replaces it.
void DumpViewAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void DumpViewAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) view()->ClearSelection();
}

void DumpViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const DumpLines& lines = view()->m_lines;
    // The start becomes the anchor and the end the cursor, in the order given. Negative offsets
    // are raised to 0 before the cast, which would turn -1 into a huge size_t.
    view()->Select(lines.PlaceOfOffset(size_t(std::max(0, startOffset))),
                   lines.PlaceOfOffset(size_t(std::max(0, endOffset))));
}

int DumpViewAccessible::cursorPosition() const {
    // m_cursor counts only while there is an anchor; without one the position is 0.
    return view()->m_anchor ? ToInt(view()->m_lines.OffsetOf(view()->m_cursor)) : 0;
}

void DumpViewAccessible::setCursorPosition(int position) {
    const DumpPlace place = view()->m_lines.PlaceOfOffset(size_t(std::max(0, position)));
    // Both ends at one place make an empty range, which moves the cursor without taking in text.
    view()->Select(place, place);
}

int DumpViewAccessible::characterCount() const { return ToInt(view()->m_lines.CharacterCount()); }

QString DumpViewAccessible::text(int startOffset, int endOffset) const {
    const int count = characterCount();
    // A negative or too large end means the end of the text. The start is clamped to that end
    // afterwards, so with 100 characters text(120, -1) becomes 100 to 100 and returns nothing.
    if (endOffset < 0 || endOffset > count) endOffset = count;
    startOffset = std::clamp(startOffset, 0, endOffset);
    if (startOffset == endOffset) return {};
    const DumpLines& lines = view()->m_lines;
    const std::string text =
        lines.Text(lines.PlaceOfOffset(size_t(startOffset)), lines.PlaceOfOffset(size_t(endOffset)));
    // Latin-1 makes one QChar of each byte, so the result is as long as the text read.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::optional<DumpViewAccessible::LineSpan> DumpViewAccessible::LineSpanOf(size_t line) const {
    const DumpLines& lines = view()->m_lines;
    if (line >= lines.LineCount()) return std::nullopt;
    // A line ends where the next one starts, and the last at the character count: starts 0, 10 and
    // 25 in 40 characters give 0 to 10, 10 to 25 and 25 to 40.
    const size_t end =
        line + 1 < lines.LineCount() ? lines.OffsetOf(lines.PlaceOfLine(line + 1)) : lines.CharacterCount();
    return LineSpan{line, ToInt(lines.OffsetOf(lines.PlaceOfLine(line))), ToInt(end)};
}

// Callers first rule out negative offsets and an empty text: with no lines, LineCount() - 1 would
// wrap and there would be no span to dereference.
DumpViewAccessible::LineSpan DumpViewAccessible::LineAround(int offset) const {
    const DumpLines& lines = view()->m_lines;
    const size_t line = lines.LineOf(lines.PlaceOfOffset(size_t(offset))).value_or(lines.LineCount());
    // The end of the text belongs to the last line.
    return *LineSpanOf(std::min(line, lines.LineCount() - 1));
}

QString DumpViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const {
    *startOffset = *endOffset = -1;
    const int count = characterCount();
    // An offset equal to the count is valid: it is the position after the last character.
    if (offset < 0 || offset > count || count == 0) return {};
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = count;
        return text(0, count);
    }
    const LineSpan span = LineAround(offset);
    if (boundaryType == QAccessible::LineBoundary) {
        *startOffset = span.start;
        *endOffset = span.end;
        return text(span.start, span.end);
    }
    const LineOnly line(text(span.start, span.end));
    // Offset 17 in a line from 10 to 25 is asked as 7, and a word found at 5 to 9 comes back as 15
    // to 19. Shifted takes pointers, so it reads the offsets after the inner call has filled them.
    return Shifted(line.textAtOffset(offset - span.start, boundaryType, startOffset, endOffset), span.start,
                   startOffset, endOffset);
}

QString DumpViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const {
    *startOffset = *endOffset = -1;
    const int count = characterCount();
    if (offset < 0 || offset > count || count == 0 || boundaryType == QAccessible::NoBoundary) return {};
    const LineSpan span = LineAround(offset);
    if (boundaryType == QAccessible::LineBoundary) {
        // Nothing precedes the first line, so the offsets stay -1; this also keeps the subtraction
        // below from wrapping.
        if (span.line == 0) return {};
        const LineSpan before = *LineSpanOf(span.line - 1);
        *startOffset = before.start;
        *endOffset = before.end;
        return text(before.start, before.end);
    }
    // The search stops at the start of this line, so a word on the line above is not found.
    const LineOnly line(text(span.start, span.end));
    return Shifted(line.textBeforeOffset(offset - span.start, boundaryType, startOffset, endOffset), span.start,
                   startOffset, endOffset);
}

QString DumpViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const {
    *startOffset = *endOffset = -1;
    const int count = characterCount();
    if (offset < 0 || offset > count || count == 0 || boundaryType == QAccessible::NoBoundary) return {};
    const LineSpan span = LineAround(offset);
    if (boundaryType == QAccessible::LineBoundary) {
        const std::optional<LineSpan> after = LineSpanOf(span.line + 1);
        // Past the last line there is no span, and the offsets stay -1.
        if (!after) return {};
        *startOffset = after->start;
        *endOffset = after->end;
        return text(after->start, after->end);
    }
    const LineOnly line(text(span.start, span.end));
    return Shifted(line.textAfterOffset(offset - span.start, boundaryType, startOffset, endOffset), span.start,
                   startOffset, endOffset);
}

QRect DumpViewAccessible::characterRect(int offset) const {
    const QRect local = view()->CharacterRect(view()->m_lines.PlaceOfOffset(size_t(std::max(0, offset))));
    // Mapping a null rectangle would give it a screen position, so it is returned without one.
    if (local.isNull()) return {};
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int DumpViewAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local)) return -1;
    return ToInt(view()->m_lines.OffsetOf(view()->PlaceAt(local)));
}

// Only the line of the start is brought into view; a long substring may run on below it.
void DumpViewAccessible::scrollToSubstring(int startIndex, int) {
    const DumpLines& lines = view()->m_lines;
    if (const std::optional<size_t> line = lines.LineOf(lines.PlaceOfOffset(size_t(std::max(0, startIndex)))))
        view()->ScrollToLine(*line);
}

QString DumpViewAccessible::attributes(int, int* startOffset, int* endOffset) const {
    // One font and colour throughout.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

QAccessibleInterface* DumpViewAccessibleFactory(const QString& className, QObject* object) {
    // The name match is what makes the static_cast valid. For other classes the null result lets
    // Qt ask its other factories.
    if (object && object->isWidgetType() && className == QLatin1String(DumpView::staticMetaObject.className()))
        return new DumpViewAccessible(static_cast<DumpView*>(object));
    return nullptr;
}

}  // namespace kestrine
