// SPDX-License-Identifier: Apache-2.0
// kestrine's command line: Qt's options, with their values, are set aside for
// QApplication in their order; the rest is ours, and anything else is refused.

#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kestrine::app {
namespace {

struct Parsed {
    bool ok = false;
    AppOptions options;
    std::string error;
    std::vector<std::string> qt;  // what QApplication gets
};

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrine");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    p.ok = ParseAppOptions(int(args.size()), argv.data(), p.options, p.error);
    for (const char* a : p.options.qtArguments) p.qt.emplace_back(a);
    return p;
}

TEST(AppCommandLine, QtOptionsGoToQtAndTheRestIsOurs) {
    const struct {
        std::vector<std::string> args;
        std::string socket;
        std::vector<std::string> qt;
    } cases[] = {
        {{}, "", {"kestrine"}},
        {{"-platform", "offscreen", "--socket", "/s", "-style=fusion", "--reverse"},
         "/s",
         {"kestrine", "-platform", "offscreen", "-style=fusion", "--reverse"}},
        {{"--display", ":1", "--socket=/run/x", "-qmljsdebugger=port:1234", "-stylesheet", "a.qss"},
         "/run/x",
         {"kestrine", "--display", ":1", "-qmljsdebugger=port:1234", "-stylesheet", "a.qss"}},
        // A Qt option's value is taken as it is, even one that looks like ours.
        {{"-qwindowtitle", "--socket"}, "", {"kestrine", "-qwindowtitle", "--socket"}},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.socket, c.socket);
        EXPECT_EQ(p.qt, c.qt);
    }
}

TEST(AppCommandLine, BadCommandLinesSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--socket"}, "--socket needs a value"},
        {{"--socket="}, "--socket needs a path"},
        {{"--help=1"}, "--help takes no value"},
        {{"-platform"}, "-platform needs a value"},
        {{"-platform=xcb"}, "unknown option '-p'"},  // Qt reads no value after '=' there
        {{"capture.pcap"}, "unexpected argument 'capture.pcap'"},
        {{"--", "-platform", "xcb"}, "unexpected argument '-platform'"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

}  // namespace
}  // namespace kestrine::app
