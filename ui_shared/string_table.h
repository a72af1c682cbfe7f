// SPDX-License-Identifier: Apache-2.0
#pragma once
// The texts the shell shows: window title, status bar, command prompts and
// the "What's This?" help. A prompt is "status bar text\ntooltip"; commands
// without a prompt get neither a status text nor a tooltip.

namespace kestrine::str {

inline constexpr char kAppTitle[] = "Kestrine";
inline constexpr char kIdleMessage[] = "For Help, press F1";
inline constexpr char kContextHelpMessage[] = "Select an object on which to get Help";
// The status bar pane of what the capture service dropped for this monitor.
inline constexpr char kDroppedPane[] = "Dropped: %1";
inline constexpr char kNotShownPane[] = "Not shown: %1 streams";

inline constexpr char kPromptAbout[] = "Display program information, version number and copyright\nAbout";
// The newline parts the two halves: "Exit" is the tooltip and everything before it the status
// text, so neither half can hold a newline of its own.
inline constexpr char kPromptExit[] = "Quit the application; prompts to save documents\nExit";
inline constexpr char kPromptToolbar[] = "Show or hide the toolbar\nToggle ToolBar";
inline constexpr char kPromptStatusBar[] = "Show or hide the status bar\nToggle StatusBar";

// "What's This?" help of the toolbar buttons and the tables.
inline constexpr char kHelpStart[] =
    "Starts capturing RTCP traffic. The Sent, Received and SDES tables start empty; the statistics carry on.";
// Stop and Pause differ in what becomes of the backlog: with 5 packets waiting, Stop discards the
// 5, while Pause keeps them for the next Start.
inline constexpr char kHelpStop[] = "Stops capturing. Packets captured but not yet shown are dropped.";
inline constexpr char kHelpPause[] = "Pauses capturing. Packets captured but not yet shown wait for the next Start.";
inline constexpr char kHelpPacketDump[] =
    "Shows or hides the Packet Dump window: every RTCP packet in hexadecimal, newest first.";
// The compiler joins adjacent literals with nothing between them, so each piece but the last ends
// in a space; without it this text would read "andfeedback".
inline constexpr char kHelpStreamQuality[] =
    "Shows or hides the Stream Quality window: each stream's loss, jitter, round trip, estimated MOS and "
    "feedback, a chart of the selected stream over time, and the quality events.";
inline constexpr char kHelpAbout[] = "Shows the program's version and copyright.";
// The fraction lost travels in a report block, so a sender report without one has nothing to grade
// and gets grey rather than green.
inline constexpr char kHelpSent[] =
    "Reception reports carried by RTCP packets this host sent: one row per media sender and the receiver that "
    "reports on it. The disc grades the fraction lost: green low, yellow medium, red high, grey for a sender "
    "report with no report block.";
// Shares its colour key with kHelpSent, so a change to the grading has to be made in both texts.
inline constexpr char kHelpReceived[] =
    "Reception reports carried by RTCP packets this host received: one row per media sender and the receiver "
    "that reports on it. The disc grades the fraction lost: green low, yellow medium, red high, grey for a "
    "sender report with no report block.";
inline constexpr char kHelpSdes[] =
    "The source description each source last sent, one row per SSRC: its CNAME, NAME, EMAIL, PHONE, LOC, TOOL "
    "and NOTE items.";
// A sender report carries running packet and byte counts, so the RTP figures move only when a new
// report arrives; its byte count covers payload, without headers or padding.
inline constexpr char kHelpTotals[] =
    "Packets and bytes of each kind, sent and received together, since the program started. RTP figures are "
    "those the senders state in their sender reports.";
inline constexpr char kHelpDirections[] =
    "Packets and bytes of each kind, sent and received apart, since the program started. RTP figures are those "
    "the senders state in their sender reports.";

// The Stream Quality window.
inline constexpr char kQualityWindowTitle[] = "Stream Quality";
inline constexpr char kQualityChartIdle[] = "Select a stream to chart its loss, jitter and round trip";
// RTCP gives the fraction lost in 256ths, so 64 reads as 25 percent. Jitter comes in timestamp
// units and needs the clock rate to become milliseconds: 160 units at 8000 Hz are 20 ms. The loss
// since the report before needs two reports, which is one reason for a cell to be empty.
inline constexpr char kHelpQualityTable[] =
    "One row per stream (media sender and the receiver that reports on it) with the figures of its latest "
    "report: fraction lost and the loss since the report before, in percent; the cumulative number lost; jitter "
    "and round trip in milliseconds; an estimated MOS for audio; and the NACK, PLI, FIR and REMB feedback from "
    "the receiver. A row is coloured by its worst raised alarm: red for loss, orange for jitter, yellow for the "
    "round trip. Empty cells are figures that cannot be known yet. Click a column header to sort by it.";
// Two scales are needed because loss is a percentage while the other two curves are times.
inline constexpr char kHelpQualityChart[] =
    "The selected stream over time: the loss between reports on the left scale, jitter and round trip in "
    "milliseconds on the right, one point per report.";
inline constexpr char kHelpQualityEvents[] =
    "What happened to the streams and their sources, newest first: streams appearing and going, BYEs, CNAME "
    "changes, clock rates found, and alarms raised and cleared.";

inline constexpr char kIndicatorCaps[] = "CAP";
inline constexpr char kIndicatorNum[] = "NUM";
inline constexpr char kIndicatorScroll[] = "SCRL";

// Where the user's settings would live; nothing is written there.
inline constexpr char kSettingsOrganisation[] = "Local AppWizard-Generated Applications";

}  // namespace kestrine::str
