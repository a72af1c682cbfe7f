// SPDX-License-Identifier: Apache-2.0
#include "quality/ui/quality_table_model.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <string_view>

#include "quality/stream_quality.h"
#include "quality/ui/alarm_colours.h"

namespace kestrine {
namespace {

// Shows one row per stream from the model's own copy of the figures, so painting and sorting read
// no stream. Refresh returns at once while the change counts stand still; otherwise it drops the
// rows of streams that went, copies figures into the rows that remain, appends new ones and sorts
// again. m_rows owns the rows in display order, m_byKey finds them by SSRC pair within a
// direction, and each row carries its own index. A step that moves rows must keep these three in
// agreement and send the matching model signals.
constexpr int kColumns = int(QualityColumn::Count);

// Two lines where a title has two words, so that the eighteen columns fit
// across the window without cutting a figure short.
const char* const kTitles[kColumns] = {
    "Sender CNAME (SSRC)",
    "Receiver CNAME (SSRC)",
    "Direction",
    "Fraction\n%",
    "Interval\nloss %",
    "TW loss\n%",
    "Cumulative\nlost",
    "Jitter\nms",
    "RTT\nms",
    "XR RTT\nms",
    "Est.\nMOS",
    "Endpoint\nMOS-LQ/CQ",
    "NACK",
    "NACKed\npackets",
    "PLI",
    "FIR",
    "REMB\nkbit/s",
    "Peer",
};

// The sender takes the high half: sender 1 and receiver 2 give 0x0000000100000002. The cast comes
// before the shift because shifting a 32-bit value by 32 is undefined. The direction is not in the
// key, which is why m_byKey has one map for each.
uint64_t KeyOf(uint32_t sender, uint32_t receiver) { return uint64_t(sender) << 32 | receiver; }

// SSRC 0 never has a CNAME looked up, as in the report tables.
std::string_view CnameOf(const StreamNames& names, uint32_t ssrc) {
    // The view may point into storage that `names` manages, so a row keeps a copy of the text and
    // not the view.
    return ssrc == 0 || !names.cname ? std::string_view() : names.cname(ssrc);
}

// "CNAME (SSRC)", as the report tables show a stream's SSRCs.
QString KeyText(const std::string& cname, uint32_t ssrc) {
    // The SSRC is in upper-case hex without leading zeros: 0x00AB12CD reads AB12CD.
    return QString::fromUtf8(cname.data(), qsizetype(cname.size())) + QStringLiteral(" (") +
           QString::number(ssrc, 16).toUpper() + QLatin1Char(')');
}

QString Figure(const std::optional<double>& value, int decimals) {
    return value ? QString::number(*value, 'f', decimals) : QString();
}

// An invalid QVariant stands for unknown, keeping it apart from a real 0 for whoever reads
// SortValueRole.
QVariant Typed(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }

// A three-way comparison that needs only <. A NaN would tie with every number and upset the sort,
// so an unknown figure has to come as an empty optional.
template <class T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Unknown after every known figure.
template <class T>
int Order(const std::optional<T>& a, const std::optional<T>& b) {
    if (a && b) return Order(*a, *b);
    // A known a against an empty b gives 0 - 1 = -1, so the known one goes first; two empty ones
    // give 0 and are left to the tie-break.
    return int(!a) - int(!b);
}

// A source with a CNAME before one without, then by CNAME, then by SSRC.
int KeyOrder(const std::string& cnameA, uint32_t ssrcA, const std::string& cnameB, uint32_t ssrcB) {
    if (cnameA.empty() != cnameB.empty()) return cnameA.empty() ? 1 : -1;
    // Compares bytes, so upper and lower case differ and no locale plays a part.
    if (const int c = cnameA.compare(cnameB); c != 0) return c < 0 ? -1 : 1;
    return Order(ssrcA, ssrcB);
}

bool IsText(QualityColumn column) {
    return column == QualityColumn::Sender || column == QualityColumn::Receiver || column == QualityColumn::Direction ||
           column == QualityColumn::Peer;
}

}  // namespace

QualityTableModel::QualityTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QualityTableModel::~QualityTableModel() = default;

// A valid parent means the children of a cell, and a flat table has none; Qt expects 0 there.
int QualityTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int QualityTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

Qt::ItemFlags QualityTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant QualityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString title = QString::fromLatin1(kTitles[section]);
    if (role == Qt::DisplayRole) return title;
    // The line break serves only the narrow header; the tooltip shows the title on one line.
    if (role == Qt::ToolTipRole) return QString(title).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QAbstractTableModel::headerData(section, orientation, role);
}

