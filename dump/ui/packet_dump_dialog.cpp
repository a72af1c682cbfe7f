// SPDX-License-Identifier: Apache-2.0
#include "dump/ui/packet_dump_dialog.h"

#include <algorithm>

#include "ui_shared/dialog_units.h"
#include "dump/ui/dump_view.h"

// Wraps a DumpView in a window of fixed size that is hidden and shown again rather than destroyed,
// and keeps one global flag in step with that. Following, refreshing and peer lookup are passed
// straight to the view.
int g_dumpHidden = 1;

MyPacketDumpDialog::MyPacketDumpDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("packetDumpDialog"));
    setWindowTitle(QStringLiteral("Packet Dump"));
    setModal(false);
    setFont(kestrine::DialogFont());
    // Read after setFont(), as the layout below is in units of that font.
    const kestrine::DialogUnits units = kestrine::DialogUnits::ForFont(font());

    m_view = new kestrine::DumpView(this);
    m_view->setObjectName(QStringLiteral("dumpView"));
    m_view->setAccessibleName(QStringLiteral("Packet Dump"));

    // Wide enough for a full line of the dump beside the vertical scroll bar.
    const int viewWidth = std::max(226, units.CoveringX(m_view->WidthForFullLines()));
    m_view->setGeometry(units.Rect(7, 7, viewWidth, 332));
    setFixedSize(units.Size(viewWidth + 14, 346));

    g_dumpHidden = 1;
}

MyPacketDumpDialog::~MyPacketDumpDialog() = default;

void MyPacketDumpDialog::OnOK() {}

void MyPacketDumpDialog::ShowDump() {
    // Before show(), so the first paint already has the current text.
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
    // Called by class, since the overridden reject() comes back here and would never end. The flag
    // is already set when hiddenByUser reaches its listeners.
    QDialog::reject();
    emit hiddenByUser();
}

void MyPacketDumpDialog::Follow(const kestrine::DumpText* dump) { m_view->Follow(dump); }

void MyPacketDumpDialog::SetPeerOf(std::function<QString(uint32_t flow)> peerOf) {
    m_view->SetPeerOf(std::move(peerOf));
}

void MyPacketDumpDialog::Refresh() { m_view->Refresh(); }
