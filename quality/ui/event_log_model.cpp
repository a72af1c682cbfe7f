// SPDX-License-Identifier: Apache-2.0
#include "quality/ui/event_log_model.h"

#include <QDateTime>

#include <algorithm>
#include <string>

#include "quality/ui/alarm_colours.h"

namespace kestrine {
namespace {

// Shows the quality event log as a read-only table, newest event on top. Refresh copies events out
// of the log into rows, with their details already turned into text, and data answers the view
// from those rows alone. Rows are matched to the log by serial: m_firstShown is the serial of the
// bottom row and m_nextToShow the one after the top row, so a refresh only drops old rows and adds
// new ones.
constexpr int kColumns = int(EventColumn::Count);
const char* const kTitles[kColumns] = {"Time", "Event", "Details"};

QString Details(const QualityEvent& event) {
    std::string details;
    AppendEventDetails(event, details);
    // A BYE reason or a CNAME is whatever the peer sent.
    std::string shown;
    AppendShownSafely(details, shown);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

}  // namespace

EventLogModel::EventLogModel(QObject* parent) : QAbstractTableModel(parent) {}

EventLogModel::~EventLogModel() = default;

// A valid parent is a cell, and cells of a table have no children.
int EventLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int EventLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

Qt::ItemFlags EventLogModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant EventLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return QString::fromLatin1(kTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant EventLogModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = m_rows[size_t(index.row())];
    // Only a raised alarm is tinted; its clearing is shown plain.
    const bool raised = row.kind == QualityEventKind::AlarmRaised;
    switch (role) {
        case Qt::DisplayRole:
            switch (EventColumn(index.column())) {
                case EventColumn::Time:
                    // The capture's clock, in local time: the time of the record the event came with.
                    return QDateTime::fromMSecsSinceEpoch(qint64(row.timeUs / 1000))
                        .toString(QStringLiteral("HH:mm:ss.zzz"));
                case EventColumn::Event:
                    return QString::fromLatin1(EventName(row.kind));
                case EventColumn::Details:
                    return row.details;
                case EventColumn::Count:
                    break;
            }
            return {};
        case Qt::ToolTipRole:
            return EventColumn(index.column()) == EventColumn::Details ? QVariant(row.details) : QVariant();
        case Qt::BackgroundRole:
            return raised ? QVariant(AlarmBackground(row.alarm)) : QVariant();
        case Qt::ForegroundRole:
            return raised ? QVariant(AlarmForeground()) : QVariant();
        default:
            return {};
    }
}

void EventLogModel::Refresh(const QualityEventLog& log) {
    const uint64_t next = log.nextSerial();
    // An empty log gives `next`, so every row shown counts as gone.
    const uint64_t oldest = log.size() > 0 ? log[0].serial : next;
    if (next == m_nextToShow && oldest <= m_firstShown) return;

    // Gone from the log (past its bound, or cleared): off the bottom.
    if (oldest > m_firstShown && !m_rows.empty()) {
        // With serials 5 to 9 shown and 8 to 12 in the log, three rows leave the bottom,
        // m_firstShown becomes 8, and 10 to 12 are added on top.
        const int gone = int(std::min<uint64_t>(oldest - m_firstShown, m_rows.size()));
        const int rows = int(m_rows.size());
        beginRemoveRows({}, rows - gone, rows - 1);
        m_rows.erase(m_rows.end() - gone, m_rows.end());
        endRemoveRows();
        m_firstShown += uint64_t(gone);
    }
    // Of the events logged since, only those the log still holds.
    const uint64_t firstNew = std::max(m_nextToShow, oldest);
    // With no rows left, the bottom one will be the first added, which may lie well past the last
    // one shown if events came and went between refreshes.
    if (m_rows.empty()) m_firstShown = firstNew;
    m_nextToShow = next;
    if (firstNew == next) return;
    const int count = int(next - firstNew);
    beginInsertRows({}, 0, count - 1);
    for (uint64_t serial = firstNew; serial < next; ++serial) {
        const QualityEvent& event = log[size_t(serial - oldest)];
        // Serials rise while each row goes to the front, so the newest ends at row 0.
        m_rows.push_front(Row{event.timeUs, event.kind, event.alarm, Details(event)});
    }
    endInsertRows();
}

}  // namespace kestrine