int QualityTableModel::RowOf(bool sent, uint32_t sender, uint32_t receiver) const {
    // The bool picks the map: 0 holds received streams, 1 sent ones. The index found is right only
    // while each move of rows is followed by Renumber.
    const auto& byKey = m_byKey[sent];
    const auto it = byKey.find(KeyOf(sender, receiver));
    return it == byKey.end() ? -1 : it->second->index;
}

int QualityTableModel::RowOf(uint32_t sender, uint32_t receiver) const {
    // Prefers the sent direction, as StreamQuality::Find does for a pair without one, so both
    // settle on the same stream.
    const int row = RowOf(true, sender, receiver);
    return row >= 0 ? row : RowOf(false, sender, receiver);
}

QVariant QualityTableModel::data(const QModelIndex& index, int role) const {
    // Turns away indexes of another model and rows or columns out of range, so the unchecked
    // m_rows access below stays within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = *m_rows[size_t(index.row())];
    const auto column = QualityColumn(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return Display(row, column);
        case Qt::ToolTipRole:
            // The key columns keep their widths, so a long CNAME is cut short
            // on screen; hovering shows it whole.
            if (column == QualityColumn::Sender || column == QualityColumn::Receiver) return Display(row, column);
            if (column == QualityColumn::EndpointMos && !row.xrSummary.isEmpty()) return row.xrSummary;
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(IsText(column) ? Qt::AlignLeft : Qt::AlignRight) |
                                       Qt::AlignVCenter);
        case Qt::BackgroundRole:
            if (const std::optional<AlarmKind> worst = WorstAlarm(row.alarms)) return AlarmBackground(*worst);
            return {};
        case Qt::ForegroundRole:
            // Asks the same question as the background, so the text colour changes only together
            // with the tint; other rows keep the palette's colours.
            if (WorstAlarm(row.alarms)) return AlarmForeground();
            return {};
        case SortValueRole:
            return SortValue(row, column);
        case StreamKeyRole:
            // The key holds the SSRC pair alone. A caller needs StreamSentRole as well to tell
            // apart two streams of one pair in opposite directions.
            return QVariant::fromValue<quint64>(row.key);
        case StreamSentRole:
            return row.sent;
        default:
            return {};
    }
}

QVariant QualityTableModel::Display(const Row& row, QualityColumn column) const {
    switch (column) {
        case QualityColumn::Sender:
            return KeyText(row.senderCname, row.sender);
        case QualityColumn::Receiver:
            return KeyText(row.receiverCname, row.receiver);
        case QualityColumn::Direction:
            return row.sent ? QStringLiteral("Sent") : QStringLiteral("Received");
        case QualityColumn::Fraction:
            return Figure(row.fractionPercent, 1);
        case QualityColumn::IntervalLoss:
            return Figure(row.intervalLossPercent, 1);
        case QualityColumn::TransportLoss:
            return Figure(row.transportLossPercent, 1);
        case QualityColumn::CumulativeLost:
            return row.cumulativeLost ? QString::number(*row.cumulativeLost) : QString();
        case QualityColumn::Jitter:
            return Figure(row.jitterMs, 1);
        case QualityColumn::Rtt:
            return Figure(row.rttMs, 1);
        case QualityColumn::XrRtt:
            return Figure(row.xrRttMs, 1);
        case QualityColumn::Mos:
            return Figure(row.mos, 2);
        case QualityColumn::EndpointMos: {
            // 127 is the RFC 3611 value for an unavailable score, and scores are in tenths: 41 and
            // 127 read "4.1 / -". The cell is blank only when both are unavailable.
            if (row.endpointMosLq == 127 && row.endpointMosCq == 127) return QString();
            auto tenths = [](uint8_t v) { return v == 127 ? QStringLiteral("-") : QString::number(v / 10.0, 'f', 1); };
            return tenths(row.endpointMosLq) + QStringLiteral(" / ") + tenths(row.endpointMosCq);
        }
        case QualityColumn::Nack:
            return QString::number(row.nackPackets);
        case QualityColumn::Nacked:
            return QString::number(row.nackedPackets);
        case QualityColumn::Pli:
            return QString::number(row.pliCount);
        case QualityColumn::Fir:
            return QString::number(row.firCount);
        case QualityColumn::Remb:
            if (!row.rembBitsPerSecond) return QString();
            // Kept in bits per second and shown in thousands without decimals: 1,250,000 reads
            // 1250.
            return QString::number(*row.rembBitsPerSecond / 1000, 'f', 0);
        case QualityColumn::Peer:
            return QString::fromStdString(row.peer);
        case QualityColumn::Count:
            break;
    }
    return {};
}

