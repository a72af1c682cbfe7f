// SPDX-License-Identifier: Apache-2.0
#pragma once
// The modeless "Packet Dump" window: the dump text, newest packet first, in a
// read-only fixed-pitch view (dump_view.h). It follows the dump a poll cycle
// at a time: new blocks go in at the top and blocks the dump has let go of
// leave at the bottom, and only the lines in view are ever read, so a cycle
// costs what it dumped, not everything retained. While hidden it takes in
// nothing; it catches up when shown.

#include <QDialog>

#include <cstdint>
#include <functional>

namespace kestrine {
class DumpText;
class DumpView;
}  // namespace kestrine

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
    // The far end of a flow, for the blocks' tooltips (kestrine::DumpView::SetPeerOf).
    void SetPeerOf(std::function<QString(uint32_t flow)> peerOf);
    // Brings the text up to date with the followed dump.
    void Refresh();

    kestrine::DumpView* view() const { return m_view; }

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
    kestrine::DumpView* m_view = nullptr;
};
