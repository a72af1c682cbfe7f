// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "replay/csv_writer.h"
#include "replay/json_writer.h"

namespace kestrine::replay {
namespace {

// A section whose texts hold what CSV must quote and bytes that are not UTF-8
// (the writers must not trust the tables to have decoded every text).
std::vector<TableSection> Awkward() {
    TableSection section{"[SDES]", "sdes", {"SSRC", "CNAME, \"quoted\""}, {}};
    section.rows.push_back({{"A", "plain"}, {{"ssrc", uint64_t(10)}, {"cname", std::string("plain")}}});
    section.rows.push_back(
        {{"B", "a,b\"c\"\r\nd\xff"}, {{"ssrc", uint64_t(4294967295u)}, {"cname", std::string("bad \xC3\x28 \xff")}}});
    section.rows.push_back({{"", ""}, {{"lost", int64_t(-1)}, {"jitter", 1.5}, {"cname", nullptr}}});
    return {section, TableSection{"[Dump]", "dump", {"Packet"}, {}}};
}

TEST(Writers, CsvQuotesWhatItMustAndWritesUtf8) {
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
    EXPECT_EQ(out.find("\n"), 1u) << "indented";
}

}  // namespace
}  // namespace kestrine::replay
