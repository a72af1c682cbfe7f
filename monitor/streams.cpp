// SPDX-License-Identifier: Apache-2.0
#include "monitor/streams.h"

#include <algorithm>

namespace kestrine {

// Keeps the sent and received stream tables and the quality figures in step, and counts the
// streams whose figures are open. A report block takes two calls in order: UpdateRow finds or
// makes the stream, then AddReportBlock fills the figures that this lookup left behind. Feedback
// and extended reports look up their own streams and may start one without a row. When a table
// drops a stream it leaves the key in a list, which is drained here to settle the count and the
// quality side.
Streams::Streams() { m_quality.SetStreams(this); }

void Streams::ReleaseDisplaced(StreamTable& table) {
    for (const uint64_t key : table.displacedWithFigures()) {
        m_quality.Release(key);
        --m_withFigures;
    }
    table.displacedWithFigures().clear();
}

void Streams::UpdateRow(bool sent, uint32_t sender, uint32_t receiver, int32_t fractionLost, int32_t cumulativeLost,
                        uint32_t jitter, const SourceTable& sources, uint64_t cycle) {
    StreamTable& streams = table(sent);
    streams.Update(sender, receiver, fractionLost, cumulativeLost, jitter, sources, cycle);
    if (m_keepFigures && !streams.displacedWithFigures().empty()) ReleaseDisplaced(streams);
}

void Streams::AddReportBlock(bool sent, uint32_t reporter, const ReportBlock& block) {
    // Null when the table left the stream out or keeps no figures, so UpdateRow need not pass on
    // Update's result. The pointer is that of the last Update, so this call must directly follow
    // UpdateRow for the same direction.
    QualityStream* stream = table(sent).LastFigures();
    if (!stream) return;
    if (!stream->open) {
        // If opening fails the row stays without figures, and the stream's next block tries again.
        if (!m_quality.Open(*stream, sent, NormalisedSsrc(block.ssrc), NormalisedSsrc(reporter))) return;
        ++m_withFigures;
    }
    m_quality.AddReportBlock(*stream, sent, block);
}

QualityStream* Streams::FindOrMake(bool sent, uint32_t sender, uint32_t receiver) {
    if (QualityStream* own = table(sent).Hear(sender, receiver, false)) return own;
    if (QualityStream* other = table(!sent).Hear(sender, receiver, false)) return other;
    // The first RTCP that names the pair: the stream starts with it.
    QualityStream* made = table(sent).Hear(sender, receiver, true);
    if (!made) return nullptr;
    if (!made->open) {
        if (!m_quality.Open(*made, sent, sender, receiver)) {
            // Otherwise an entry with neither row nor figures would take up room in the table; one
            // that has a row is kept.
            table(sent).DropUnopened(sender, receiver);
            return nullptr;
        }
        ++m_withFigures;
    }
    return made;
}

void Streams::AddFeedback(bool sent, std::span<const uint8_t> packet) {
    if (!m_keepFigures) return;
    m_quality.AddFeedback(packet, [this, sent](uint32_t s, uint32_t r) { return FindOrMake(sent, s, r); });
    // Only this direction can have displaced a stream, as the other table is never asked to make
    // one.
    if (!table(sent).displacedWithFigures().empty()) ReleaseDisplaced(table(sent));
}

void Streams::AddExtendedReport(bool sent, std::span<const uint8_t> packet) {
    if (!m_keepFigures) return;
    m_quality.AddExtendedReport(packet, [this, sent](uint32_t s, uint32_t r) { return FindOrMake(sent, s, r); });
    if (!table(sent).displacedWithFigures().empty()) ReleaseDisplaced(table(sent));
}

void Streams::Age(uint64_t cycle) {
    // Must come before the tables age: removal blanks a stream's figures, and a changed rate could
    // no longer reach them.
    SettleFigures();
    m_sent.Age(cycle);
    m_received.Age(cycle);
    if (!m_keepFigures) return;
    // Both directions' streams are logged as one cycle's, in SSRC order.
    m_agedOut.clear();
    for (StreamTable* streams : {&m_sent, &m_received}) {
        m_agedOut.insert(m_agedOut.end(), streams->agedWithFigures().begin(), streams->agedWithFigures().end());
        streams->agedWithFigures().clear();
    }
    // Only streams with open figures are listed: with 5 open, 2 aged out of sent and 1 out of
    // received leave 2.
    m_withFigures -= m_agedOut.size();
    m_quality.LogAgedOut(m_agedOut);
    m_quality.Age();
}

void Streams::SettleFigures() {
    if (!m_keepFigures || !m_quality.ratesChanged()) return;
    const std::vector<uint32_t> senders = m_quality.TakeRateChanges();
    for (StreamTable* streams : {&m_sent, &m_received})
        streams->ForEachFigures([&](QualityStream& figures) {
            // The binary search relies on the senders being in ascending order.
            if (std::binary_search(senders.begin(), senders.end(), figures.sender)) m_quality.Refigure(figures);
        });
}

void Streams::Clear() {
    m_sent.Clear();
    m_received.Clear();
    m_quality.Clear();
    m_withFigures = 0;
}

void Streams::SetLimit(size_t limit) {
    // Each table gets the whole limit: with 1000, both together may hold 2000 streams.
    m_sent.SetLimit(limit);
    m_received.SetLimit(limit);
    m_quality.SetLimit(limit);
}

void Streams::DropFigures() {
    // Passing the unchanged setting still blanks every slot's figures, while the rows stay.
    m_sent.KeepFigures(m_keepFigures);
    m_received.KeepFigures(m_keepFigures);
    m_withFigures = 0;
}

void Streams::KeepFigures(bool keep) {
    m_keepFigures = keep;
    DropFigures();
    m_quality.Clear();
}

void Streams::KeepHistory(bool keep) {
    if (keep == m_quality.keepsHistory()) return;
    m_quality.KeepHistory(keep);  // forgets the sources, history and events
    DropFigures();                // and the figures that name them go too
}

const QualityStream* Streams::Find(bool sent, uint32_t sender, uint32_t receiver) const {
    return table(sent).FindFigures(sender, receiver);
}

void Streams::Collect(std::vector<const QualityStream*>& out) const {
    // The pointers lead into the tables' own vectors, so a stream added later may invalidate them.
    m_sent.CollectFigures(out);
    m_received.CollectFigures(out);
}

}  // namespace kestrine
