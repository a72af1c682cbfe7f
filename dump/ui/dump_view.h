// SPDX-License-Identifier: Apache-2.0
#pragma once
// The dump text in the dump window: a read-only view, newest block at the
// top, that draws only the lines in sight and reads only their blocks, so
// that neither a busy cycle nor 10,000 retained blocks make it slow. Text is
// selected with the mouse (drag, Shift+click, double-click for a word) or all
// at once (Ctrl+A), and copied (Ctrl+C, the context menu) as it reads, with
// LF line ends. A selection is held by block, so it stays on its text as new
// blocks come in; an end whose block is dropped moves to the end of the text.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include "dump/dump_text.h"
#include "dump/ui/dump_lines.h"

class QAction;

namespace kestrine {

// A block's tooltip: when it was captured, which way it went and, given the
// far end of its flow (empty when unknown), to or from where.
QString DumpBlockTip(const DumpBlockInfo& info, const QString& peer);

class DumpView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Space between the text and the view's frame, in pixels.
    static constexpr int kMargin = 4;

    explicit DumpView(QWidget* parent = nullptr);

    // Shows `dump` as it is now (null shows nothing); the caller keeps it alive.
    void Follow(const DumpText* dump);
    // The far end of a flow, for the blocks' tooltips; none shows no peer.
    void SetPeerOf(std::function<QString(uint32_t flow)> peerOf) { m_peerOf = std::move(peerOf); }
    // The tooltip of the block under `pos` in the viewport; empty off the text.
    QString TipAt(QPoint pos) const;
    // Takes in the blocks added and dropped since. At the top, the newest
    // come into view; further down, the lines in view stay in view.
    void Refresh();

    size_t LineCount() const { return m_lines.LineCount(); }
    // The lines in view, top first, as the dump has them (tabs unspread).
    QStringList VisibleLines() const;
    // The whole text, newest first, LF line ends. Costs the text's length.
    QString Text() const;
    QString SelectedText() const;
    bool HasSelection() const;

    void SelectAll();
    void ClearSelection();
    void Copy() const;
    // Width of the view that shows the widest dump line without scrolling
    // across, scroll bar and frame included.
    int WidthForFullLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class DumpViewAccessible;

    // Lines counted from the top; columns as characters of the line.
    using Point = std::pair<size_t, size_t>;

    void UpdateMetrics();
    void UpdateScrollBars();
    int LinesPerPage() const;
    size_t TopLine() const;
    DumpPlace PlaceAt(QPoint pos) const;
    // The selection's ends in reading order, when there is one.
    std::optional<std::pair<Point, Point>> Selection() const;
    void KeepSelection();
    void Select(const DumpPlace& anchor, const DumpPlace& cursor);
    void NotifySelection();
    void DragTo(QPoint pos);
    // Where a character is drawn in the viewport; null when out of view.
    QRect CharacterRect(const DumpPlace& place) const;
    // Scrolls just far enough to bring `line` into view.
    void ScrollToLine(size_t line);
    void PaintLine(class QPainter& painter, std::string_view line, size_t lineNumber, int y,
                   const std::optional<std::pair<Point, Point>>& selection) const;

    DumpLines m_lines;
    const DumpText* m_dump = nullptr;
    std::function<QString(uint32_t flow)> m_peerOf;
    // The selection runs from where the mouse went down to where it is.
    std::optional<DumpPlace> m_anchor;
    DumpPlace m_cursor;
    bool m_dragging = false;
    QPoint m_dragPos;
    QBasicTimer m_dragScroll;  // scrolls while a drag is above or below the text

    int m_lineHeight = 1;
    int m_ascent = 0;
    qreal m_advance = 1;

    QAction* m_copy = nullptr;
    QAction* m_selectAll = nullptr;
};

}  // namespace kestrine
