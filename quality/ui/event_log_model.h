// SPDX-License-Identifier: Apache-2.0
#pragma once
// The quality event log, newest first: a view over the core's bounded log
// that follows it by serial, as the dump window follows the dump. New events
// go in at the top and events the log has let go of leave at the bottom, so
// a Refresh costs what happened since the one before, not the whole log.
// The rows are the model's own copy, read while the core moves on.

#include <QAbstractTableModel>

#include <cstdint>
#include <deque>

#include "quality/quality_events.h"

namespace kestrine {

enum class EventColumn { Time, Event, Details, Count };

class EventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit EventLogModel(QObject* parent = nullptr);
    ~EventLogModel() override;

    void Refresh(const QualityEventLog& log);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        uint64_t timeUs = 0;
        QualityEventKind kind = QualityEventKind::StreamAppeared;
        AlarmKind alarm = AlarmKind::Loss;
        QString details;
    };

    std::deque<Row> m_rows;     // newest first
    uint64_t m_firstShown = 0;  // serial of the bottom row
    uint64_t m_nextToShow = 0;  // serial after the top row's
};

}  // namespace kestrine
