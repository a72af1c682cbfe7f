// SPDX-License-Identifier: Apache-2.0
#include "dump/ui/dump_view.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <cmath>

#include "dump/dump_text.h"
#include "dump/ui/dump_font.h"
#include "dump/ui/dump_view_accessible.h"
#include "ui_shared/dialog_units.h"

namespace kestrine {

namespace {

// Draws the part of the dump in sight and turns mouse, keys and scroll bars into places in its
// text. The vertical bar's value is the number of the top line, and painting, hit testing and
// tooltips start from it. DumpLines knows what text is on a line; the view adds pixels, using the
// line height and advance that UpdateMetrics() measures. When blocks change, the lines are synced
// first, then the selection, then the scroll range, then the scroll position.
constexpr int kDragScrollMs = 50;

// One byte becomes one QChar, so offsets and columns counted in the dump's bytes hold in the
// QString too; decoding as UTF-8 could merge bytes and shift them.
QString FromLatin1(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }
QString FromLatin1(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

int ClampToInt(size_t value) { return int(std::min<size_t>(value, INT_MAX)); }

bool IsWordCharacter(char c) { return c != ' ' && c != '\t'; }

}  // namespace

DumpView::DumpView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A static local is set up once, so further views do not install the factory again; the comma
    // gives the void call a value to store.
    static const bool accessible = (QAccessible::installFactory(DumpViewAccessibleFactory), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setFont(DumpFont(kDialogFontPoints));
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_copy = new QAction(QStringLiteral("&Copy"), this);
    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetShortcut);  // shown in the menu; the view takes the keys itself
    connect(m_copy, &QAction::triggered, this, &DumpView::Copy);
    m_selectAll = new QAction(QStringLiteral("Select &All"), this);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    m_selectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(m_selectAll, &QAction::triggered, this, &DumpView::SelectAll);

