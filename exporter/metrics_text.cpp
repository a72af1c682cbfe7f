// SPDX-License-Identifier: Apache-2.0
#include "exporter/metrics_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "exporter/label_value.h"
#include "monitor/number_text.h"
#include "monitor/traffic_counters.h"

namespace kestrine::exporter {
namespace {

// Renders one poll cycle's figures as a page in the Prometheus text format. Render first has
// SelectStreams pick the streams to export and builds their label texts, then appends the traffic
// counters, one family per stream figure, the service's state and the exporter's own counts. The
// format wants all lines of a family together, so each AppendFamily is followed by that family's
// samples before the next begins, even where this means walking the same rows again. Render keeps
// a running total, label buffers and the last page's size between calls, so one object must not
// render on two threads at once.
struct KindName {
    TrafficKind kind;
    // Goes into the label as it stands, not through AppendLabelValue, so it must hold no quote,
    // backslash or line feed. Changing one starts a new time series in Prometheus.
    const char* name;
};
// The RTCP rows of the statistics tables; RTP has its own metric.
constexpr std::array<KindName, 6> kRtcpKinds{{{TrafficKind::Rtcp, "rtcp"},
                                              {TrafficKind::BadRtcp, "bad"},
                                              {TrafficKind::Sr, "sr"},
                                              {TrafficKind::Rr, "rr"},
                                              {TrafficKind::Sdes, "sdes"},
                                              {TrafficKind::Bye, "bye"}}};

// The traffic and the stream families share these words, so queries can match them on the same
// direction label.
const char* DirectionName(bool sent) { return sent ? "sent" : "received"; }

// `help` is written unescaped: a line feed in it would break the page. `name` must be the very
// name given to AppendSample, or the samples lose their type and help.
void AppendFamily(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Integers are written exactly, without passing through a double, so a large byte counter loses no
// digits here. A floating-point value gets the shortest text that reads back as the same number,
// with a point for the decimals in any locale.
template <class Number>
void AppendNumber(std::string& out, Number value) {
    if constexpr (std::is_floating_point_v<Number>) {
        // The format's own spellings; to_chars would write "nan" and "inf".
        if (std::isnan(value)) {
            out += "NaN";
            return;
        }
        if (std::isinf(value)) {
            out += value > 0 ? "+Inf" : "-Inf";
            return;
        }
    }
    // A 64-bit integer needs at most 20 characters and a double 24, so the result's error code is
    // not looked at. A wider number type would need this checked again.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// `labels` is the inside of the braces, empty for none.
template <class Number>
void AppendSample(std::string& out, std::string_view name, std::string_view labels, Number value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    // No timestamp follows the value, so Prometheus uses the time of the scrape.
    out += ' ';
    AppendNumber(out, value);
    out += '\n';
}

// These labels together identify a stream's series: when one changes, as when a CNAME does,
// Prometheus sees a new series. The CNAMEs go through AppendLabelValue since they can hold any
// bytes; the other values need no escaping.
void AppendStreamLabels(std::string& out, const StreamRow& stream) {
    out += "direction=\"";
    out += DirectionName(stream.sent);
    out += "\",sender_ssrc=\"";
    // The temporary HexText lasts to the end of the statement, so its characters are copied before
    // it goes.
    out += HexText(stream.senderSsrc).view();
    out += "\",receiver_ssrc=\"";
    out += HexText(stream.receiverSsrc).view();
    out += "\",sender_cname=\"";
    AppendLabelValue(out, stream.senderCname);
    out += "\",receiver_cname=\"";
    AppendLabelValue(out, stream.receiverCname);
    out += '"';
}

// Every direction and kind gets a sample even at 0, so 12 a family for the RTCP ones, and a series
// exists before its first packet. The kinds overlap, a compound packet and the SR inside it each
// having a row, so a sum over `kind` is no total.
void AppendTraffic(std::string& out, const TrafficCounters& counters) {
    std::string labels;
    AppendFamily(out, "kestrine_rtcp_packets_total", "counter",
                 "RTCP seen, as the statistics tables count it: kind rtcp counts compound packets (one a "
                 "datagram), bad the packets that do not hold what they claim, sr, rr, sdes and bye the packets "
                 "of each type.");
    for (const bool sent : {true, false})
        for (const KindName& kind : kRtcpKinds) {
            labels = std::string("direction=\"") + DirectionName(sent) + "\",kind=\"" + kind.name + '"';
            AppendSample(out, "kestrine_rtcp_packets_total", labels, counters.Packets(sent, kind.kind));
        }
    AppendFamily(out, "kestrine_rtcp_bytes_total", "counter",
                 "Bytes of the RTCP counted in kestrine_rtcp_packets_total, by the same labels.");
    // The same loops again, since byte samples written in the packet loop would split both
    // families.
    for (const bool sent : {true, false})
        for (const KindName& kind : kRtcpKinds) {
            labels = std::string("direction=\"") + DirectionName(sent) + "\",kind=\"" + kind.name + '"';
            AppendSample(out, "kestrine_rtcp_bytes_total", labels, counters.Bytes(sent, kind.kind));
        }
    AppendFamily(out, "kestrine_rtp_packets_total", "counter",
                 "RTP packets that senders say in their SRs they sent, each SR adding what its sender sent "
                 "since its previous one.");
    for (const bool sent : {true, false})
        AppendSample(out, "kestrine_rtp_packets_total", std::string("direction=\"") + DirectionName(sent) + '"',
                     counters.Packets(sent, TrafficKind::Rtp));
    AppendFamily(out, "kestrine_rtp_bytes_total", "counter",
                 "RTP payload octets that senders say in their SRs they sent, counted as kestrine_rtp_packets_total.");
    for (const bool sent : {true, false})
        AppendSample(out, "kestrine_rtp_bytes_total", std::string("direction=\"") + DirectionName(sent) + '"',
                     counters.Bytes(sent, TrafficKind::Rtp));
}

// The up gauge is on every page, while the four counts depend on what the service offers.
void AppendService(std::string& out, const ServiceState& service) {
    AppendFamily(out, "kestrine_exporter_service_up", "gauge",
                 "1 when the capture service took the exporter's start and answered its last poll cycle, else 0.");
    AppendSample(out, "kestrine_exporter_service_up", "", service.up ? 1 : 0);
    // Empty until counts were first read, and again when the service does not offer them. After a
    // failed request the last counts are still here, beside an up of 0.
    if (!service.stats) return;
    // The service counts from the client's START: a service that restarted,
    // or a connection made anew, starts them again, as a counter reset.
    const CaptureStats& stats = *service.stats;
    AppendFamily(out, "kestrine_service_records_captured_total", "counter",
                 "RTCP records the capture service took for this exporter since it was started.");
    AppendSample(out, "kestrine_service_records_captured_total", "", stats.captured);
    AppendFamily(out, "kestrine_service_records_queued_total", "counter",
                 "Records the capture service queued for this exporter since it was started.");
    AppendSample(out, "kestrine_service_records_queued_total", "", stats.queued);
    AppendFamily(out, "kestrine_service_records_dropped_total", "counter",
                 "Records the capture service dropped for this exporter because its queue was full.");
    AppendSample(out, "kestrine_service_records_dropped_total", "", stats.dropped);
    AppendFamily(out, "kestrine_service_kernel_dropped_total", "counter",
                 "Packets the kernel dropped before the capture service saw them (0 for a file replay).");
    AppendSample(out, "kestrine_service_kernel_dropped_total", "", stats.kernelDropped);
}

}  // namespace

std::string MetricsText::Render(const MonitorCore& monitor, const ServiceState& service) {
    SelectStreams(monitor.streams(true), monitor.streams(false), monitor.quality(), monitor.sources(), m_maxStreams,
                  m_streams);
    // Adds up per render, not per distinct stream: three streams left out in each of four renders
    // make 12. An extra Render within a cycle would count them again.
    m_omittedTotal += m_streams.omitted;

    // Each stream's labels are made once and used by each of its series.
    m_labels.clear();
    m_labelEnds.clear();
    // Only end offsets are kept, because m_labels may move its storage as it grows and views taken
    // here would dangle. Labels of 90 and 100 bytes give the ends 90 and 190.
    for (const StreamRow& stream : m_streams.rows) {
        AppendStreamLabels(m_labels, stream);
        m_labelEnds.push_back(m_labels.size());
    }
    // With those ends, stream 1 starts at 90 and is 100 bytes long. The view holds only while
    // m_labels stays unchanged, so the loop above must be finished first.
    auto labelsOf = [this](size_t i) {
        const size_t begin = i == 0 ? 0 : m_labelEnds[i - 1];
        return std::string_view(m_labels).substr(begin, m_labelEnds[i] - begin);
    };

    std::string out;
    // Room for the last page, an eighth more and 4096 bytes: after a page of 8,000 bytes that is
    // 13,096. It only saves reallocations; a longer page still grows.
    out.reserve(m_lastSize + m_lastSize / 8 + 4096);
    AppendTraffic(out, monitor.counters());

    // One family at a time, every stream in it; a figure not known for a
    // stream gives it no sample.
    auto family = [&](std::string_view name, std::string_view help, auto figure) {
        AppendFamily(out, name, "gauge", help);
        // The test is on the optional and not on the number, so a known 0 is exported. A family
        // without any known figure still gets its HELP and TYPE lines.
        for (size_t i = 0; i < m_streams.rows.size(); ++i)
            if (const std::optional<double> value = figure(m_streams.rows[i]))
                AppendSample(out, name, labelsOf(i), *value);
    };
    // The raw fields cannot say "unknown" themselves, so `reported` decides here and in the next
    // family. A fraction of 64 gives 0.25, and the largest, 255, gives about 0.996, never 1.
    family("kestrine_stream_fraction_lost_ratio",
           "Fraction lost of the stream's latest reception report (the 8-bit fraction / 256).",
           [](const StreamRow& s) { return s.reported ? std::optional<double>(s.fractionLost / 256.0) : std::nullopt; });
    // Duplicates can take this below zero and it can fall between reports, so it is a gauge and
    // not a counter.
    family("kestrine_stream_cumulative_lost",
           "Cumulative number of packets lost of the stream's latest reception report (signed).",
           [](const StreamRow& s) { return s.reported ? std::optional<double>(s.cumulativeLost) : std::nullopt; });
    family("kestrine_stream_jitter_seconds",
           "Interarrival jitter of the stream's latest reception report, once the sender's clock rate is known "
           "from its SRs.",
           [](const StreamRow& s) { return s.jitterSeconds; });
    family("kestrine_stream_interval_loss_ratio",
           "Packets lost over packets expected between the stream's last two reception reports.",
           [](const StreamRow& s) { return s.intervalLossRatio; });
    family("kestrine_stream_rtt_seconds",
           "Round trip of the stream's latest reception report that names an SR this host sent.",
           [](const StreamRow& s) { return s.rttSeconds; });
    family("kestrine_stream_mos_estimate",
           "Estimated mean opinion score (1 to 4.5) of an audio stream, from its loss, round trip and jitter.",
           [](const StreamRow& s) { return s.mos; });
    // The endpoint families carry what the receiver says of the stream, under names of their own,
    // so they never mix with the monitor's estimate above.
    family("kestrine_stream_endpoint_mos_lq",
           "MOS-LQ (listening quality) that the stream's receiver reports of it in RTCP XR VoIP metrics.",
           [](const StreamRow& s) { return s.endpointMosLq; });
    family("kestrine_stream_endpoint_mos_cq",
           "MOS-CQ (conversational quality) that the stream's receiver reports of it in RTCP XR VoIP metrics.",
           [](const StreamRow& s) { return s.endpointMosCq; });
    family("kestrine_stream_endpoint_r_factor",
           "R factor that the stream's receiver reports of it in RTCP XR VoIP metrics.",
           [](const StreamRow& s) { return s.endpointRFactor; });
    family("kestrine_stream_endpoint_round_trip_delay_seconds",
           "Round trip that the stream's receiver reports in RTCP XR VoIP metrics.",
           [](const StreamRow& s) { return s.endpointRoundTripSeconds; });
    // Covers one summary and not the stream's life, so it can go down from one page to the next.
    family("kestrine_stream_endpoint_lost_packets",
           "Packets lost over the sequence numbers of the receiver's latest RTCP XR statistics summary.",
           [](const StreamRow& s) { return s.summaryLost; });
    family("kestrine_stream_endpoint_duplicate_packets",
           "Duplicate packets of the receiver's latest RTCP XR statistics summary.",
           [](const StreamRow& s) { return s.summaryDuplicates; });
    // Stays in timestamp units, unlike kestrine_stream_jitter_seconds: 160 units are 20 ms at 8000
    // Hz but about 3.3 ms at 48000 Hz. Compare it only between streams of the same clock rate.
    family("kestrine_stream_endpoint_mean_jitter",
           "Mean jitter (RTP timestamp units) of the receiver's latest RTCP XR statistics summary.",
           [](const StreamRow& s) { return s.summaryMeanJitter; });
    family("kestrine_stream_transport_loss_ratio",
           "Media packets that congestion-control feedback (transport-wide or RFC 8888) reported not received, "
           "over all it covered, in the latest 5 s of it.",
           [](const StreamRow& s) { return s.transportLossRatio; });

    AppendService(out, service);
    AppendFamily(out, "kestrine_exporter_streams", "gauge", "Streams exported now.");
    // Counts the rows after the limit was applied, so it matches the streams on this page.
    AppendSample(out, "kestrine_exporter_streams", "", m_streams.rows.size());
    AppendFamily(out, "kestrine_exporter_streams_omitted_total", "counter",
                 "Streams left out by the limit on exported streams, added up over poll cycles (each cycle adds "
                 "the streams it left out).");
    AppendSample(out, "kestrine_exporter_streams_omitted_total", "", m_omittedTotal);
    // Only once something was: no ordinary traffic reaches the table limit.
    const MonitorCore::LeftOut left = monitor.leftOut();
    // One nonzero count brings out both samples: 3 streams and 0 sources are written as 3 and 0.
    if (left.streams != 0 || left.sources != 0) {
        AppendFamily(out, "kestrine_not_shown_total", "counter",
                     "Streams and sources that the monitor's table limit left out or pushed out (a spray of "
                     "forged SSRCs), each counted once.");
        AppendSample(out, "kestrine_not_shown_total", "table=\"streams\"", left.streams);
        AppendSample(out, "kestrine_not_shown_total", "table=\"sources\"", left.sources);
    }
    // Sizes the buffer of the next render.
    m_lastSize = out.size();
    return out;
}

}  // namespace kestrine::exporter