QVariant QualityTableModel::SortValue(const Row& row, QualityColumn column) const {
    switch (column) {
        case QualityColumn::Sender:
        case QualityColumn::Receiver:
        case QualityColumn::Direction:
            return Display(row, column);
        case QualityColumn::Fraction:
            return Typed(row.fractionPercent);
        case QualityColumn::IntervalLoss:
            return Typed(row.intervalLossPercent);
        case QualityColumn::TransportLoss:
            return Typed(row.transportLossPercent);
        case QualityColumn::CumulativeLost:
            return row.cumulativeLost ? QVariant(*row.cumulativeLost) : QVariant();
        case QualityColumn::Jitter:
            return Typed(row.jitterMs);
        case QualityColumn::Rtt:
            return Typed(row.rttMs);
        case QualityColumn::XrRtt:
            return Typed(row.xrRttMs);
        case QualityColumn::Mos:
            return Typed(row.mos);
        case QualityColumn::EndpointMos:
            // Only the listening score is given for sorting, so the value is invalid when that one
            // is unavailable, even if the conversational score is known.
            return row.endpointMosLq == 127 ? QVariant() : QVariant(row.endpointMosLq / 10.0);
        case QualityColumn::Nack:
            // The four counts are all given as quint64, so a reader of this role meets one type
            // for them.
            return QVariant::fromValue<quint64>(row.nackPackets);
        case QualityColumn::Nacked:
            return QVariant::fromValue<quint64>(row.nackedPackets);
        case QualityColumn::Pli:
            return QVariant::fromValue<quint64>(row.pliCount);
        case QualityColumn::Fir:
            return QVariant::fromValue<quint64>(row.firCount);
        case QualityColumn::Remb:
            return Typed(row.rembBitsPerSecond);
        case QualityColumn::Peer:
            return Display(row, column);
        case QualityColumn::Count:
            break;
    }
    return {};
}

void QualityTableModel::Refresh(const StreamQuality& quality, const StreamNames& names) {
    // Two counters, because a CNAME or peer can change while no figure does. Without a `changes`
    // function the second stays 0, and names are then read again only when a figure moves.
    const Seen now{quality.changeCount(), names.changes ? names.changes() : 0};
    if (now == m_seen) return;
    m_seen = now;
    // The order matters: removal comes first so that the update meets only rows with live streams,
    // and sorting last because new rows are appended at the end and new figures may have put old
    // rows out of place.
    RemoveGone(quality);
    UpdateAndAdd(quality, names);
    Resort();
}