    UpdateMetrics();
}

void DumpView::Follow(const DumpText* dump) {
    m_dump = dump;
    // Places name blocks by number, and the old dump's numbers would point at unrelated text in
    // the new one.
    m_anchor.reset();
    m_lines.Follow(dump);
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void DumpView::Refresh() {
    const size_t top = TopLine();
    const bool reading = top > 0 && top < LineCount();
    const uint64_t anchor = reading ? m_lines.Anchor(top) : 0;
    m_lines.Sync();
    KeepSelection();
    // The range must be set before the value, as a scroll bar cuts a value to its range. A dropped
    // anchor gives LineCount(), which the same cut turns into the last page.
    UpdateScrollBars();
    // Someone reading further down keeps the same lines in view; at the top
    // the newest packets come into view as they arrive.
    if (reading) verticalScrollBar()->setValue(ClampToInt(m_lines.LineOfAnchor(anchor)));
    viewport()->update();
}

QStringList DumpView::VisibleLines() const {
    QStringList lines;
    for (const std::string_view line : m_lines.Lines(TopLine(), size_t(LinesPerPage()))) lines << FromLatin1(line);
    return lines;
}

QString DumpView::Text() const { return FromLatin1(m_lines.Text(m_lines.PlaceOfLine(0), m_lines.End())); }

QString DumpView::SelectedText() const {
    return HasSelection() ? FromLatin1(m_lines.Text(*m_anchor, m_cursor)) : QString();
}

bool DumpView::HasSelection() const { return Selection().has_value(); }

void DumpView::SelectAll() { Select(m_lines.PlaceOfLine(0), m_lines.End()); }

void DumpView::ClearSelection() {
    m_anchor.reset();
    NotifySelection();
    viewport()->update();
}

void DumpView::Select(const DumpPlace& anchor, const DumpPlace& cursor) {
    m_anchor = anchor;
    m_cursor = cursor;
    NotifySelection();
    viewport()->update();
}

void DumpView::NotifySelection() {
    if (!QAccessible::isActive()) return;
    const auto offset = [this](const DumpPlace& place) { return ClampToInt(m_lines.OffsetOf(place)); };
    const int anchor = m_anchor ? offset(*m_anchor) : 0;
    const int cursor = m_anchor ? offset(m_cursor) : 0;
    // The event takes its ends in order and the cursor apart: a drag back from offset 50 to 20
    // reports 20 to 50 with the cursor at 20.
    QAccessibleTextSelectionEvent event(this, std::min(anchor, cursor), std::max(anchor, cursor));
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
}

QRect DumpView::CharacterRect(const DumpPlace& place) const {
    const std::optional<size_t> line = m_lines.LineOf(place);
    if (!line || *line >= LineCount() || *line < TopLine() || *line > TopLine() + size_t(LinesPerPage())) return {};
    const std::string_view text = m_lines.Lines(*line, 1).front();
    const size_t from = ScreenColumn(text, place.column);
    // A tab reaches to its next stop, so one at column 3 runs up to column 8; the line break,
    // which has no character here, counts as one column.
    const size_t to = place.column < text.size() ? ScreenColumn(text, place.column + 1) : from + 1;
    const int scrolled = kMargin - horizontalScrollBar()->value();
    const int left = scrolled + int(std::lround(double(from) * m_advance));
    const int right = scrolled + int(std::lround(double(to) * m_advance));
    return QRect(left, int(*line - TopLine()) * m_lineHeight, right - left, m_lineHeight);
}

void DumpView::ScrollToLine(size_t line) {
    if (line < TopLine() || line >= TopLine() + size_t(LinesPerPage())) verticalScrollBar()->setValue(ClampToInt(line));
}

void DumpView::Copy() const {
    if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

int DumpView::WidthForFullLines() const {
    const int text = int(std::ceil(double(kDumpLineColumns) * m_advance));
    return text + 2 * kMargin + 1 /* room for the selected line break */ + 2 * frameWidth() +
           verticalScrollBar()->sizeHint().width();
}

void DumpView::UpdateMetrics() {
    const QFontMetrics metrics(font());
    m_lineHeight = std::max(1, metrics.lineSpacing());
    m_ascent = metrics.ascent();
    // The fraction is kept because rounding adds up: 0.4 pixels a column is over 25 pixels across
    // 64 columns. One digit stands for all characters since DumpFont() looks for a font with one
    // advance. The floor of 1 keeps PlaceAt() from dividing by zero.
    m_advance = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0')));
    UpdateScrollBars();
}

int DumpView::LinesPerPage() const { return std::max(1, viewport()->height() / m_lineHeight); }

size_t DumpView::TopLine() const { return size_t(verticalScrollBar()->value()); }

void DumpView::UpdateScrollBars() {
    QScrollBar* down = verticalScrollBar();
    const int page = LinesPerPage();
    // Taking away no more than LineCount() keeps the unsigned difference from wrapping: 100 lines
    // at 20 a page scroll to 80, 5 lines to 0.
    down->setRange(0, ClampToInt(LineCount() - std::min(LineCount(), size_t(page))));
    down->setPageStep(page);
    down->setSingleStep(1);

    QScrollBar* across = horizontalScrollBar();
    // Sized for the widest line possible, not the lines present, so no block has to be read: at an
    // advance of 8 this is 512 + 8 + 1 = 521 pixels.
    const int width = int(std::ceil(double(kDumpLineColumns) * m_advance)) + 2 * kMargin + 1;
    across->setRange(0, std::max(0, width - viewport()->width()));
    across->setPageStep(viewport()->width());
    across->setSingleStep(int(std::ceil(m_advance)));
}

DumpPlace DumpView::PlaceAt(QPoint pos) const {
    // A negative y could wrap when turned into a line number, so above the view the start of the
    // top line is given.
    if (pos.y() < 0) return m_lines.PlaceOfLine(TopLine());
    const size_t line = TopLine() + size_t(pos.y() / m_lineHeight);
    if (line >= LineCount()) return m_lines.End();
    DumpPlace place = m_lines.PlaceOfLine(line);
    const double screen = (pos.x() + horizontalScrollBar()->value() - kMargin) / m_advance;
    place.column = ColumnAtScreen(m_lines.Lines(line, 1).front(), screen);
    return place;
}

std::optional<std::pair<DumpView::Point, DumpView::Point>> DumpView::Selection() const {
    if (!m_anchor) return std::nullopt;
    const std::optional<size_t> anchorLine = m_lines.LineOf(*m_anchor);
    const std::optional<size_t> cursorLine = m_lines.LineOf(m_cursor);
    if (!anchorLine || !cursorLine) return std::nullopt;
    const Point anchor{*anchorLine, m_anchor->column};
    const Point cursor{*cursorLine, m_cursor.column};
    if (anchor == cursor) return std::nullopt;
    // Points compare by line, then column. std::minmax returns references to the two locals, and
    // the return type copies them before they go.
    return std::minmax(anchor, cursor);
}

// Runs after m_lines.Sync(), which settles what counts as dropped. The text is newest first, so
// blocks leave at the bottom and an end that loses its block belongs at the new end.
void DumpView::KeepSelection() {
    if (!m_anchor) return;
    const bool anchorGone = m_lines.IsDropped(*m_anchor);
    const bool cursorGone = m_lines.IsDropped(m_cursor);
    if (anchorGone && cursorGone) {
        m_anchor.reset();
        return;
    }
    // The older end had its block dropped: what is left of it runs to the end.
    if (anchorGone) m_anchor = m_lines.End();
    if (cursorGone) m_cursor = m_lines.End();
    if (anchorGone || cursorGone) NotifySelection();
}

void DumpView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const auto selection = Selection();
    const size_t top = TopLine();
    const std::vector<std::string_view> lines = m_lines.Lines(top, size_t(viewport()->height() / m_lineHeight + 1));
    for (size_t i = 0; i < lines.size(); ++i) PaintLine(painter, lines[i], top + i, int(i) * m_lineHeight, selection);
}

void DumpView::PaintLine(QPainter& painter, std::string_view line, size_t lineNumber, int y,
                         const std::optional<std::pair<Point, Point>>& selection) const {
    const qreal left = kMargin - horizontalScrollBar()->value();
    const QPointF baseline(left, y + m_ascent);
    // The whole line is drawn in both passes and the second is clipped to the band, so selected
    // characters sit exactly where the plain ones were.
    const QString shown = FromLatin1(ExpandTabs(line));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(baseline, shown);
    if (!selection || lineNumber < selection->first.first || lineNumber > selection->second.first) return;

    const size_t from = lineNumber == selection->first.first ? ScreenColumn(line, selection->first.second) : 0;
    // A selected line break shows as one more column.
    const size_t to = lineNumber == selection->second.first ? ScreenColumn(line, selection->second.second)
                                                            : ScreenColumn(line, line.size()) + 1;
    if (to <= from) return;
    const QRectF band(left + double(from) * m_advance, y, double(to - from) * m_advance, m_lineHeight);
    painter.fillRect(band, palette().color(QPalette::Highlight));
    // The painter goes on to the next line, which must not inherit this clip or pen.
    painter.save();
    painter.setClipRect(band);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(baseline, shown);
    painter.restore();
}

void DumpView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void DumpView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateMetrics();
}

// The distances go unused: the vertical one counts lines, not pixels, so the view is repainted
// rather than shifted.
void DumpView::scrollContentsBy(int, int) { viewport()->update(); }

void DumpView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    QScrollBar* down = verticalScrollBar();
    QScrollBar* across = horizontalScrollBar();
    switch (event->key()) {
        case Qt::Key_Up:
            down->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Down:
            down->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_PageUp:
            down->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case Qt::Key_PageDown:
            down->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case Qt::Key_Home:
            down->triggerAction(QAbstractSlider::SliderToMinimum);
            break;
        case Qt::Key_End:
            down->triggerAction(QAbstractSlider::SliderToMaximum);
            break;
        case Qt::Key_Left:
            across->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Right:
            across->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        default:
            event->ignore();  // Escape and Enter belong to the window
            return;
    }
    event->accept();
}

