// SPDX-License-Identifier: Apache-2.0
#include "replay/file_cycles.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/rtcp_builder.h"
#include "monitor/monitor_core.h"
#include "replay/csv_writer.h"
#include "replay/json_writer.h"
#include "replay/table_printer.h"

namespace kestrine::replay {
namespace {

using test::Bytes;

// Plays a list of entries back as if read from a file. Position and failure message live in the
// reader and are not rewound, so one reader serves one run; a second run needs a fresh one.
struct FakeReader : CaptureFileReader {
    struct Entry {
        uint64_t timeUs;
        uint8_t direction;
        Bytes payload;
    };
    std::vector<Entry> entries;
    size_t next = 0;
    bool failAtEnd = false;
    bool cutShort = false;  // the failure is a record cut short
    std::string message;

    // The end and a failure both return false; only the message tells them apart. It is set once
    // the entries are used up, so a failure always comes after every record was delivered.
    bool Next(ExtractedRecord& out) override {
        if (next == entries.size()) {
            if (failAtEnd) message = "the file ends inside a block";
            return false;
        }
        const Entry& e = entries[next++];
        out.direction = e.direction;
        out.length = uint32_t(e.payload.size());
        out.timeUs = e.timeUs;
        out.payload = e.payload;
        return true;
    }
    const std::string& error() const override { return message; }
    // True only after the failure was met: with cutShort set it still answers false while entries
    // remain.
    bool truncated() const override { return cutShort && !message.empty(); }

