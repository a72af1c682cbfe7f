// SPDX-License-Identifier: Apache-2.0
#include "replay/replay_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrine::replay {
namespace {

struct Case {
    std::vector<const char*> args;
    bool ok;
    ReplayOptions expected;
};

TEST(ReplayOptions, Arguments) {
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
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"kestrine-replay"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ReplayOptions options;
        std::string error;
        const bool ok = ParseReplayOptions(int(argv.size()), argv.data(), options, error);
        const std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(ok, c.ok) << line;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << line;
            continue;
        }
        EXPECT_EQ(options.capture, c.expected.capture) << line;
        EXPECT_EQ(options.dump, c.expected.dump) << line;
        EXPECT_EQ(options.idleCycles, c.expected.idleCycles) << line;
        EXPECT_EQ(options.help, c.expected.help) << line;
        EXPECT_EQ(options.liveSeconds, c.expected.liveSeconds) << line;
        EXPECT_EQ(options.socket, c.expected.socket) << line;
        EXPECT_EQ(options.quality, c.expected.quality) << line;
    }
}

}  // namespace
}  // namespace kestrine::replay