void DumpView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const DumpPlace place = PlaceAt(event->position().toPoint());
    // After a plain click anchor and cursor are equal, which Selection() takes as nothing
    // selected, yet the anchor stays for a later Shift+click to extend from.
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && m_anchor;
    Select(extend ? *m_anchor : place, place);
    m_dragging = true;
}

void DumpView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) return;
    m_dragPos = event->position().toPoint();
    const bool outside = m_dragPos.y() < 0 || m_dragPos.y() >= viewport()->height();
    // Not started again while it runs, since a restart on each move would put off the next tick;
    // at 50 ms the text scrolls about 20 lines a second.
    if (outside && !m_dragScroll.isActive()) m_dragScroll.start(kDragScrollMs, this);
    if (!outside) m_dragScroll.stop();
    DragTo(m_dragPos);
}

void DumpView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_dragging = false;
    m_dragScroll.stop();
    // The X11 way: what is selected with the mouse is there to paste with the middle button.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && HasSelection()) clipboard->setText(SelectedText(), QClipboard::Selection);
}

void DumpView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const DumpPlace place = PlaceAt(event->position().toPoint());
    const std::optional<size_t> line = m_lines.LineOf(place);
    if (!line || *line >= LineCount()) return;
    const std::string_view text = m_lines.Lines(*line, 1).front();
    // The word under the pointer, or the one that ends where it points.
    size_t at = std::min(place.column, text.size());
    // With "3f 41" and boundary 2, text[2] is a space, so the search steps back to the f and
    // selects 0 to 2. The size test comes first because there is no text[at] at the line's end.
    if (at == text.size() || !IsWordCharacter(text[at])) {
        if (at == 0 || !IsWordCharacter(text[at - 1])) return;
        --at;
    }
    size_t begin = at;
    size_t end = at + 1;
    while (begin > 0 && IsWordCharacter(text[begin - 1])) --begin;
    while (end < text.size() && IsWordCharacter(text[end])) ++end;
    Select(DumpPlace{place.block, place.line, begin}, DumpPlace{place.block, place.line, end});
    m_dragging = false;
}