    // Appends a sent SR without report blocks, `ms` milliseconds plus `extraUs` microseconds after
    // a fixed base. Entries keep the order of the calls, not of their times, so a test can plant a
    // record that goes back in time.
    void Add(uint64_t ms, uint32_t ssrc, uint64_t extraUs = 0) {
        entries.push_back({1'000'000'000 + ms * 1000 + extraUs, 1, test::Sr(ssrc, 1, 1)});
    }
};

struct FileCyclesTest : ::testing::Test {
    FakeReader reader;
    MonitorCore monitor;
    CycleCount count;
    std::string error;

    // `idle` is the number of cycles to run after the last record.
    bool Run(uint64_t idle = 0) { return RunFileCycles(reader, monitor, idle, count, error); }
    // The age of the sent stream of an SR without blocks from `ssrc`, or -1.
    int64_t Age(uint32_t ssrc) const {
        // An SR without blocks names no receiver, so its row is keyed with 0 as the second SSRC.
        // The -1 keeps a row that is gone apart from one of age 0.
        const std::optional<Stream> stream = monitor.streams(true).Find(ssrc, 0);
        return stream ? int64_t(stream->age) : -1;
    }
};

// Cycles are 500 ms long, counted from the first record, and a cycle includes its upper end: 1600
// ms lies above 1500 and not above 2000, hence cycle 4. The cycle never steps back for an earlier
// time.
TEST_F(FileCyclesTest, RecordsFallIntoTheCycleOfTheirTime) {
    reader.Add(0, 1);       // cycle 1
    reader.Add(500, 2);     // not later than t0 + 500 ms: still cycle 1
    reader.Add(500, 3, 1);  // 1 µs later: cycle 2
    reader.Add(200, 4);     // earlier in time, but after 3 in the file: cycle 2
    reader.Add(1'600, 5);   // cycle 4; cycle 3 takes nothing
    ASSERT_TRUE(Run());
    EXPECT_EQ(count.cycles, 4u);
    EXPECT_EQ(count.records, 5u);
    // A row's age is the number of cycles run after the one that took its record: 4 - 1 = 3 for
    // cycle 1, 4 - 2 = 2 for cycle 2, and 0 for the last.
    EXPECT_EQ(Age(1), 3);
    EXPECT_EQ(Age(2), 3);
    EXPECT_EQ(Age(3), 2);
    EXPECT_EQ(Age(4), 2);
    EXPECT_EQ(Age(5), 0);
}

TEST_F(FileCyclesTest, IdleCyclesAgeTheRowsOut) {
    reader.Add(0, 1);
    ASSERT_TRUE(Run(121));
    // The last age at which the row is still there: one cycle for the record and 121 idle ones
    // make 122. One more idle cycle, below, removes it.
    EXPECT_EQ(Age(1), 121);
    EXPECT_EQ(count.cycles, 122u);

    FakeReader again;
    again.Add(0, 1);
    MonitorCore other;
    ASSERT_TRUE(RunFileCycles(again, other, 122, count, error));
    EXPECT_EQ(int(other.streams(true).size()), 0);
}

// The gap is longer than anything is remembered: a cut that ran too few of
// its cycles would still know A's CNAME and the sender's last counts.
TEST_F(FileCyclesTest, LongRunsOfEmptyCyclesEndAsIfAllHadRun) {
    const Bytes first = test::Cat({test::Sr(2, 100, 1000), test::Sdes({{0xA, {{1, "a"}}}})});
    // The second SR repeats the sender's counts and reports on A without its SDES, so anything
    // still remembered from cycle 1 could show in the tables.
    const Bytes again = test::Sr(2, 100, 1000, {{0xA, 0, 0, 0}});
    reader.entries.push_back({1'000'000, 1, first});
    // 4,000,000,000 µs / 500,000 µs = 8000 exactly, and the upper end belongs to the cycle. With
    // the 5000 idle cycles that makes 13,000.
    reader.entries.push_back({1'000'000 + 4'000'000'000, 1, again});  // 4000 s later: cycle 8000
    ASSERT_TRUE(Run(5'000));
    EXPECT_EQ(count.cycles, 13'000u);

    // The same cycles, every one of them run.
    MonitorCore full;
    // The record's time is left unset, so the comparison below also relies on the printed tables
    // not depending on it.
    auto feed = [&](uint8_t direction, const Bytes& data) {
        CapturedPacket record;
        record.direction = direction;
        record.length = uint32_t(data.size());
        record.data = data;
        full.HandleRecord(record);
    };
    for (int cycle = 1; cycle <= 13'000; ++cycle) {
        // Ageing comes before the cycle's records. The other way round, each row would end one
        // cycle older than in the run under test.
        full.AgeTables();
        if (cycle == 1) feed(1, first);
        if (cycle == 8'000) feed(1, again);
            }
    EXPECT_EQ(FormatTables(monitor, true), FormatTables(full, true));
    EXPECT_EQ(monitor.SdesRecordCount(), full.SdesRecordCount());
    EXPECT_EQ(full.SdesRecordCount(), 0u);
}

TEST_F(FileCyclesTest, DaysOfGapAndEndlessIdlingDoNotHang) {
    reader.Add(0, 1);
    // A year is 63,072,000 cycles of 500 ms, and 2^62 idle ones follow; stepping through them
    // singly would not finish.
    reader.Add(86'400'000ull * 365, 2);
    ASSERT_TRUE(Run(uint64_t(1) << 62));
    EXPECT_EQ(int(monitor.streams(true).size()), 0);
}

// Cycles are counted from the first record, so without one even the requested idle cycles do not
// run. Totals never counted print as empty cells, not as 0.
TEST_F(FileCyclesTest, AFileWithoutRecordsRunsNoCycle) {
    ASSERT_TRUE(Run(5));
    EXPECT_EQ(count.cycles, 0u);
    const std::string text = FormatTables(monitor, true);
    EXPECT_EQ(text,
              "[Sent]\n[Received]\n[SDES]\n"
              "[Totals]\nRTP\t\t\nRTCP\t\t\nBad RTCP\t\t\nSR\t\t\nRR\t\t\nSDES\t\t\nBYE\t\t\n"
              "[Directions]\nRTP\t\t\t\t\nRTCP\t\t\t\t\nBad RTCP\t\t\t\t\nSR\t\t\t\t\nRR\t\t\t\t\nSDES\t\t\t\t\n"
              "BYE\t\t\t\t\n[Dump]\n\n");
}

TEST_F(FileCyclesTest, AReadErrorIsReported) {
    reader.Add(0, 1);
    reader.failAtEnd = true;
    EXPECT_FALSE(Run(121));
    EXPECT_EQ(error, "the file ends inside a block");
    EXPECT_FALSE(count.truncated);
}

// A capture whose writer was killed: its records count, and the idle cycles
// asked for run after them as after a complete file.
TEST_F(FileCyclesTest, ACaptureCutShortKeepsItsRecordsAndIdles) {
    reader.Add(0, 1);
    reader.failAtEnd = reader.cutShort = true;
    // The result is false although all the work was done; a caller tells this case from a plain
    // read error by count.truncated.
    EXPECT_FALSE(Run(121));
    EXPECT_TRUE(count.truncated);
    EXPECT_EQ(error, "the file ends inside a block");
    EXPECT_EQ(count.records, 1u);
    EXPECT_EQ(count.cycles, 122u);
    EXPECT_EQ(Age(1), 121);
}

// The backslash is escaped too, so that a real tab (\t) and a backslash followed by the letter t
// (\\t) stay distinct in the output.
TEST(TablePrinter, EscapesEveryCellAndTheDump) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"}, {"a\\b", "a\\\\b"}, {"a\tb", "a\\tb"}, {"a\r\nb", "a\\r\\nb"}, {"\\t", "\\\\t"},
        {"", ""},           {"\n", "\\n"},      {"x\\", "x\\\\"},  {"\t\t", "\\t\\t"},
    };
    for (const auto& [text, escaped] : cases) {
        std::string out;
        AppendEscaped(text, out);
        EXPECT_EQ(out, escaped);
    }
    MonitorCore monitor;
    CapturedPacket record;
    const Bytes sdes = test::Sdes({{0xA, {{1, "tab\there"}, {2, "back\\slash"}, {7, "cr\rlf\n"}}}});
    record.length = uint32_t(sdes.size());
    record.data = sdes;
    monitor.HandleRecord(record);
    const std::string text = FormatTables(monitor, true);
    // The five tabs after the second item enclose the four empty cells of items 3 to 6, which
    // keeps item 7 in its own column.
    EXPECT_NE(text.find("[SDES]\nA\ttab\\there\tback\\\\slash\t\t\t\t\tcr\\rlf\\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Dump]\n81 CA 00 "), std::string::npos);
    // The dump's own line ends are escaped as well, leaving the whole dump on one line of the
    // output.
    EXPECT_NE(text.find("\\r\\n\\r\\n\n"), std::string::npos);
}

// The TSV printer reads the tables itself; it prints what the gathered
// sections (which CSV and JSON print) hold, every section included.
TEST(TablePrinter, PrintsTheGatheredSections) {
    MonitorCore monitor;
    auto feed = [&](uint8_t direction, const Bytes& data) {
        CapturedPacket record;
        record.direction = direction;
        record.length = uint32_t(data.size());
        record.data = data;
        monitor.HandleRecord(record);
    };
    // Values at the edges: 0xFFFFFF is -1 as a signed 24-bit loss count, and the texts hold tabs
    // and a newline that need escaping.
    feed(1, test::Cat({test::Sr(2, 100, 1000, {{0xA, 30, 7, 12}, {0xB, 200, 0xFFFFFF, 0}}),
                       test::Sdes({{2, {{1, "me\tab\t"}, {6, "tool"}}}})}));
    feed(0, test::Cat({test::Rr(0xA, {{2, 0, 0, 3}}), test::Sdes({{0xA, {{1, "peer (x)\n"}}}})}));
    feed(0, test::Sr(0xFFFFFFFF, 1, 1));
    monitor.AgeTables();
        for (const bool quality : {false, true})
        for (const bool dump : {false, true})
            EXPECT_EQ(FormatTables(monitor, dump, quality), FormatTsv(GatherTables(monitor, dump, quality)))
                << dump << quality;
}

// Tables of a few megabytes go to the sink in pieces that make the same
// text as the whole, in every format, and nothing goes after the sink failed.
TEST(TablePrinter, WritesLargeTablesInPieces) {
    MonitorCore monitor;
    for (uint32_t reporter = 1; reporter <= 3000; ++reporter) {
        // An RR with 20 blocks: 4 bytes for the reporter's SSRC and 24 for each block. With 3000
        // reporters this gives 60,000 pairs of reporter and source.
        Bytes data = test::Header(20, 201, 4 + 24 * 20);
        test::Put32(data, reporter);
        // Sources start at 0x10000, above the highest reporter, 3000, so no SSRC plays both parts.
        for (uint32_t j = 0; j < 20; ++j) test::PutBlock(data, {0x10000 + j, uint8_t(j), reporter, j});
        CapturedPacket record;
        record.length = uint32_t(data.size());
        record.data = data;
        monitor.HandleRecord(record);
    }
    const std::vector<TableSection> sections = GatherTables(monitor, true, true);
    std::string json, jsonLine;
    ASSERT_TRUE(FormatJson(sections, false, json));
    ASSERT_TRUE(FormatJson(sections, true, jsonLine));
    using Write = std::function<bool(const TextSink&)>;
    // Each whole text is made once, before any writing, so the monitor must not change until the
    // loop is done.
    const struct {
        const char* format;
        std::string whole;
        Write write;
    } cases[] = {
        {"tsv", FormatTables(monitor, true, true),
         [&](const TextSink& sink) { return WriteTables(monitor, true, true, sink); }},
        {"csv", FormatCsv(sections), [&](const TextSink& sink) { return WriteCsv(monitor, true, true, sink); }},
        {"json", json, [&](const TextSink& sink) { return WriteJson(monitor, true, true, false, sink); }},
        {"json on one line", jsonLine,
         [&](const TextSink& sink) { return WriteJson(monitor, true, true, true, sink); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Guards the test itself: with small tables, a single piece would be legitimate and the
        // count below would prove nothing.
        ASSERT_GT(c.whole.size(), size_t(2) << 20);
        std::string joined;
        int pieces = 0;
        EXPECT_TRUE(c.write([&](std::string_view piece) {
            joined += piece;
            ++pieces;
            return true;
        }));
        // Compared as a bool, since EXPECT_EQ would print both texts of megabytes on a mismatch.
        EXPECT_TRUE(joined == c.whole);
        EXPECT_GE(pieces, 2);
        pieces = 0;
        // A sink that refuses its first piece must see no second one, and the writer must pass the
        // failure on as its own result.
        EXPECT_FALSE(c.write([&](std::string_view) {
            ++pieces;
            return false;
        }));
        EXPECT_EQ(pieces, 1);
    }
}

}  // namespace
}  // namespace kestrine::replay
