// SPDX-License-Identifier: Apache-2.0
#pragma once
// The streams of both directions and their quality figures: what the walk's
// report blocks, SRs and feedback do to them. One lookup finds a report
// block's row and its figures; the figures age and go with the row.

#include <cstdint>
#include <span>
#include <vector>

#include "monitor/source_table.h"
#include "monitor/stream_table.h"
#include "quality/quality_stream.h"
#include "quality/stream_quality.h"

namespace kestrine {

class Streams final : public QualityStreams {
public:
    Streams();
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    StreamTable& table(bool sent) { return sent ? m_sent : m_received; }
    const StreamTable& table(bool sent) const { return sent ? m_sent : m_received; }
    const StreamQuality& quality() const { return m_quality; }
    StreamQuality& quality() { return m_quality; }

    // The walk's report block row (StreamTable::Update), in poll cycle `cycle`.
    void UpdateRow(bool sent, uint32_t sender, uint32_t receiver, int32_t fractionLost, int32_t cumulativeLost,
                   uint32_t jitter, const SourceTable& sources, uint64_t cycle);
    // The block whose row UpdateRow wrote last, with all its fields: the
    // stream's quality figures.
    void AddReportBlock(bool sent, uint32_t reporter, const ReportBlock& block);
    // Feedback goes to the stream of its own direction, else to that of the
    // other (a host may see the reports of a pair one way and its feedback
    // the other); a pair with neither becomes a stream of its own direction,
    // figures without a row until its first report block.
    void AddFeedback(bool sent, std::span<const uint8_t> packet);
    // An XR packet, its streams found as feedback's are.
    void AddExtendedReport(bool sent, std::span<const uint8_t> packet);
    // The aging step of `cycle`, for the rows and their figures.
    void Age(uint64_t cycle);
    // The latest figures of the streams whose sender's clock rate became
    // known or changed since the last call, worked out again with it. Costs
    // a pass over the streams when some rate changed, nothing otherwise.
    void SettleFigures();
    void Clear();
    void SetLimit(size_t limit);

    // Whether the quality figures are worked out (not by default), and
    // whether they keep their history (StreamQuality::KeepHistory). Each
    // change forgets the figures.
    void KeepFigures(bool keep);
    void KeepHistory(bool keep);
    bool keepsFigures() const { return m_keepFigures; }

    // QualityStreams.
    const QualityStream* Find(bool sent, uint32_t sender, uint32_t receiver) const override;
    size_t count() const override { return m_withFigures; }
    void Collect(std::vector<const QualityStream*>& out) const override;

private:
    void ReleaseDisplaced(StreamTable& table);
    // The figures of the pair in this direction, else the other, else made
    // in this one; null when the bound leaves it out.
    QualityStream* FindOrMake(bool sent, uint32_t sender, uint32_t receiver);
    // Every stream's figures forgotten, kept or not as m_keepFigures says.
    void DropFigures();

    StreamTable m_sent;
    StreamTable m_received;
    StreamQuality m_quality;
    bool m_keepFigures = false;
    size_t m_withFigures = 0;          // streams open in both tables
    std::vector<uint64_t> m_agedOut;  // reused by every Age
};

}  // namespace kestrine
