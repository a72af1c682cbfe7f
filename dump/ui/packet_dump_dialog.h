// SPDX-License-Identifier: Apache-2.0
#pragma once
// The modeless "Packet Dump" window: the dump text, newest packet first, in a
// read-only fixed-pitch text. It follows the dump a poll cycle at a time:
// new blocks go in at the top and blocks the dump has let go of leave at the
// bottom, so a cycle costs what it dumped, not everything retained. While
// hidden it takes in nothing; it catches up when shown.

#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <deque>

class QPlainTextEdit;

namespace kestrine {
class DumpText;
}

// 1 while the dump window is hidden, 0 while it is shown. Only the window
// changes it; others ask the window (IsDumpHidden).
extern int g_dumpHidden;

class MyPacketDumpDialog : public QDialog {
    Q_OBJECT
public:
    explicit MyPacketDumpDialog(QWidget* parent = nullptr);
    ~MyPacketDumpDialog() override;

    // Shows `dump` from now on (null shows nothing); the caller keeps it
    // alive while it is followed.
    void Follow(const kestrine::DumpText* dump);
    // Brings the text up to date with the followed dump.
    void Refresh();

    QPlainTextEdit* edit() const { return m_edit; }

    bool IsDumpHidden() const { return g_dumpHidden != 0; }
    // Brings the text up to date and shows the window.
    void ShowDump();
    void HideDump();

    // Enter leaves the window open.
    void OnOK();
    // The close box and Escape hide the window; it and its text survive.
    void OnCancel();
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

signals:
    void hiddenByUser();

private:
    void RemoveOldest(size_t blocks);
    void InsertNewest(size_t blocks);
    void Clear();

    QPlainTextEdit* m_edit = nullptr;
    const kestrine::DumpText* m_dump = nullptr;
    // Line breaks of each block shown, newest first, to find where the oldest begin.
    std::deque<int> m_blockLines;
    int m_lines = 0;            // line breaks shown in all
    uint64_t m_firstShown = 0;  // counted over all blocks ever added: the oldest one shown
    uint64_t m_nextToShow = 0;  // and the one after the newest shown
};
