// SPDX-License-Identifier: Apache-2.0
#include "quality/ui/quality_chart.h"

#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <QDateTime>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quality/stream_quality.h"
#include "ui_shared/string_table.h"

namespace kestrine {
namespace {

// Draws loss against a left percent axis, and jitter and round trip against a shared right axis in
// milliseconds, all over one time axis. Follow and Unfollow empty the lines and note which stream
// is wanted; the points come with the next Refresh, which looks the stream up again by direction
// and SSRCs, so no pointer to it outlives the call. Refresh replaces all the points once the
// stream's report count or latest report time has moved, and FitAxes then scales the axes from
// what the series hold. Clear and FitAxes need the series and axes that the constructor makes.
QLineSeries* AddSeries(QChart* chart, const char* name, QColor colour) {
    auto* series = new QLineSeries(chart);
    series->setName(QString::fromLatin1(name));
    QPen pen(colour);
    pen.setWidthF(1.5);
    series->setPen(pen);
    // A report every few seconds gives few points: each is marked, so that
    // a single one shows too.
    series->setPointsVisible(true);
    series->setMarkerSize(4);
    chart->addSeries(series);
    return series;
}

QValueAxis* AddValueAxis(QChart* chart, const char* title, Qt::Alignment side) {
    auto* axis = new QValueAxis(chart);
    axis->setTitleText(QString::fromLatin1(title));
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setRange(0, 10);
    chart->addAxis(axis, side);
    return axis;
}

// The series and both axes must already be in the chart, since Qt Charts attaches only axes the
// chart knows to a series it holds.
void Attach(QLineSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    series->attachAxis(x);
    series->attachAxis(y);
}

// The largest y of the series, at least `floor`, so an all-zero line sits
// on the axis instead of filling it.
double Top(std::initializer_list<const QList<QPointF>*> lists, double floor) {
    // A tenth of headroom goes on top: with a floor of 5, an all-zero line gives 5.5 and a peak of
    // 20 gives 22.
    double top = floor;
    for (const QList<QPointF>* points : lists)
        for (const QPointF& p : *points) top = std::max(top, p.y());
    return top * 1.1;
}

}  // namespace

QualityChart::QualityChart(QWidget* parent) : QChartView(parent) {
    setObjectName(QStringLiteral("qualityChart"));
    setRenderHint(QPainter::Antialiasing);
    auto* chart = new QChart;
    chart->setFont(font());
    chart->setTitleFont(font());
    chart->legend()->setFont(font());
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);

    m_time = new QDateTimeAxis(chart);
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    m_time->setTickCount(4);
    chart->addAxis(m_time, Qt::AlignBottom);
    m_percent = AddValueAxis(chart, "%", Qt::AlignLeft);
    m_ms = AddValueAxis(chart, "ms", Qt::AlignRight);

    m_loss = AddSeries(chart, "Interval loss %", QColor(200, 40, 40));
    m_jitter = AddSeries(chart, "Jitter ms", QColor(220, 130, 0));
    m_rtt = AddSeries(chart, "RTT ms", QColor(40, 90, 200));
    Attach(m_loss, m_time, m_percent);
    Attach(m_jitter, m_time, m_ms);
    Attach(m_rtt, m_time, m_ms);
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(m_time), static_cast<QAbstractAxis*>(m_percent),
                                static_cast<QAbstractAxis*>(m_ms)}) {
        axis->setLabelsFont(font());
        axis->setTitleFont(font());
    }
    setChart(chart);  // the view owns it
    // Comes last because it clears the series and fits the axes, which must all exist by now.
    Unfollow();
}

QualityChart::~QualityChart() = default;

void QualityChart::Follow(bool sent, uint32_t sender, uint32_t receiver, const QString& name) {
    Clear();
    m_stream = Followed{sent, sender, receiver};
    chart()->setTitle(name);
}

void QualityChart::Unfollow() {
    Clear();
    m_stream.reset();
    chart()->setTitle(QString::fromLatin1(str::kQualityChartIdle));
}

void QualityChart::Clear() {
    m_loss->clear();
    m_jitter->clear();
    m_rtt->clear();
    // Forgetting what was drawn makes the next Refresh fill the chart even when the same stream is
    // followed again.
    m_drawnReports = m_drawnUs = 0;
    FitAxes();
}

void QualityChart::Refresh(const StreamQuality& quality) {
    if (!m_stream) return;
    const QualityStream* stream = quality.Find(m_stream->sent, m_stream->sender, m_stream->receiver);
    // The count alone would miss a stream that went and came back with as many reports; the time
    // of the latest one tells them apart.
    if (!stream || (stream->reports == m_drawnReports && stream->latest.timeUs == m_drawnUs)) return;
    m_drawnReports = stream->reports;
    m_drawnUs = stream->latest.timeUs;

    // At most a history's worth of points: replacing them all at once costs
    // less than working out which of them the history let go.
    QList<QPointF> loss, jitter, rtt;
    std::vector<HistoryPoint> history;
    quality.History(*stream, history);
    for (const HistoryPoint& p : history) {
        // The time axis counts milliseconds since the epoch, so 1,500,999 us is drawn at 1500.
        const double ms = double(p.timeUs / 1000);
        // NaN marks a figure the report did not give. Its point is left out, and the line joins
        // the known points on either side.
        if (!std::isnan(p.intervalLossPercent)) loss.append(QPointF(ms, p.intervalLossPercent));
        if (!std::isnan(p.jitterMs)) jitter.append(QPointF(ms, p.jitterMs));
        if (!std::isnan(p.rttMs)) rtt.append(QPointF(ms, p.rttMs));
    }
    m_loss->replace(loss);
    m_jitter->replace(jitter);
    m_rtt->replace(rtt);
    FitAxes();
}

void QualityChart::FitAxes() {
    const QList<QPointF> loss = m_loss->points();
    const QList<QPointF> jitter = m_jitter->points();
    const QList<QPointF> rtt = m_rtt->points();
    double first = 0, last = 0;
    bool any = false;
    for (const QList<QPointF>* points : {&loss, &jitter, &rtt}) {
        for (const QPointF& p : *points) {
            first = any ? std::min(first, p.x()) : p.x();
            last = any ? std::max(last, p.x()) : p.x();
            any = true;
        }
    }
    // With no point at all the axis is centred on the wall clock, a second either way.
    if (!any) first = last = double(QDateTime::currentMSecsSinceEpoch());
    // A single report still gets a span of time around it.
    if (last - first < 2000) {
        // Points at 10,000 and 10,500 ms, for example, give an axis from 9,250 to 11,250.
        const double middle = (first + last) / 2;
        first = middle - 1000;
        last = middle + 1000;
    }
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(qint64(first)), QDateTime::fromMSecsSinceEpoch(qint64(last)));
    m_percent->setRange(0, Top({&loss}, 5));
    // Widens the range just set to round tick values, so it has to follow setRange.
    m_percent->applyNiceNumbers();
    m_ms->setRange(0, Top({&jitter, &rtt}, 10));
    m_ms->applyNiceNumbers();
}

}  // namespace kestrine
