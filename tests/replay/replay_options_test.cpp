// SPDX-License-Identifier: Apache-2.0
#include "replay/replay_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrine::replay {
namespace {

// Runs argument lists through ParseReplayOptions and compares either the parsed options or the
// error text. The table fixes how options combine: a capture file and --live exclude each other,
// --socket needs --live, --idle-cycles needs a capture, and --interval needs --live with JSON
// output. Values are taken both as "--name value" and as "--name=value", and "--" ends the
// options, so that a file may be called "--dump". An accepted case is compared member by member,
// while a refused one must only leave a message, whose wording the second test checks.
struct Case {
    std::vector<const char*> args;
    bool ok;
    ReplayOptions expected;
};

TEST(ReplayOptions, Arguments) {
    // The expected options are filled in by position: capture, dump, idle cycles, help, live
    // seconds, socket, then quality seventh, format ninth and interval tenth. Members left out at
    // the end keep their defaults, so a member inserted in the middle of ReplayOptions shifts
    // these rows.
    const Case cases[] = {
        {{"c.pcapng"}, true, {"c.pcapng", false, 0, false, 0, ""}},
        {{"--dump", "c.pcap"}, true, {"c.pcap", true, 0, false, 0, ""}},
        {{"c.pcap", "--quality"}, true, {"c.pcap", false, 0, false, 0, "", true}},
        {{"c.pcap", "--idle-cycles", "130"}, true, {"c.pcap", false, 130, false, 0, ""}},
        {{"--idle-cycles=0", "--dump", "c.pcap"}, true, {"c.pcap", true, 0, false, 0, ""}},
        {{"--", "--dump"}, true, {"--dump", false, 0, false, 0, ""}},
        {{"--help"}, true, {"", false, 0, true, 0, ""}},
        {{}, false, {}},
        {{"a.pcap", "b.pcap"}, false, {}},
        {{"--idle-cycles"}, false, {}},
        {{"--idle-cycles", "-1", "c.pcap"}, false, {}},
        {{"--idle-cycles", "12x", "c.pcap"}, false, {}},
        {{"--idle-cycles", "99999999999999999999999", "c.pcap"}, false, {}},
        {{"--live", "5", "c.pcap"}, false, {}},
        {{"--live", "20", "--socket", "/tmp/s"}, true, {"", false, 0, false, 20, "/tmp/s"}},
        {{"--live=0.5", "--dump"}, true, {"", true, 0, false, 0.5, ""}},
        {{"--live", "0"}, false, {}},
        {{"--live", "soon"}, false, {}},
        {{"--socket", "/tmp/s", "c.pcap"}, false, {}},
        {{"--live", "3", "--idle-cycles", "2"}, false, {}},
        {{"-"}, true, {"-", false, 0, false, 0, ""}},
        {{"--format", "csv", "-", "--dump"}, true, {"-", true, 0, false, 0, "", false, false, OutputFormat::Csv}},
        {{"--format=json", "--live", "4", "--interval", "1.5"},
         true,
         {"", false, 0, false, 4, "", false, false, OutputFormat::Json, 1.5}},
        {{"--format", "xml", "c.pcap"}, false, {}},
        {{"c.pcap", "--format"}, false, {}},
        {{"--interval", "1", "c.pcap"}, false, {}},
        {{"--live", "4", "--interval", "1"}, false, {}},  // not JSON
        {{"--live", "4", "--interval", "0", "--format", "json"}, false, {}},
        {{"--dump=yes", "c.pcap"}, false, {}},
    };
    for (const auto& c : cases) {
        // The parser gets a whole argv as main would, with the program's name in front. The empty
        // case thus still has an argc of 1.
        std::vector<const char*> argv{"kestrine-replay"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Made anew for each case, so an option set by one row cannot leak into the next.
        ReplayOptions options;
        std::string error;
        const bool ok = ParseReplayOptions(int(argv.size()), argv.data(), options, error);
        const std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(ok, c.ok) << line;
        // After a refusal the options are not looked at, which is why the refused rows can leave
        // `expected` empty.
        if (!ok) {
            EXPECT_FALSE(error.empty()) << line;
            continue;
        }
        EXPECT_EQ(options.capture, c.expected.capture) << line;
        EXPECT_EQ(options.dump, c.expected.dump) << line;
        EXPECT_EQ(options.idleCycles, c.expected.idleCycles) << line;
        EXPECT_EQ(options.help, c.expected.help) << line;
        // Exact comparison of doubles works here because 0.5 and 20, like the interval of 1.5
        // below, have exact binary forms.
        EXPECT_EQ(options.liveSeconds, c.expected.liveSeconds) << line;
        EXPECT_EQ(options.socket, c.expected.socket) << line;
        EXPECT_EQ(options.quality, c.expected.quality) << line;
        EXPECT_EQ(options.format, c.expected.format) << line;
        EXPECT_EQ(options.intervalSeconds, c.expected.intervalSeconds) << line;
    }
}

// What the one line on stderr says: the option as it was written.
TEST(ReplayOptions, MessagesNameTheArgument) {
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"c.pcap", "--foo=1"}, "unknown option '--foo=1'"},
        {{"-q", "c.pcap"}, "unknown option '-q'"},
        {{"c.pcap", "--live"}, "--live needs a value"},
        {{"--quality=1", "c.pcap"}, "--quality takes no value"},
        {{"--format", "xml", "c.pcap"}, "--format needs tsv, csv or json, not 'xml'"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<const char*> argv{"kestrine-replay"};
        argv.insert(argv.end(), args.begin(), args.end());
        ReplayOptions options;
        std::string error;
        EXPECT_FALSE(ParseReplayOptions(int(argv.size()), argv.data(), options, error));
        EXPECT_EQ(error, message);
    }
}

}  // namespace
}  // namespace kestrine::replay
