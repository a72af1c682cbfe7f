// SPDX-License-Identifier: Apache-2.0
#include "extract/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrine {

// Turns the frames of a capture into RTCP records. Whether the bytes come from a path, a
// descriptor or memory, they are wrapped in a PacketFile, and a reader exists only once that has
// opened. Reading then pulls frames one by one until the extraction accepts one, and adds the
// direction and the flow to it.
std::unique_ptr<CaptureFileReader> CaptureFileReader::Open(const std::string& path, std::string& error) {
    // With an empty rule only a recorded outbound direction makes a record sent; an unknown one
    // gives received.
    return CaptureFile::Open(path, DirectionRule{}, error);
}

std::unique_ptr<CaptureFileReader> CaptureFileReader::OpenStream(int fd, const std::string& name, std::string& error) {
    return CaptureFile::OpenStream(fd, name, DirectionRule{}, error);
}

std::unique_ptr<CaptureFile> CaptureFile::OpenStream(int fd, const std::string& name, DirectionRule rule,
                                                     std::string& error) {
    std::string why;
    // The input takes over the descriptor here, so the failure path below must not close it.
    auto file = PacketFile::Open(BlockInput::FromFd(fd), why);
    if (!file) {
        error = name + ": " + why;
        return nullptr;
    }
    return std::unique_ptr<CaptureFile>(new CaptureFile(std::move(file), std::move(rule)));
}

std::unique_ptr<CaptureFile> CaptureFile::Open(const std::string& path, DirectionRule rule, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Tested on the open descriptor and not on the path, so the file checked is the one that is
    // read. A directory can be opened read-only and is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return nullptr;
    }
    std::string why;
    auto file = PacketFile::Open(BlockInput::FromFd(fd), why);
    if (!file) {
        error = path + ": " + why;
        return nullptr;
    }
    return std::unique_ptr<CaptureFile>(new CaptureFile(std::move(file), std::move(rule)));
}

std::unique_ptr<CaptureFile> CaptureFile::FromMemory(std::span<const uint8_t> bytes, DirectionRule rule,
                                                     std::string& error) {
    // There is no name to put in front, so the message is the bare reason.
    auto file = PacketFile::Open(BlockInput::FromMemory(bytes), error);
    if (!file) return nullptr;
    return std::unique_ptr<CaptureFile>(new CaptureFile(std::move(file), std::move(rule)));
}

// Writes `out` only when a record is found; on false, error() tells a clean end from a failure.
bool CaptureFile::Next(ExtractedRecord& out) {
    RawFrame frame;
    ExtractedDatagram datagram;
    while (m_file->Next(frame)) {
        ++m_counters.frames;
        const ExtractStatus status = ExtractRtcp(frame.linkType, frame.bytes, datagram);
        // Other refusals show only in the totals: 10 frames, 6 records and 1 unsupported link
        // leave 3 frames dropped for other reasons.
        if (status == ExtractStatus::UnsupportedLink) ++m_counters.unsupportedLink;
        if (status != ExtractStatus::Rtcp) continue;
        ++m_counters.rtcp;
        // Flags recorded by the capturing tool are more direct than the link layer's own.
        const LinkDirection link = frame.direction != LinkDirection::Unknown ? frame.direction : datagram.linkDirection;
        out.direction = m_rule.Decide(link, datagram.source);
        out.length = uint32_t(datagram.payload.size());
        out.timeUs = frame.timeUs;
        out.payload = datagram.payload;
        // Has to follow Decide, since the direction settles which end is local.
        SetFlowEnds(datagram, out.direction, out.flow);
        return true;
    }
    return false;
}

bool CaptureFile::Rewind() {
    // A second pass counts from zero instead of adding to the first. The counts are gone even when
    // the rewind fails.
    m_counters = Counters{};
    return m_file->Rewind();
}

}  // namespace kestrine