void QualityTableModel::RemoveGone(const StreamQuality& quality) {
    // Runs of gone rows, from the bottom up, so that the rows above a run
    // keep their numbers until it is removed.
    int lowest = -1;
    // -1 means that no run is open; otherwise this is the run's bottom row.
    int last = -1;
    // Goes on to -1, a row that does not exist, to close a run that reaches row 0. With rows 0, 1
    // and 3 of five gone, row 3 is removed when i is 2, and rows 0 to 1 when i is -1.
    for (int i = int(m_rows.size()) - 1; i >= -1; --i) {
        const Row* row = i >= 0 ? m_rows[size_t(i)].get() : nullptr;
        if (row && !quality.Find(row->sent, row->sender, row->receiver)) {
            if (last < 0) last = i;
            continue;
        }
        if (last < 0) continue;
        const int first = i + 1;
        beginRemoveRows({}, first, last);
        // The map entries go first: their keys are read from the rows, and they hold plain
        // pointers that erasing the rows would leave dangling.
        for (int k = first; k <= last; ++k) m_byKey[m_rows[size_t(k)]->sent].erase(m_rows[size_t(k)]->key);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        // Runs are met from the bottom up, so the last one stored is the topmost, and a single
        // Renumber from there corrects all the rows below.
        lowest = first;
        last = -1;
    }
    if (lowest >= 0) Renumber(lowest);
}

// Copies the stream's figures and names into the row, or returns false and leaves the row alone
// when the compared fields are as before. The key, the SSRCs, the arrival number and the index are
// not set here; UpdateAndAdd gives them to a new row.
bool QualityTableModel::Take(Row& row, const QualityStream& s, const StreamNames& names) {
    const ReportFigures& f = s.latest;
    const std::string_view senderCname = CnameOf(names, s.sender);
    const std::string_view receiverCname = CnameOf(names, s.receiver);
    const std::string peer = names.peer ? names.peer(s.flow) : std::string();
    // The figures are those of the latest report, so a report count and time
    // that stayed tell that none of them moved.
    const CongestionFeedback* congestion = s.congestion.get();
    // One mark of change from two counters. The transport loss is worked out as feedback is added,
    // so the percentage itself is not compared below.
    const uint64_t congestionFeedback = congestion ? congestion->transportWide + congestion->congestionControl : 0;
    if (row.reports == s.reports && row.latestUs == f.timeUs && row.nackPackets == s.nackPackets &&
        row.nackedPackets == s.nackedPackets && row.congestionFeedback == congestionFeedback &&
        row.xrBlocks == (s.xr ? s.xr->blocks : 0) && row.xrRttMs == (s.xr ? s.xr->rttMs : std::nullopt) &&
        row.pliCount == s.pliCount && row.firCount == s.firCount && row.rembBitsPerSecond == s.rembBitsPerSecond &&
        row.alarms == s.alarms && row.senderCname == senderCname && row.receiverCname == receiverCname &&
        row.peer == peer)
        return false;
    row.reports = s.reports;
    row.latestUs = f.timeUs;
    row.sent = s.sent;
    // Feedback alone can start a stream. Until its first report block the latest figures hold only
    // their initial values, and showing those would claim a loss of 0 that nobody reported.
    const bool reported = s.reports > 0;
    row.fractionPercent = reported ? std::optional(f.fractionPercent) : std::nullopt;
    row.intervalLossPercent = f.intervalLossPercent;
    row.transportLossPercent = congestion ? congestion->loss.intervalLossPercent() : std::nullopt;
    row.cumulativeLost = reported ? std::optional(f.block.cumulativeLost) : std::nullopt;
    row.jitterMs = f.jitterMs;
    row.rttMs = f.rttMs;
    row.mos = f.mos;
    row.nackPackets = s.nackPackets;
    row.nackedPackets = s.nackedPackets;
    row.congestionFeedback = congestionFeedback;
    row.pliCount = s.pliCount;
    row.firCount = s.firCount;
    row.rembBitsPerSecond = s.rembBitsPerSecond;
    row.alarms = s.alarms;
    row.senderCname.assign(senderCname);
    row.receiverCname.assign(receiverCname);
    row.peer = peer;
    row.xrBlocks = s.xr ? s.xr->blocks : 0;
    row.xrRttMs = s.xr ? s.xr->rttMs : std::nullopt;
    // Cleared first so that the text of an earlier summary does not stay when there is none now,
    // or when the new one carries none of the three figures.
    row.xrSummary.clear();
    if (s.xr && s.xr->summary) {
        const XrStatisticsSummary& sum = *s.xr->summary;
        QStringList parts;
        // The summary's flags say which figures it carries; one without its flag is left out and
        // not shown as 0. A summary with loss and jitter might read "Statistics summary, packets
        // 100 to 200: 3 lost, mean jitter 12".
        if (sum.hasLoss) parts << QStringLiteral("%1 lost").arg(sum.lostPackets);
        if (sum.hasDuplicates) parts << QStringLiteral("%1 duplicates").arg(sum.duplicatePackets);
        if (sum.hasJitter) parts << QStringLiteral("mean jitter %1").arg(sum.meanJitter);
        if (!parts.isEmpty())
            row.xrSummary = QStringLiteral("Statistics summary, packets %1 to %2: ").arg(sum.beginSeq).arg(sum.endSeq) +
                            parts.join(QStringLiteral(", "));
    }
    // Without VoIP metrics both scores take the unavailable value, so a missing block and a block
    // without scores look and sort alike.
    row.endpointMosLq = s.xr && s.xr->voip ? s.xr->voip->mosLq : 127;
    row.endpointMosCq = s.xr && s.xr->voip ? s.xr->voip->mosCq : 127;
    return true;
}

