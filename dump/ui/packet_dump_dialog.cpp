// SPDX-License-Identifier: Apache-2.0
#include "dump/ui/packet_dump_dialog.h"

#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#include "ui_shared/dialog_units.h"
#include "dump/ui/dump_font.h"
#include "dump/dump_text.h"

int g_dumpHidden = 1;

namespace {

int CountLineBreaks(const std::string& block) { return int(std::count(block.begin(), block.end(), '\n')); }

}  // namespace

MyPacketDumpDialog::MyPacketDumpDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("packetDumpDialog"));
    setWindowTitle(QStringLiteral("Packet Dump"));
    setModal(false);
    setFont(kestrine::DialogFont());
    const kestrine::DialogUnits units = kestrine::DialogUnits::ForFont(font());

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("dumpEdit"));
    m_edit->setAccessibleName(QStringLiteral("Packet Dump"));
    m_edit->setReadOnly(true);
    // Keyboard users get a caret to move and select with, and Ctrl+A / Ctrl+C.
    m_edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setUndoRedoEnabled(false);  // nothing to undo, and it would keep every dropped block
    const QFont fixed = kestrine::DumpFont(kestrine::kDialogFontPoints);
    m_edit->setFont(fixed);
    const QFontMetricsF metrics(fixed);
    m_edit->setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char('0')));

    // Wide enough for a full line of the dump beside the vertical scroll bar:
    // 16 bytes as "XX " and their 16 characters.
    constexpr int kFullLineChars = 16 * 3 + 16;
    const qreal line = metrics.horizontalAdvance(QString(kFullLineChars, QLatin1Char('0')));
    const int needed = int(std::ceil(line + 2 * m_edit->document()->documentMargin())) + 1 /* caret */ +
                       2 * m_edit->frameWidth() + m_edit->verticalScrollBar()->sizeHint().width();
    const int editWidth = std::max(226, units.CoveringX(needed));
    m_edit->setGeometry(units.Rect(7, 7, editWidth, 332));
    setFixedSize(units.Size(editWidth + 14, 346));

    g_dumpHidden = 1;
}

MyPacketDumpDialog::~MyPacketDumpDialog() = default;

void MyPacketDumpDialog::OnOK() {}

void MyPacketDumpDialog::ShowDump() {
    Refresh();
    show();
    g_dumpHidden = 0;
}

void MyPacketDumpDialog::HideDump() {
    hide();
    g_dumpHidden = 1;
}

void MyPacketDumpDialog::OnCancel() {
    g_dumpHidden = 1;
    QDialog::reject();
    emit hiddenByUser();
}

void MyPacketDumpDialog::Follow(const kestrine::DumpText* dump) {
    Clear();
    m_dump = dump;
    if (m_dump) {
        // Start from what the dump holds now.
        m_firstShown = m_nextToShow = m_dump->blocksDropped();
        Refresh();
    }
}

void MyPacketDumpDialog::Clear() {
    m_edit->clear();
    m_blockLines.clear();
    m_lines = 0;
    m_firstShown = m_nextToShow = 0;
}

void MyPacketDumpDialog::Refresh() {
    if (!m_dump) return;
    const uint64_t added = m_dump->blocksAdded();
    const uint64_t dropped = m_dump->blocksDropped();
    if (added == m_nextToShow && dropped <= m_firstShown) return;

    QScrollBar* bar = m_edit->verticalScrollBar();
    const int top = bar->value();

    const uint64_t gone = dropped > m_firstShown ? dropped - m_firstShown : 0;
    const size_t removed = size_t(std::min<uint64_t>(gone, m_blockLines.size()));
    RemoveOldest(removed);
    m_firstShown += removed;
    // Of the blocks added since, only those the dump still holds can be shown.
    const uint64_t firstNew = std::max(m_nextToShow, dropped);
    if (m_blockLines.empty()) m_firstShown = firstNew;
    const int linesBefore = m_lines;
    InsertNewest(size_t(added - firstNew));
    m_nextToShow = added;

    // Someone reading further down keeps the same lines in view; at the top
    // the newest packets come into view as they arrive.
    if (top > 0) bar->setValue(top + (m_lines - linesBefore));
}

void MyPacketDumpDialog::RemoveOldest(size_t blocks) {
    if (blocks == 0) return;
    int lines = 0;
    for (size_t i = 0; i < blocks; ++i) {
        lines += m_blockLines.back();
        m_blockLines.pop_back();
    }
    QTextDocument* doc = m_edit->document();
    // The text ends with the oldest block's last line break, so its last
    // `lines` paragraphs before the final empty one are the blocks to go.
    const QTextBlock first = doc->findBlockByNumber(m_lines - lines);
    QTextCursor cursor(doc);
    cursor.setPosition(first.position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_lines -= lines;
}

void MyPacketDumpDialog::InsertNewest(size_t blocks) {
    if (blocks == 0) return;
    std::string text;
    for (size_t k = 0; k < blocks; ++k) text += m_dump->Block(k);
    for (size_t k = blocks; k-- > 0;) {
        const int lines = CountLineBreaks(m_dump->Block(k));
        m_blockLines.push_front(lines);
        m_lines += lines;
    }
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}
