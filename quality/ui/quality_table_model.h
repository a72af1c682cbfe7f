// SPDX-License-Identifier: Apache-2.0
#pragma once
// The quality table: one row per stream with its latest report's figures and
// the feedback about it, as the core had them at the last Refresh. The rows
// are the model's own copy, so a view reads them while the core moves on.
// Refresh turns what changed into row removes, one ranged dataChanged and
// row inserts, never a reset. Sorted by a column, the rows compare that
// column's figures themselves, not their texts, an unknown figure after
// every known one; they stay sorted as the figures change, through a layout
// change that carries the selection along.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quality/ui/stream_names.h"

namespace kestrine {

class StreamQuality;
struct QualityStream;

enum class QualityColumn {
    Sender,
    Receiver,
    Direction,
    Fraction,
    IntervalLoss,
    TransportLoss,
    CumulativeLost,
    Jitter,
    Rtt,
    XrRtt,
    Mos,
    EndpointMos,
    Nack,
    Nacked,
    Pli,
    Fir,
    Remb,
    Peer,
    Count
};

class QualityTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        // The figure itself: a double, an integer or a text; empty when unknown.
        SortValueRole = Qt::UserRole + 1,
        // The stream's sender SSRC << 32 | receiver SSRC, as quint64.
        StreamKeyRole,
        // Whether the stream's reports are those this host sent, as bool.
        StreamSentRole,
    };

    explicit QualityTableModel(QObject* parent = nullptr);
    ~QualityTableModel() override;

    // Brings the rows up to date with the figures; does nothing when
    // nothing the table shows can have moved.
    void Refresh(const StreamQuality& quality, const StreamNames& names);

    // The row of a stream, -1 when it has none; without a direction, that
    // of sent reports first.
    int RowOf(bool sent, uint32_t sender, uint32_t receiver) const;
    int RowOf(uint32_t sender, uint32_t receiver) const;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column -1 keeps the rows in the order their streams appeared.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Row {
        uint64_t key = 0;
        uint32_t sender = 0;
        uint32_t receiver = 0;
        int index = 0;         // its row
        uint64_t arrival = 0;  // the order its stream appeared in
        uint64_t reports = 0;
        uint64_t latestUs = 0;  // the latest report's capture time
        bool sent = false;
        std::optional<double> fractionPercent;  // none before the first report block
        std::optional<double> intervalLossPercent;
        std::optional<double> transportLossPercent;
        std::optional<int32_t> cumulativeLost;
        std::optional<double> jitterMs;
        std::optional<double> rttMs;
        std::optional<double> mos;
        uint64_t nackPackets = 0;
        uint64_t nackedPackets = 0;
        uint64_t congestionFeedback = 0;  // packets, which move the transport loss
        uint64_t pliCount = 0;
        uint64_t firCount = 0;
        std::optional<double> rembBitsPerSecond;
        uint8_t alarms = 0;
        std::string senderCname;
        std::string receiverCname;
        std::string peer;  // the far end of the latest RTCP, "" while unknown
        // The receiver's own MOS-LQ and MOS-CQ from its extended reports, in
        // tenths; 127 while unknown.
        uint8_t endpointMosLq = 127;
        uint8_t endpointMosCq = 127;
        uint64_t xrBlocks = 0;
        std::optional<double> xrRttMs;
        QString xrSummary;  // the latest XR statistics summary, as its tooltip says it
    };
    // What must move for a Refresh to have work: the figures, and the names
    // (an SDES chunk names a source without moving any figure).
    struct Seen {
        uint64_t changes = ~uint64_t(0);
        uint64_t names = 0;
        bool operator==(const Seen&) const = default;
    };

    void RemoveGone(const StreamQuality& quality);
    void UpdateAndAdd(const StreamQuality& quality, const StreamNames& names);
    // Sorts the rows again when they are out of order.
    void Resort();
    bool Before(const Row& a, const Row& b) const;
    void Renumber(int from);
    static bool Take(Row& row, const QualityStream& stream, const StreamNames& names);
    QVariant Display(const Row& row, QualityColumn column) const;
    QVariant SortValue(const Row& row, QualityColumn column) const;

    std::vector<std::unique_ptr<Row>> m_rows;  // in the order shown
    std::unordered_map<uint64_t, Row*> m_byKey[2];  // [sent] by key
    Seen m_seen;
    uint64_t m_arrivals = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

}  // namespace kestrine
