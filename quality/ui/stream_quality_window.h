// SPDX-License-Identifier: Apache-2.0
#pragma once
// The modeless "Stream Quality" window: the quality table (a row per stream),
// the chart of the selected stream over time and the event log, newest
// first. It follows the monitor core a poll cycle at a time while shown;
// hidden, it takes in nothing and catches up when shown again, so it costs
// nothing but the figures the core keeps anyway.

#include <QDialog>

#include <cstdint>

#include "quality/ui/stream_names.h"

class QTableView;

namespace kestrine {
class EventLogModel;
class StreamQuality;
class QualityChart;
class QualityTableModel;
}  // namespace kestrine

class StreamQualityWindow : public QDialog {
    Q_OBJECT
public:
    explicit StreamQualityWindow(QWidget* parent = nullptr);
    ~StreamQualityWindow() override;

    // Shows these figures from now on, named by `names` (null shows
    // nothing); the caller keeps them alive while they are followed.
    void Follow(const kestrine::StreamQuality* quality, kestrine::StreamNames names = {});
    // Brings the table, the chart and the log up to date with the figures.
    void Refresh();

    bool IsQualityHidden() const { return m_hidden; }
    // Brings the window up to date and shows it.
    void ShowQuality();
    void HideQuality();

    // Enter leaves the window open.
    void OnOK() {}
    // The close box and Escape hide the window; it and its rows survive.
    void OnCancel();
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

    kestrine::QualityTableModel* tableModel() const { return m_tableModel; }
    QTableView* table() const { return m_table; }
    kestrine::QualityChart* chart() const { return m_chart; }
    kestrine::EventLogModel* eventModel() const { return m_eventModel; }
    QTableView* eventView() const { return m_eventView; }

Q_SIGNALS:
    void hiddenByUser();

private:
    void BuildTable();
    void BuildEventLog();
    void FitToScreen();
    // The chart follows the stream of the current row.
    void ChartCurrentRow();

    const kestrine::StreamQuality* m_quality = nullptr;
    kestrine::StreamNames m_names;
    kestrine::QualityTableModel* m_tableModel = nullptr;
    QTableView* m_table = nullptr;
    kestrine::QualityChart* m_chart = nullptr;
    kestrine::EventLogModel* m_eventModel = nullptr;
    QTableView* m_eventView = nullptr;
    uint64_t m_chartedKey = ~uint64_t(0);
    bool m_chartedSent = false;
    bool m_hidden = true;
};
