// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "monitor/monitor_core.h"
#include "monitor/utf8.h"
#include "replay/csv_writer.h"
#include "replay/json_writer.h"
#include "tests/support/rtcp_builder.h"

namespace kestrine::replay {
namespace {

// A section whose texts hold what CSV must quote and bytes that are not UTF-8
// (the writers must not trust the tables to have decoded every text).
std::vector<TableSection> Awkward() {
    // The second column name holds a comma and quotes, so the CSV header line needs quoting just
    // as a cell does.
    TableSection section{"[SDES]", "sdes", {"SSRC", "CNAME, \"quoted\""}, {}};
    section.rows.push_back({{"A", "plain"}, {{"ssrc", uint64_t(10)}, {"cname", std::string("plain")}}});
    // The cells feed the CSV and the fields the JSON, so each carries its own bad bytes. In the
    // field, C3 opens a two-byte sequence that 28 cannot continue: C3 alone is replaced and the 28
    // stays as "(". The SSRC is the largest 32-bit value, which would print as -1 if it went
    // through a signed 32-bit type.
    section.rows.push_back(
        {{"B", "a,b\"c\"\r\nd\xff"}, {{"ssrc", uint64_t(4294967295u)}, {"cname", std::string("bad \xC3\x28 \xff")}}});
    // Empty cells still need their separator, so this row becomes a lone comma in the CSV. Its
    // fields differ from the other rows' and cover the signed, floating and null values.
    section.rows.push_back({{"", ""}, {{"lost", int64_t(-1)}, {"jitter", 1.5}, {"cname", nullptr}}});
    // A section without rows must still appear: as its title and header in the CSV, as an empty
    // array in the JSON.
    return {section, TableSection{"[Dump]", "dump", {"Packet"}, {}}};
}

// What the writers print of a text: valid UTF-8, as the tables may not hold.
std::string DecodedForTest(const std::string& text) {
    std::string decoded;
    DecodeUtf8Replacing(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), decoded);
    return decoded;
}

TEST(Writers, CsvQuotesWhatItMustAndWritesUtf8) {
    // The line break inside the quoted cell is kept as it is, and inner quotes are doubled. A
    // blank line stands between sections but not after the last.
    EXPECT_EQ(FormatCsv(Awkward()),
              "[SDES]\r\n"
              "SSRC,\"CNAME, \"\"quoted\"\"\"\r\n"
              "A,plain\r\n"
              "B,\"a,b\"\"c\"\"\r\nd\xEF\xBF\xBD\"\r\n"
              ",\r\n"
              "\r\n"
              "[Dump]\r\n"
              "Packet\r\n");
}

TEST(Writers, JsonHasNumbersNullsAndOnlyUtf8) {
    std::string out;
    ASSERT_TRUE(FormatJson(Awkward(), true, out));
    EXPECT_EQ(out,
              "{\"sdes\":[{\"ssrc\":10,\"cname\":\"plain\"},"
              "{\"ssrc\":4294967295,\"cname\":\"bad \xEF\xBF\xBD( \xEF\xBF\xBD\"},"
              "{\"lost\":-1,\"jitter\":1.5,\"cname\":null}],\"dump\":[]}\n");
    ASSERT_TRUE(FormatJson(Awkward(), false, out));
    // The first newline right after the opening brace shows the indented layout, and also that the
    // one-line text from the call before was replaced, not appended to.
    EXPECT_EQ(out.find("\n"), 1u) << "indented";
}

// The document as the JSON library lays out a whole tree of it: the layout
// the writer, which makes it a row at a time, must keep.
std::string LibraryDocument(const std::vector<TableSection>& sections, bool oneLine) {
    using Json = nlohmann::ordered_json;
    // Made an object explicitly, since a default Json is null and a document of no sections would
    // print as null instead of {}. The rows' array below is explicit for the same reason.
    Json document = Json::object();
    for (const TableSection& section : sections) {
        Json rows = Json::array();
        for (const TableRow& row : section.rows) {
            Json object = Json::object();
            for (const Field& field : row.fields)
                object[field.name] = std::visit(
                    [](const auto& v) -> Json {
                        // Texts are decoded before they enter the tree, so both sides of the
                        // comparison use the same replacement rules; numbers and null go in as
                        // they are.
                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                            return DecodedForTest(v);
                        else
                            return v;
                    },
                    field.value);
            rows.push_back(std::move(object));
        }
        document[section.key] = std::move(rows);
    }
    return document.dump(oneLine ? -1 : 2, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(Writers, JsonIsLaidOutAsTheLibraryLaysOutTheWholeDocument) {
    MonitorCore monitor;
    auto feed = [&](uint8_t direction, uint64_t timeUs, const test::Bytes& data) {
        CapturedPacket record;
        record.direction = direction;
        record.timeUs = timeUs;
        record.length = uint32_t(data.size());
        record.data = data;
        monitor.HandleRecord(record);
    };
    // The item texts hold a tab, a quote, a backslash, a broken UTF-8 sequence and a control
    // character: what a JSON string must escape or replace.
    feed(1, 1'000'000,
         test::Cat({test::Sr(2, 100, 1000, {{0xA, 30, 7, 12}}),
                    test::Sdes({{2, {{1, "me\t\"q\"\\ \xC3\x28"}, {6, "tool\x01"}}}})}));
    feed(0, 1'250'000, test::Cat({test::Rr(0xA, {{2, 0, 0, 3}}), test::Sdes({{0xA, {{1, "peer (x)\n"}}}})}));
    monitor.AgeTables();
        struct Case {
        const char* name;
        std::vector<TableSection> sections;
    };
    const Case cases[] = {
        {"awkward sections", Awkward()},
        {"a monitor's tables", GatherTables(monitor, true, true)},
        {"no sections", {}},
    };
    for (const Case& c : cases) {
        for (const bool oneLine : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (oneLine ? ", one line" : ", indented"));
            std::string out;
            ASSERT_TRUE(FormatJson(c.sections, oneLine, out));
            EXPECT_EQ(out, LibraryDocument(c.sections, oneLine));
        }
    }
}

}  // namespace
}  // namespace kestrine::replay
