// SPDX-License-Identifier: Apache-2.0
#pragma once
// The dump view as a screen reader sees it: read-only text of many lines,
// named by the window, whose text, selection and geometry are read by
// character offset. Reading a character, a word or a line costs the block it
// is in, never the whole text (Qt's own boundary rules would read it all).

#include <QAccessibleWidget>

#include <cstddef>
#include <optional>

namespace kestrine {

class DumpView;

class DumpViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DumpViewAccessible(DumpView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    using QAccessibleWidget::text;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    DumpView* view() const;
    // The line `offset` is on (counted from the top) and its offsets, its
    // line break included.
    struct LineSpan {
        size_t line;
        int start;
        int end;
    };
    LineSpan LineAround(int offset) const;
    std::optional<LineSpan> LineSpanOf(size_t line) const;
};

// For QAccessible::installFactory.
QAccessibleInterface* DumpViewAccessibleFactory(const QString& className, QObject* object);

}  // namespace kestrine
