/*
 * Turns the replay tool's command line into a ReplayOptions, or into one error text for the user.
 * A single pass over the arguments fills a local set of options and stops at the first argument it
 * cannot accept. The check for a capture file comes after the pass, since --help lifts that need.
 * The caller's options are replaced only on success; on failure they keep their old values and
 * `error` says why.
 */
#include "replay_options.h"

#include <charconv>
#include <string_view>

namespace kestrine::replay {

const char kUsage[] =
    "usage: kestrine-replay [--dump] [--idle-cycles N] CAPTURE\n"
    "Runs the monitor's 500 ms poll cycles over the RTCP packets of a pcap or\n"
    "pcapng file and prints its tables.\n"
    "  --dump            also print the packet dump text\n"
    "  --idle-cycles N   run N more cycles without packets after the last one\n";

namespace {

bool ParseCount(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    // For an unsigned value from_chars takes digits only, so "-1", "+1" and " 1" fail, as does a
    // number above 64 bits. The check of `ptr` refuses leftovers, as in "12x".
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

bool ParseReplayOptions(int argc, const char* const* argv, ReplayOptions& out, std::string& error) {
    ReplayOptions options;
    bool haveCapture = false;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!onlyFiles && arg == "--") {
            // From here on each argument is a file name, even one that starts with a dash.
            onlyFiles = true;
        } else if (!onlyFiles && (arg == "--help" || arg == "-h")) {
            // Parsing goes on, so a wrong argument after --help is still an error.
            options.help = true;
        } else if (!onlyFiles && arg == "--dump") {
            options.dump = true;
        } else if (!onlyFiles && (arg == "--idle-cycles" || arg.starts_with("--idle-cycles="))) {
            std::string_view value;
            if (arg == "--idle-cycles") {
                if (i + 1 >= argc) {
                    error = "--idle-cycles needs a number";
                    return false;
                }
                // Takes the next argument whatever it looks like: "--idle-cycles --dump" fails as
                // a bad number.
                value = argv[++i];
            } else {
                // "--idle-cycles=" leaves an empty value, which ParseCount refuses.
                value = arg.substr(arg.find('=') + 1);
            }
            if (!ParseCount(value, options.idleCycles)) {
                error = "--idle-cycles needs a whole number of 0 or more, not '" + std::string(value) + "'";
                return false;
            }
        } else if (!onlyFiles && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here; it is taken as a file name.
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        } else if (haveCapture) {
            error = "only one capture file, please ('" + std::string(arg) + "' is a second)";
            return false;
        } else {
            options.capture = arg;
            // A separate flag, so that an empty argument also counts as the one capture file.
            haveCapture = true;
        }
    }
    if (!haveCapture && !options.help) {
        error = "no capture file given";
        return false;
    }
    out = std::move(options);
    return true;
}

}  // namespace kestrine::replay
