// SPDX-License-Identifier: Apache-2.0
// Writes a seed corpus for one of the fuzz targets:
//   make_fuzz_seeds fuzz_extract|fuzz_capture_file SAMPLE.pcapng DIR
// fuzz_extract gets every frame of the sample and of the mixed capture, each
// prefixed with its link type's index; fuzz_capture_file gets small files.

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/extract/frames.h"
#include "extract/fuzz_link_types.h"
#include "tests/extract/mixed_capture.h"
#include "extract/packet_file.h"

namespace {

using namespace kestrine;
using test::Bytes;

// True only when the full byte count was written and the close succeeded. Empty input makes an
// empty file and still counts as success, since zero bytes written equals the size.
bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close stands first so that it runs even after a short write. Buffered data may reach the
    // disk only here, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

// Every frame of a capture file, with its link type.
std::vector<std::pair<uint32_t, Bytes>> Frames(std::unique_ptr<BlockInput> input) {
    std::vector<std::pair<uint32_t, Bytes>> out;
    std::string error;
    // When this yields no file, the loop below does not run and the caller gets an empty list; the
    // error text is dropped.
    auto file = PacketFile::Open(std::move(input), error);
    RawFrame frame;
    while (file && file->Next(frame)) out.push_back({frame.linkType, Bytes(frame.bytes.begin(), frame.bytes.end())});
    return out;
}

int ExtractSeeds(const std::string& sample, const std::string& dir) {
    const auto mixed = test::MakeMixedCapture();
    auto frames = Frames(BlockInput::FromMemory(mixed.file));
    const int fd = ::open(sample.c_str(), O_RDONLY | O_CLOEXEC);
    // A sample that cannot be opened is passed over, and the seeds then come from the mixed
    // capture alone.
    if (fd >= 0) {
        auto more = Frames(BlockInput::FromFd(fd));
        frames.insert(frames.end(), more.begin(), more.end());
    }
    int n = 0;
    for (const auto& [linkType, bytes] : frames) {
        const auto* found = std::find(std::begin(kFuzzLinkTypes), std::end(kFuzzLinkTypes), linkType);
        if (found == std::end(kFuzzLinkTypes)) continue;
        // One leading byte holds the position in kFuzzLinkTypes: a frame of the third listed type
        // starts with 2. Types not in the table have no such index and were skipped above.
        Bytes seed{uint8_t(found - std::begin(kFuzzLinkTypes))};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        if (!Write(dir + "/frame-" + std::to_string(n++), seed)) return 1;
    }
    return n > 0 ? 0 : 1;
}

int FileSeeds(const std::string& dir) {
    const auto mixed = test::MakeMixedCapture();
    const auto frames = Frames(BlockInput::FromMemory(mixed.file));
    test::PcapWriter pcap(1, true, true);
    test::PcapngWriter bigEndian(true);
    // This becomes interface 0, which the AddPacket call below names; resolution 9 means its times
    // count nanoseconds.
    bigEndian.AddInterface(113, 9);
    for (const auto& [linkType, bytes] : frames) {
        if (linkType == 1) pcap.AddPacket(1700000000, 5, bytes);
        if (linkType == 113) bigEndian.AddPacket(0, 1700000000123456789ull, bytes, 2);
    }
    const bool ok = Write(dir + "/mixed.pcapng", mixed.file) && Write(dir + "/ethernet.pcap", pcap.bytes()) &&
                    Write(dir + "/big-endian.pcapng", bigEndian.bytes());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_fuzz_seeds fuzz_extract|fuzz_capture_file SAMPLE DIR\n");
        return 2;
    }
    const std::string target = argv[1];
    return target == "fuzz_extract" ? ExtractSeeds(argv[2], argv[3]) : FileSeeds(argv[3]);
}