void DumpView::DragTo(QPoint pos) {
    if (m_anchor) Select(*m_anchor, PlaceAt(pos));
}

void DumpView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    verticalScrollBar()->triggerAction(m_dragPos.y() < 0 ? QAbstractSlider::SliderSingleStepSub
                                                         : QAbstractSlider::SliderSingleStepAdd);
    // The text has moved under a still pointer, so the same position now names a line further on
    // and the selection grows with the scrolling.
    DragTo(m_dragPos);
}

void DumpView::contextMenuEvent(QContextMenuEvent* event) {
    // Set as the menu opens, since nothing updates it when the selection changes; Ctrl+C does not
    // depend on it, as keyPressEvent() calls Copy() directly.
    m_copy->setEnabled(HasSelection());
    QMenu menu(this);
    menu.addAction(m_copy);
    menu.addSeparator();
    menu.addAction(m_selectAll);
    menu.exec(event->globalPos());
}

QString DumpBlockTip(const DumpBlockInfo& info, const QString& peer) {
    QString tip;
    // A time of 0 is left out. Otherwise the microseconds are split: 5000042 gives 5 seconds and,
    // padded to six digits, 000042.
    if (info.timeUs != 0) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(info.timeUs / 1000), QTimeZone::utc());
        tip = QStringLiteral("Captured %1.%2 UTC, ")
                  .arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                  .arg(uint(info.timeUs % 1000000), 6, 10, QLatin1Char('0'));
    }
    tip += info.sent ? QStringLiteral("sent") : QStringLiteral("received");
    if (!peer.isEmpty()) tip += (info.sent ? QStringLiteral(" to ") : QStringLiteral(" from ")) + peer;
    return tip;
}

QString DumpView::TipAt(QPoint pos) const {
    // PlaceAt() gives a place even above or below the text, so such positions are ruled out first,
    // or they would show some block's tip.
    if (!m_dump || pos.y() < 0 || TopLine() + size_t(pos.y() / m_lineHeight) >= LineCount()) return {};
    const DumpBlockInfo* info = m_dump->InfoOfNumber(PlaceAt(pos).block);
    if (!info) return {};
    return DumpBlockTip(*info, m_peerOf && info->flow != 0 ? m_peerOf(info->flow) : QString());
}

bool DumpView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    // The base class passes the viewport's paint, mouse and resize events to the handlers above,
    // so whatever is not handled here must reach it.
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace kestrine
