// SPDX-License-Identifier: Apache-2.0
#include "exporter/metrics_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "exporter/label_value.h"
#include "monitor/stream_table.h"
#include "tests/exporter/exporter_fixture.h"
#include "tests/quality/planted_records.h"

namespace kestrine::exporter {
namespace {

using namespace test;
using Texts = std::vector<std::string>;

// Tests the text of a metrics page after feeding hand-built RTCP records to a monitor and
// rendering it. The page tests share a fixture that is itself the monitor: a test feeds records,
// renders, then picks out one metric's lines with Samples. A page shows the monitor's tables as
// they stand at that moment, so feeding and ageing must come before the render meant to show them.
// The renderer also carries state from one render to the next, a running count of omitted streams.
// Label escaping is tested apart, without a monitor.
TEST(LabelValueTest, EscapesWhatTheFormatNeedsAndMakesUtf8Valid) {
    struct Case {
        const char* what;
        std::string raw;
        std::string written;
    };
    // A broken sequence is replaced as a unit: the cut-short E2 82 gives one U+FFFD (EF BF BD),
    // while C0 AF gives two, because C0 can never lead and AF is then a stray continuation byte.
    // In the row that mixes both jobs, FF is repaired and the quote, backslash and line feed after
    // it are still escaped.
    const Case cases[] = {
        {"plain", "alice@192.0.2.1", "alice@192.0.2.1"},
        {"double quote", "say \"hi\"", "say \\\"hi\\\""},
        {"backslash", "C:\\rtp", "C:\\\\rtp"},
        {"line feed", "two\nlines", "two\\nlines"},
        {"tab and carriage return stay", "a\tb\rc", "a\tb\rc"},
        {"valid UTF-8 stays", "J\xC3\xBCrgen \xE2\x82\xAC", "J\xC3\xBCrgen \xE2\x82\xAC"},
        {"a byte that cannot lead", "a\xFF-b", "a\xEF\xBF\xBD-b"},
        {"a sequence cut short", "x\xE2\x82", "x\xEF\xBF\xBD"},
        {"an overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"escaping after repair", "\xFF\"\\\n", "\xEF\xBF\xBD\\\"\\\\\\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        std::string out = "x=\"";
        // The value is appended: the prefix must survive, and the expected text has no closing
        // quote, so the caller has to add it.
        AppendLabelValue(out, c.raw);
        EXPECT_EQ(out, "x=\"" + c.written) << c.what;
    }
}

// The fixture inherits the monitor, so tests call Feed, AgeTables and SetTableLimit directly and
// Render passes *this. GoogleTest builds a new fixture for each test, so tables and counters start
// empty, but `text` lives through all renders of one test. A `service` left untouched means the
// service gave no counts.
struct MetricsTextTest : ::testing::Test, FedMonitor {
    MetricsText text;
    ServiceState service;

    std::string Render() { return text.Render(*this, service); }
};

// Compared as plain text, so the label order matters. SSRCs are written in upper-case hex without
// leading zeros: 0xB0B becomes B0B. The braces are left out for the callers to add.
const char kAliceToBob[] =
    "direction=\"received\",sender_ssrc=\"A11CE\",receiver_ssrc=\"B0B\",sender_cname=\"alice@x\","
    "receiver_cname=\"bob@y\"";

TEST_F(MetricsTextTest, StreamsCarryTheirRowsFiguresAndNoSeriesForAnSrWithoutBlocks) {
    // A block is read here as sender SSRC, fraction lost in 256ths, 24-bit cumulative lost and
    // jitter. The names come from two separate records, and the row must end up with both.
    Feed(false, Cat({Rr(0xB0B, {{0xA11CE, 64, 0xFFFFFF, 900}}), Sdes({{0xB0B, {{1, "bob@y"}}}})}));
    Feed(false, Sdes({{0xA11CE, {{1, "alice@x"}}}}));
    Feed(false, Rr(0xB0B, {{0xA11CE, 128, 12, 950}}));  // the row keeps the latest report
    Feed(true, Sr(0xC0C0A, 10, 1000));                  // S → (0): no figures
    // 0x7FFFFF is the largest positive value of a signed 24-bit field, so it must come out as
    // 8388607.
    Feed(true, Rr(0xD, {{0xE, 0, 0x7FFFFF, 0}}));
    const std::string page = Render();

    // The sent row comes first although the received one was fed first: the page lists sent
    // streams before received ones. The latest report's fraction of 128 gives 128 / 256 = 0.5.
    EXPECT_EQ(Samples(page, "kestrine_stream_fraction_lost_ratio"),
              (Texts{"kestrine_stream_fraction_lost_ratio{direction=\"sent\",sender_ssrc=\"E\",receiver_ssrc=\"D\","
                     "sender_cname=\"\",receiver_cname=\"\"} 0",
                     std::string("kestrine_stream_fraction_lost_ratio{") + kAliceToBob + "} 0.5"}));
    EXPECT_EQ(Samples(page, "kestrine_stream_cumulative_lost"),
              (Texts{"kestrine_stream_cumulative_lost{direction=\"sent\",sender_ssrc=\"E\",receiver_ssrc=\"D\","
                     "sender_cname=\"\",receiver_cname=\"\"} 8388607",
                     std::string("kestrine_stream_cumulative_lost{") + kAliceToBob + "} 12"}));
    // The SR without blocks names no receiver, so its SSRC must not turn up in any label on the
    // page.
    EXPECT_EQ(page.find("C0C0A"), std::string::npos);
    EXPECT_EQ(Samples(page, "kestrine_exporter_streams"), Texts{"kestrine_exporter_streams 2"});
}

// The next scrape reads the reports and CNAMEs that came since the last.
TEST_F(MetricsTextTest, AScrapeReadsWhatCameSince) {
    Feed(false, Rr(0xB0B, {{0xA11CE, 64, 5, 900}}));
    Feed(true, Rr(0xD, {{0xE, 0, 7, 0}}));
    // This first render matters beyond its count: it makes the next one start from a renderer that
    // has already been used, where stale rows or names would show.
    EXPECT_EQ(Samples(Render(), "kestrine_stream_cumulative_lost").size(), 2u);

    Feed(false, Sdes({{0xA11CE, {{1, "alice@x"}}}, {0xB0B, {{1, "bob@y"}}}}));
    Feed(false, Rr(0xB0B, {{0xA11CE, 128, 12, 950}}));
    // The received row gains its names and the new total 12 in place, while the sent row, which
    // had no new report, keeps its 7.
    EXPECT_EQ(Samples(Render(), "kestrine_stream_cumulative_lost"),
              (Texts{"kestrine_stream_cumulative_lost{direction=\"sent\",sender_ssrc=\"E\",receiver_ssrc=\"D\","
                     "sender_cname=\"\",receiver_cname=\"\"} 7",
                     std::string("kestrine_stream_cumulative_lost{") + kAliceToBob + "} 12"}));
}

// A stream of transport-wide feedback alone (no report block): exported
// with its loss, without a report table's figures, its CNAMEs from the SDES.
TEST_F(MetricsTextTest, AStreamOfFeedbackAloneHasItsLossAndNoReportFigures) {
    Feed(false, Sdes({{0xA11CE, {{1, "alice@x"}}}, {0xB0B, {{1, "bob@y"}}}}));
    Bytes fci;
    // The feedback starts with base sequence number 100 and a status count of 8, which the two
    // run-length chunks below must add up to: 6 + 2.
    Put16(fci, 100);
    Put16(fci, 8);
    Put32(fci, 0);
    Put16(fci, 0x2006);  // 6 received
    Put16(fci, 0x0002);  // 2 not
    // One delta byte for each of the 6 packets received; the lost ones have none. That makes 18
    // bytes, hence the padding to 20.
    fci.insert(fci.end(), 6, 1);
    fci.resize(20, 0);  // padded to whole words
    // The 8 extra bytes are the two SSRCs that precede the feedback: first the reporter, then the
    // media sender. They become the receiver and sender labels, and the loss is 2 / 8 = 0.25.
    Bytes packet = Header(15, 205, 8 + fci.size());
    Put32(packet, 0xB0B);
    Put32(packet, 0xA11CE);
    packet.insert(packet.end(), fci.begin(), fci.end());
    Feed(false, packet);
    const std::string page = Render();
    EXPECT_EQ(Samples(page, "kestrine_stream_transport_loss_ratio"),
              Texts{std::string("kestrine_stream_transport_loss_ratio{") + kAliceToBob + "} 0.25"});
    EXPECT_TRUE(Samples(page, "kestrine_stream_fraction_lost_ratio").empty());
    EXPECT_TRUE(Samples(page, "kestrine_stream_cumulative_lost").empty());
    EXPECT_EQ(Samples(page, "kestrine_exporter_streams"), Texts{"kestrine_exporter_streams 1"});
}

// A receiver's extended report: its own MOS-LQ and MOS-CQ, R factor and
// round trip as gauges of the stream.
TEST_F(MetricsTextTest, AnExtendedReportGivesTheEndpointsOwnFigures) {
    Feed(false, Sdes({{0xA11CE, {{1, "alice@x"}}}, {0xB0B, {{1, "bob@y"}}}}));
    // The RR's block, all zeros, gives the stream an ordinary report next to the extended one for
    // the same pair of SSRCs. The figures expected below are those XrOf plants, with the round
    // trip in seconds.
    Feed(false, Cat({Rr(0xB0B, {{0xA11CE, 0, 0, 0}}), test::planted::XrOf(0xB0B, 0xA11CE)}));
    const std::string page = Render();
    const std::string labels = std::string("{") + kAliceToBob + "} ";
    EXPECT_EQ(Samples(page, "kestrine_stream_endpoint_mos_lq"), Texts{"kestrine_stream_endpoint_mos_lq" + labels + "4.1"});
    EXPECT_EQ(Samples(page, "kestrine_stream_endpoint_mos_cq"), Texts{"kestrine_stream_endpoint_mos_cq" + labels + "3.9"});
    EXPECT_EQ(Samples(page, "kestrine_stream_endpoint_r_factor"),
              Texts{"kestrine_stream_endpoint_r_factor" + labels + "82"});
    EXPECT_EQ(Samples(page, "kestrine_stream_endpoint_round_trip_delay_seconds"),
              Texts{"kestrine_stream_endpoint_round_trip_delay_seconds" + labels + "0.04"});
    EXPECT_EQ(Samples(page, "kestrine_stream_endpoint_lost_packets"),
              Texts{"kestrine_stream_endpoint_lost_packets" + labels + "17"});
    EXPECT_EQ(Samples(page, "kestrine_stream_endpoint_mean_jitter"),
              Texts{"kestrine_stream_endpoint_mean_jitter" + labels + "33"});
}

// The value of a sample line.
double Value(const std::string& line) { return std::stod(line.substr(line.rfind(' ') + 1)); }

// This host sends audio at 8 kHz as 0x5; 0x6 reports on it, and its reports
// name our SRs. The same report seen going out as well puts the pair in both
// tables, and each row has the figures of its own direction's reports: the
// received row's interval loss runs between received reports, and only
// received reports come back with a round trip.
TEST_F(MetricsTextTest, QualityFiguresInBaseUnitsWhenKnown) {
    constexpr uint64_t kSecond = 1'000'000;
    // LSR is the middle 32 bits of the NTP time, so whole seconds sit in its upper 16 bits. It
    // must match the SR sent at 1002.0 below, or no round trip can be worked out.
    const uint32_t lsr = 1002u << 16;  // the middle of NTP 1002.0
    // DLSR counts in 1/65536 s. The division truncates to 3276, slightly under 0.05 s, so the
    // round trip is compared with a tolerance.
    const uint32_t dlsr = 65536 / 20;  // 0.05 s held
    // It takes two SRs to measure the clock: 16000 RTP ticks over 2 NTP seconds give 8000 Hz,
    // needed to turn jitter into seconds.
    Feed(true, SrAt(0x5, 1000.0, 0), 0);
    Feed(true, SrAt(0x5, 1002.0, 16000), 2 * kSecond);  // 8000 ticks a second
    // Arrives 0.1 s after the SR it answers, and 0.05 s of that was spent at the receiver, so the
    // round trip is 0.05 s.
    Feed(false, RrAt(0x6, {0x5, 0, 10, 80}, 1000, lsr, dlsr), 2 * kSecond + 100'000);
    // Its numbers lie out of line with the received reports on purpose: mixed into the received
    // row, its 30 lost at 1050 would make the next interval's loss negative, 20 - 30.
    Feed(true, RrAt(0x6, {0x5, 0, 30, 80}, 1050, lsr, dlsr), 3 * kSecond);
    // Two seconds later, but held two seconds longer, so the round trip is again 2.1 - 2.05 = 0.05
    // s. The fraction of 25 / 256 is about 0.098, which tells it apart from the interval loss of
    // exactly 0.1.
    Feed(false, RrAt(0x6, {0x5, 25, 20, 80}, 1100, lsr, dlsr + 2 * 65536), 4 * kSecond + 100'000);
    Feed(false, Rr(0x8, {{0x7, 0, 0, 1}}));  // a sender whose clock is unknown
    const std::string page = Render();

    const std::string received =
        "{direction=\"received\",sender_ssrc=\"5\",receiver_ssrc=\"6\",sender_cname=\"\",receiver_cname=\"\"}";
    const std::string sent =
        "{direction=\"sent\",sender_ssrc=\"5\",receiver_ssrc=\"6\",sender_cname=\"\",receiver_cname=\"\"}";
    struct Family {
        const char* name;
        std::vector<std::string> rows;
    };
    // The sent row had a single report, so it has no interval to measure loss over. The stream
    // from 0x7 is in none of these families, as its clock is unknown.
    const Family families[] = {
        {"kestrine_stream_jitter_seconds", {sent, received}},
        {"kestrine_stream_interval_loss_ratio", {received}},
        {"kestrine_stream_rtt_seconds", {received}},
        {"kestrine_stream_mos_estimate", {sent, received}},
    };
    for (const Family& family : families) {
        const Texts samples = Samples(page, family.name);
        // Must be an ASSERT: the checks after the loop index into these same sample lists.
        ASSERT_EQ(samples.size(), family.rows.size()) << family.name;
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(samples[i].rfind(family.name + family.rows[i] + " ", 0), 0u) << samples[i];
    }
    // Index 1 is the received row, after the sent one: 80 ticks / 8000 Hz = 0.01 s.
    EXPECT_DOUBLE_EQ(Value(Samples(page, "kestrine_stream_jitter_seconds")[1]), 0.01);
    // Between the two received reports 10 more packets were lost (10 to 20) out of 100 expected
    // (1000 to 1100).
    EXPECT_DOUBLE_EQ(Value(Samples(page, "kestrine_stream_interval_loss_ratio")[0]), 0.1);
    EXPECT_NEAR(Value(Samples(page, "kestrine_stream_rtt_seconds")[0]), 0.05, 0.0005);
    // The estimate comes from a model, so it is held to a plausible range and not to an exact
    // figure.
    const double mos = Value(Samples(page, "kestrine_stream_mos_estimate")[1]);
    EXPECT_GT(mos, 1.0);
    EXPECT_LT(mos, 4.5);
    // Both rows, and the stream without a clock, keep the table's figures.
    EXPECT_EQ(Samples(page, "kestrine_stream_cumulative_lost").size(), 3u);
    EXPECT_EQ(Samples(page, "kestrine_stream_fraction_lost_ratio").size(), 3u);
}

TEST_F(MetricsTextTest, ANegativeCumulativeLostStaysSigned) {
    // The field is 24-bit two's complement, so 0xFFFFFF means -1, not 16777215. Duplicated packets
    // can make a receiver count more than were sent.
    Feed(false, Rr(2, {{1, 0, 0xFFFFFF, 0}}));
    EXPECT_EQ(Samples(Render(), "kestrine_stream_cumulative_lost"),
              Texts{"kestrine_stream_cumulative_lost{direction=\"received\",sender_ssrc=\"1\",receiver_ssrc=\"2\","
                    "sender_cname=\"\",receiver_cname=\"\"} -1"});
}

TEST_F(MetricsTextTest, CnamesFromTheNetworkAreEscapedInTheLabels) {
    // The name arrives before any report mentions SSRC 1, so it has to be kept until the row
    // exists.
    Feed(false, Sdes({{1, {{1, "a\"b\\c\nd\xFF"}}}}));
    Feed(false, Rr(2, {{1, 0, 0, 0}}));
    EXPECT_EQ(Samples(Render(), "kestrine_stream_cumulative_lost"),
              Texts{"kestrine_stream_cumulative_lost{direction=\"received\",sender_ssrc=\"1\",receiver_ssrc=\"2\","
                    "sender_cname=\"a\\\"b\\\\c\\nd\xEF\xBF\xBD\",receiver_cname=\"\"} 0"});
}

TEST_F(MetricsTextTest, TheCountersAreTheStatisticsTablesFigures) {
    const Bytes rr = Rr(0xB, {{0xA, 1, 1, 1}});
    // One record holding two RTCP packets: it counts once as kind "rtcp", and its parts count once
    // each as "sr" and "sdes".
    const Bytes compound = Cat({Sr(5, 100, 1000), Sdes({{5, {{1, "s@h"}}}})});
    Feed(false, rr);
    Feed(true, compound);
    // An SR's counts are running totals, so 100 and then 130 packets must give 130, not 230.
    Feed(true, Sr(5, 130, 1600));
    const std::string page = Render();
    const Texts all = Lines(page);
    // A set, because the check is that each line is present, wherever it stands.
    const std::set<std::string> lines(all.begin(), all.end());
    for (const std::string& expected : Texts{
             "kestrine_rtcp_packets_total{direction=\"received\",kind=\"rtcp\"} 1",
             "kestrine_rtcp_bytes_total{direction=\"received\",kind=\"rtcp\"} " + std::to_string(rr.size()),
             "kestrine_rtcp_packets_total{direction=\"received\",kind=\"rr\"} 1",
             "kestrine_rtcp_packets_total{direction=\"sent\",kind=\"rtcp\"} 2",
             "kestrine_rtcp_bytes_total{direction=\"sent\",kind=\"rtcp\"} " + std::to_string(compound.size() + 28),
             "kestrine_rtcp_packets_total{direction=\"sent\",kind=\"sr\"} 2",
             "kestrine_rtcp_packets_total{direction=\"sent\",kind=\"sdes\"} 1",
             "kestrine_rtcp_packets_total{direction=\"sent\",kind=\"bad\"} 0",
             "kestrine_rtcp_packets_total{direction=\"received\",kind=\"bye\"} 0",
             std::string("kestrine_rtp_packets_total{direction=\"sent\"} 130"),
             std::string("kestrine_rtp_bytes_total{direction=\"sent\"} 1600"),
             std::string("kestrine_rtp_packets_total{direction=\"received\"} 0"),
         })
        EXPECT_TRUE(lines.count(expected)) << expected;
    // Two directions times six kinds (rtcp, sr, rr, sdes, bye, bad). Kinds not yet seen are
    // exported as 0 and not left out.
    EXPECT_EQ(Samples(page, "kestrine_rtcp_packets_total").size(), 12u);
    EXPECT_EQ(Samples(page, "kestrine_rtcp_bytes_total").size(), 12u);
}

// Every sample belongs to the family its HELP and TYPE lines open, each
// family comes once and whole, and nothing else is on the page.
TEST_F(MetricsTextTest, EveryFamilyHasHelpAndTypeBeforeItsSamplesAndComesOnce) {
    Feed(false, Rr(2, {{1, 0, 0, 0}, {3, 5, 5, 5}}));
    Feed(true, Rr(4, {{1, 0, 0, 0}}));
    // Without counts from the service its families would be missing from the page and the list at
    // the end would fail.
    service = {true, CaptureStats{10, 9, 1, 2}};
    const Texts lines = Lines(Render());
    std::map<std::string, std::string> types;
    std::string open;  // the family whose samples may follow
    std::set<std::string> closed;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("# HELP ", 0) == 0) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            ASSERT_EQ(types.count(name), 0u) << "family twice: " << name;
            ASSERT_LT(i + 1, lines.size());
            ASSERT_EQ(lines[i + 1].rfind("# TYPE " + name + " ", 0), 0u) << line;
            // Skips "# TYPE " (7 characters), the name and one space, which leaves the type alone.
            const std::string type = lines[i + 1].substr(8 + name.size());
            EXPECT_TRUE(type == "counter" || type == "gauge") << type;
            // Checked both ways: a counter must end in _total, and a gauge must not.
            EXPECT_EQ(type == "counter", name.ends_with("_total")) << name;
            types[name] = type;
            if (!open.empty()) closed.insert(open);
            open = name;
            // The TYPE line was checked together with its HELP line, so it must not be taken for a
            // sample.
            ++i;
            continue;
        }
        // Ends the name at the brace or, for a metric without labels, at the space. Another
        // comment line would give the name "#" and fail the next check.
        const std::string name = line.substr(0, line.find_first_of("{ "));
        EXPECT_EQ(name, open) << "sample outside its family: " << line;
    }
    for (const char* name : {"kestrine_rtcp_packets_total", "kestrine_rtcp_bytes_total", "kestrine_rtp_packets_total",
                             "kestrine_rtp_bytes_total", "kestrine_stream_fraction_lost_ratio",
                             "kestrine_stream_cumulative_lost", "kestrine_exporter_service_up",
                             "kestrine_service_records_captured_total", "kestrine_service_records_queued_total",
                             "kestrine_service_records_dropped_total", "kestrine_service_kernel_dropped_total",
                             "kestrine_exporter_streams", "kestrine_exporter_streams_omitted_total"})
        EXPECT_EQ(types.count(name), 1u) << name;
}

TEST_F(MetricsTextTest, TheServiceCountsShowOnlyWhenTheServiceGaveThem) {
    std::string page = Render();
    EXPECT_EQ(Samples(page, "kestrine_exporter_service_up"), Texts{"kestrine_exporter_service_up 0"});
    // The families are absent altogether, not 0: Prometheus would read a counter that falls to 0
    // as a reset.
    EXPECT_EQ(page.find("kestrine_service_"), std::string::npos);

    // In order: captured, queued, dropped and dropped by the kernel.
    service = {true, CaptureStats{1000, 990, 10, 3}};
    page = Render();
    EXPECT_EQ(Samples(page, "kestrine_exporter_service_up"), Texts{"kestrine_exporter_service_up 1"});
    EXPECT_EQ(Samples(page, "kestrine_service_records_captured_total"),
              Texts{"kestrine_service_records_captured_total 1000"});
    EXPECT_EQ(Samples(page, "kestrine_service_records_queued_total"),
              Texts{"kestrine_service_records_queued_total 990"});
    EXPECT_EQ(Samples(page, "kestrine_service_records_dropped_total"),
              Texts{"kestrine_service_records_dropped_total 10"});
    EXPECT_EQ(Samples(page, "kestrine_service_kernel_dropped_total"), Texts{"kestrine_service_kernel_dropped_total 3"});
}

TEST_F(MetricsTextTest, TheLimitKeepsTheOldestStreamsAndCountsTheRestEachCycle) {
    // This limit belongs to the renderer and bounds what is exported; the monitor's tables still
    // hold all five streams.
    MetricsText limited(3);
    Feed(true, Rr(0x10, {{0x1, 0, 1, 0}, {0x2, 0, 2, 0}}));
    Feed(false, Rr(0x20, {{0x3, 0, 3, 0}, {0x4, 0, 4, 0}, {0x5, 0, 5, 0}}));
    std::string page = limited.Render(*this, service);
    const Texts kept = Samples(page, "kestrine_stream_cumulative_lost");
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_NE(kept[0].find("sender_ssrc=\"1\""), std::string::npos);
    EXPECT_NE(kept[1].find("sender_ssrc=\"2\""), std::string::npos);
    EXPECT_NE(kept[2].find("sender_ssrc=\"3\""), std::string::npos);
    EXPECT_EQ(Samples(page, "kestrine_stream_fraction_lost_ratio").size(), 3u);
    EXPECT_EQ(Samples(page, "kestrine_exporter_streams"), Texts{"kestrine_exporter_streams 3"});
    EXPECT_EQ(Samples(page, "kestrine_exporter_streams_omitted_total"),
              Texts{"kestrine_exporter_streams_omitted_total 2"});

    page = limited.Render(*this, service);
    // Nothing was fed in between, yet the count grows by 5 - 3 = 2 again: it adds up what each
    // render left out.
    EXPECT_EQ(Samples(page, "kestrine_exporter_streams_omitted_total"),
              Texts{"kestrine_exporter_streams_omitted_total 4"});

    // A limit of 0 means no streams, not no limit. The new renderer counts from zero, so it
    // reports 5 and not 9.
    MetricsText none(0);
    page = none.Render(*this, service);
    EXPECT_TRUE(Samples(page, "kestrine_stream_cumulative_lost").empty());
    EXPECT_EQ(Samples(page, "kestrine_exporter_streams_omitted_total"),
              Texts{"kestrine_exporter_streams_omitted_total 5"});
}

// The counter of what the table limit left out shows once something was.
TEST_F(MetricsTextTest, WhatTheTableLimitLeftOutIsCounted) {
    // The monitor's own limit, unlike the renderer's: a stream over it never gets a row. The
    // repeated report for the first stream finds its row and leaves nothing out.
    SetTableLimit(1);
    Feed(false, Rr(2, {{1, 0, 0, 0}}));
    Feed(false, Rr(2, {{1, 0, 0, 0}}));
    EXPECT_TRUE(Samples(Render(), "kestrine_not_shown_total").empty());
    Feed(false, Rr(4, {{3, 0, 0, 0}}));
    Feed(false, Rr(6, {{5, 0, 0, 0}}));
    Feed(false, Rr(6, {{5, 0, 0, 0}}));  // one stream counts once
    // Once one table has left something out, both are listed, the untouched one with 0.
    EXPECT_EQ(Samples(Render(), "kestrine_not_shown_total"),
              (Texts{"kestrine_not_shown_total{table=\"streams\"} 2", "kestrine_not_shown_total{table=\"sources\"} 0"}));
    EXPECT_EQ(Samples(Render(), "kestrine_exporter_streams"), Texts{"kestrine_exporter_streams 1"});
}

TEST_F(MetricsTextTest, AStreamsSeriesGoWhenItsRowAgesOut) {
    Feed(false, Rr(2, {{1, 0, 0, 0}}));
    // One cycle before the second report sets the two rows' ages one apart.
    AgeTables();
    Feed(false, Rr(4, {{3, 0, 0, 0}}));
    // The first row is one cycle older: it goes one cycle before the second.
    for (uint32_t i = 0; i < kStreamMaxAge; ++i) AgeTables();
    // The rows have now aged kStreamMaxAge + 1 and kStreamMaxAge cycles, and both still show. The
    // next cycle takes the first row to kStreamMaxAge + 2 and removes it; the cycle after does the
    // same to the second.
    EXPECT_EQ(Samples(Render(), "kestrine_stream_cumulative_lost").size(), 2u);
    AgeTables();
    std::string page = Render();
    EXPECT_EQ(Samples(page, "kestrine_stream_cumulative_lost"),
              Texts{"kestrine_stream_cumulative_lost{direction=\"received\",sender_ssrc=\"3\",receiver_ssrc=\"4\","
                    "sender_cname=\"\",receiver_cname=\"\"} 0"});
    AgeTables();
    page = Render();
    EXPECT_TRUE(Samples(page, "kestrine_stream_cumulative_lost").empty());
    EXPECT_TRUE(Samples(page, "kestrine_stream_fraction_lost_ratio").empty());
    EXPECT_EQ(Samples(page, "kestrine_exporter_streams"), Texts{"kestrine_exporter_streams 0"});
}

#ifdef KESTRINE_PROMTOOL
// Prometheus's own checker reads a page with every family and the awkward labels.
TEST_F(MetricsTextTest, PromtoolAcceptsThePage) {
    Feed(false, Sdes({{1, {{1, "a\"b\\c\nd\xFF"}}}, {2, {{1, "J\xC3\xBCrgen"}}}}));
    Feed(false, Rr(2, {{1, 200, 0xFFFFFF, 77}}));
    // This SR has a block, so unlike a bare one it makes a row, and the page has streams in both
    // directions.
    Feed(true, Sr(3, 10, 100, {{4, 1, 1, 1}}));
    service = {true, CaptureStats{10, 9, 1, 0}};
    const std::string path = ::testing::TempDir() + "exporter_page.txt";
    // The unnamed stream closes at the end of the statement, so the whole page is on disk before
    // the checker reads it.
    std::ofstream(path, std::ios::binary) << Render();
    // Standard error joins standard output, so complaints land in `said` whichever one they are
    // written to.
    const std::string command = std::string(KESTRINE_PROMTOOL) + " check metrics < " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, n);
    // Called after reading to the end: pclose waits for the command, which could otherwise block
    // on a full pipe.
    const int status = pclose(pipe);
    std::remove(path.c_str());
    EXPECT_EQ(status, 0) << said;
    // Even a remark that leaves the exit status at 0 fails the test.
    EXPECT_EQ(said, "");
}
#endif

}  // namespace
}  // namespace kestrine::exporter
