// SPDX-License-Identifier: Apache-2.0
#pragma once
// The chart of one stream over time: interval loss % on the left scale,
// jitter and round trip in milliseconds on the right, one point per report
// in the stream's history where the figure was known. It follows the stream
// it was given as new reports come; a stream that goes keeps its last chart.

#include <QtCharts/QChartView>

#include <cstdint>
#include <optional>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace kestrine {

class StreamQuality;

class QualityChart : public QChartView {
    Q_OBJECT
public:
    explicit QualityChart(QWidget* parent = nullptr);
    ~QualityChart() override;

    // Charts this stream from the next Refresh on; `name` titles the chart.
    void Follow(bool sent, uint32_t sender, uint32_t receiver, const QString& name);
    // Charts nothing.
    void Unfollow();
    // Brings the series up to date with the followed stream's history.
    void Refresh(const StreamQuality& quality);

    bool following() const { return m_stream.has_value(); }
    QLineSeries* lossSeries() const { return m_loss; }
    QLineSeries* jitterSeries() const { return m_jitter; }
    QLineSeries* rttSeries() const { return m_rtt; }

private:
    struct Followed {
        bool sent = false;
        uint32_t sender = 0;
        uint32_t receiver = 0;
    };
    void Clear();
    void FitAxes();

    QLineSeries* m_loss = nullptr;
    QLineSeries* m_jitter = nullptr;
    QLineSeries* m_rtt = nullptr;
    QDateTimeAxis* m_time = nullptr;
    QValueAxis* m_percent = nullptr;
    QValueAxis* m_ms = nullptr;
    std::optional<Followed> m_stream;
    // The latest report drawn: the chart is redrawn only when it moved.
    uint64_t m_drawnReports = 0;
    uint64_t m_drawnUs = 0;
};

}  // namespace kestrine
