// SPDX-License-Identifier: Apache-2.0
#include "exporter/exporter_options.h"

#include <gtest/gtest.h>

namespace kestrine::exporter {
namespace {

// Command lines are parsed here as main would receive them, and both the resulting options and the
// exact error texts are checked. Parse puts a program name in front and a null pointer at the end,
// which the argument count leaves out. It takes the arguments by value because argv points into
// those strings, and they must stay in place until ParseExporterOptions returns.
bool Parse(std::vector<std::string> args, ExporterOptions& options, std::string& error) {
    args.insert(args.begin(), "kestrine-exporter");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ParseExporterOptions(int(args.size()), argv.data(), options, error);
}

TEST(ExporterOptionsTest, GoodCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string address;
        uint16_t port;
        std::string socket;
        size_t maxStreams;
    };
    // Each case lists every field, so options that were not given are checked for their defaults;
    // the empty command line shows all of them. The brackets around an IPv6 address are removed:
    // "[::1]:0" gives "::1" and port 0.
    const Case cases[] = {
        {{}, "127.0.0.1", 9469, "", 10000},
        {{"--listen", "0.0.0.0:9100"}, "0.0.0.0", 9100, "", 10000},
        {{"--listen=[::1]:0"}, "::1", 0, "", 10000},
        {{"--listen", "localhost:80", "--socket", "/tmp/s", "--max-streams", "0"}, "localhost", 80, "/tmp/s", 0},
        {{"--max-streams=250000", "--socket=/run/x"}, "127.0.0.1", 9469, "/run/x", 250000},
    };
    for (const Case& c : cases) {
        ExporterOptions options;
        std::string error;
        ASSERT_TRUE(Parse(c.args, options, error)) << error;
        EXPECT_EQ(options.address, c.address);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.socket, c.socket);
        EXPECT_EQ(options.maxStreams, c.maxStreams);
    }
    ExporterOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--help", "--version"}, options, error));
    EXPECT_TRUE(options.help && options.version);
}

TEST(ExporterOptionsTest, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // An IPv6 address without brackets is refused, and 65536 is one more than a 16-bit port can
    // hold. The message names the option alone: "--bogus=1" is reported as '--bogus' and "-xy" as
    // '-x'.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-xy"}, "unknown option '-x'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--max-streams"}, "--max-streams needs a value"},
        {{"--max-streams", "-1"}, "--max-streams needs a whole number of 0 or more, not '-1'"},
        {{"--max-streams=1e3"}, "--max-streams needs a whole number of 0 or more, not '1e3'"},
        {{"--listen", "9469"}, "--listen needs ADDR:PORT, not '9469'"},
        {{"--listen", "::1:9469"}, "--listen needs ADDR:PORT, not '::1:9469'"},
        {{"--listen", "127.0.0.1:65536"}, "--listen needs ADDR:PORT, not '127.0.0.1:65536'"},
        {{"--listen", ":9469"}, "--listen needs ADDR:PORT, not ':9469'"},
        {{"--socket="}, "--socket needs a path"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        ExporterOptions options;
        // Port 1 is neither the default nor a port in the cases, so any write to it by a failed
        // parse would show.
        options.port = 1;
        std::string error;
        EXPECT_FALSE(Parse(c.args, options, error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(options.port, 1) << "left alone on failure";
    }
}

}  // namespace
}  // namespace kestrine::exporter