void QualityTableModel::UpdateAndAdd(const StreamQuality& quality, const StreamNames& names) {
    // Starts as an empty span, which the first changed row sets at both ends. Changes in rows 3
    // and 40 give one signal for 3 to 40. It is sent before the insertion and the sort, while
    // these row numbers still hold.
    int firstChanged = INT_MAX;
    int lastChanged = -1;
    std::vector<std::unique_ptr<Row>> added;
    for (const QualityStream* s : quality.StreamsInOrder()) {
        const uint64_t key = KeyOf(s->sender, s->receiver);
        auto& byKey = m_byKey[s->sent];
        if (const auto it = byKey.find(key); it != byKey.end()) {
            Row& row = *it->second;
            if (Take(row, *s, names)) {
                firstChanged = std::min(firstChanged, row.index);
                lastChanged = std::max(lastChanged, row.index);
            }
            continue;
        }
        // New rows are gathered apart, since the views must hear of an insertion before rowCount
        // grows, and its size is known only after the walk.
        auto row = std::make_unique<Row>();
        row->key = key;
        row->sender = s->sender;
        row->receiver = s->receiver;
        // Numbers are handed out in the walk's order, so streams new in the same cycle rank by
        // SSRC. No two rows share a number, which lets it settle every tie.
        row->arrival = m_arrivals++;
        Take(*row, *s, names);
        added.push_back(std::move(row));
    }
    // One span over the changed rows: a view repaints what it shows of it,
    // and one signal costs far less than one per scattered row.
    if (lastChanged >= 0) Q_EMIT dataChanged(index(firstChanged, 0), index(lastChanged, kColumns - 1));
    if (added.empty()) return;
    const int first = int(m_rows.size());
    // The last row is inclusive: three rows added to ten are 10 to 12.
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (auto& row : added) {
        row->index = int(m_rows.size());
        // The map keeps a plain pointer to the row on the heap, which stays valid when the vector
        // grows or is sorted, as only the owning pointers move.
        m_byKey[row->sent][row->key] = row.get();
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
}

// The order that Resort sorts by. Each case leaves a negative, zero or positive c for ascending
// order, and the direction is applied once at the end.
bool QualityTableModel::Before(const Row& a, const Row& b) const {
    int c = 0;
    // A sort column of -1 matches no case, so c stays 0 and the rows fall back to the order of
    // arrival.
    switch (QualityColumn(m_sortColumn)) {
        case QualityColumn::Sender:
            c = KeyOrder(a.senderCname, a.sender, b.senderCname, b.sender);
            break;
        case QualityColumn::Receiver:
            c = KeyOrder(a.receiverCname, a.receiver, b.receiverCname, b.receiver);
            break;
        case QualityColumn::Direction:
            // Sent counts as 0 and received as 1, so sent streams come first in ascending order.
            c = Order(a.sent ? 0 : 1, b.sent ? 0 : 1);
            break;
        case QualityColumn::Fraction:
            c = Order(a.fractionPercent, b.fractionPercent);
            break;
        case QualityColumn::IntervalLoss:
            c = Order(a.intervalLossPercent, b.intervalLossPercent);
            break;
        case QualityColumn::TransportLoss:
            c = Order(a.transportLossPercent, b.transportLossPercent);
            break;
        case QualityColumn::CumulativeLost:
            c = Order(a.cumulativeLost, b.cumulativeLost);
            break;
        case QualityColumn::Jitter:
            c = Order(a.jitterMs, b.jitterMs);
            break;
        case QualityColumn::Rtt:
            c = Order(a.rttMs, b.rttMs);
            break;
        case QualityColumn::XrRtt:
            c = Order(a.xrRttMs, b.xrRttMs);
            break;
        case QualityColumn::Mos:
            c = Order(a.mos, b.mos);
            break;
        case QualityColumn::EndpointMos:
            // Unknown (127) after every known one, as for the other figures.
            c = Order(a.endpointMosLq, b.endpointMosLq);
            break;
        case QualityColumn::Nack:
            c = Order(a.nackPackets, b.nackPackets);
            break;
        case QualityColumn::Nacked:
            c = Order(a.nackedPackets, b.nackedPackets);
            break;
        case QualityColumn::Pli:
            c = Order(a.pliCount, b.pliCount);
            break;
        case QualityColumn::Fir:
            c = Order(a.firCount, b.firCount);
            break;
        case QualityColumn::Remb:
            c = Order(a.rembBitsPerSecond, b.rembBitsPerSecond);
            break;
        case QualityColumn::Peer:
            c = a.peer.compare(b.peer);
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
            break;
        case QualityColumn::Count:
            break;
    }
    // Equal figures keep the order the streams appeared in, so that rows
    // with the same figure do not trade places from one cycle to the next.
    if (c == 0) c = Order(a.arrival, b.arrival);
    // Descending order turns everything round, the tie-break and the place of unknown figures
    // included: blanks then come first, and of equal rows the latest arrival. Both tests are
    // strict, as std::sort requires of its comparison.
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void QualityTableModel::sort(int column, Qt::SortOrder order) {
    // Qt passes -1 for no sorting; any other column out of range is treated the same way.
    m_sortColumn = column >= 0 && column < kColumns ? column : -1;
    m_sortOrder = order;
    Resort();
}

void QualityTableModel::Resort() {
    const auto before = [this](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) { return Before(*a, *b); };
    // One linear pass spares the views a layout change on cycles where no row has to move. As no
    // two rows tie, rows already in order are exactly what the sort would give.
    if (std::is_sorted(m_rows.begin(), m_rows.end(), before)) return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after layoutAboutToBeChanged, because views may make persistent indexes, such as those
    // of a selection, in answer to it.
    const QModelIndexList from = persistentIndexList();
    std::vector<const Row*> held;
    held.reserve(size_t(from.size()));
    // Notes the row behind each index, not its number. The row objects stay where they are while
    // the sort moves their owners, so these pointers hold across it.
    for (const QModelIndex& index : from) held.push_back(m_rows[size_t(index.row())].get());
    std::sort(m_rows.begin(), m_rows.end(), before);
    // Has to come before the new indexes are built, since they read each row's index.
    Renumber(0);
    QModelIndexList to;
    to.reserve(from.size());
    // Keeps a selection on its stream: if the row at 5 is now at 2, its index becomes row 2 in the
    // same column. `from` and `to` must match entry by entry.
    for (qsizetype i = 0; i < from.size(); ++i) to.push_back(index(held[size_t(i)]->index, from[i].column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows above `from` must already be numbered right. A `from` equal to the row count does nothing,
// as after removing the bottom rows.
void QualityTableModel::Renumber(int from) {
    for (size_t i = size_t(from); i < m_rows.size(); ++i) m_rows[i]->index = int(i);
}

}  // namespace kestrine
