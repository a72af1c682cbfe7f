// SPDX-License-Identifier: Apache-2.0
#include "capture/capture_device.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "capture/captured_packet.h"
#include "capture/wire_protocol.h"

namespace kestrine {
namespace {

// Talks to the capture service over a Unix socket, one request and one reply at a time. Open tries
// paths until one answers a stats request; after that, Ready reconnects a dropped connection and
// replays the capture state before an operation goes out through Exchange. ReadBatch fills a
// buffer from one bulk reply and hands it out in pieces, and single reads drain that same buffer
// first. Requests the service rejects as unknown are remembered until the next reconnect and
// reported as NotOffered, a decision that rests on the error Exchange leaves in m_lastError and on
// whether the connection survived.
int ConnectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating null: with a 108-byte sun_path, 107 characters
    // are accepted and 108 are refused.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Sequenced packets keep message boundaries, so a single recv takes exactly one reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::vector<std::string> SocketCaptureDevice::DefaultPaths() {
    std::vector<std::string> paths;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        paths.push_back(std::string(runtime) + "/norvel");
    paths.push_back("/run/norvel");
    return paths;
}

std::unique_ptr<SocketCaptureDevice> SocketCaptureDevice::Open(const std::vector<std::string>& paths, int timeoutMs) {
    for (const auto& path : paths) {
        const int fd = ConnectTo(path);
        if (fd < 0) continue;
        std::unique_ptr<SocketCaptureDevice> device(new SocketCaptureDevice(fd, path, timeoutMs));
        // A device that is turned away is destroyed here, which closes its socket before the next
        // path is tried.
        if (device->TakenIn()) return device;
    }
    return nullptr;
}

bool SocketCaptureDevice::TakenIn() {
    // A connection succeeds before the service has looked at it; only a reply
    // tells that it was not turned away.
    CaptureStats ignored;
    return ReadStats(ignored) != StatsRead::Failed;
}

SocketCaptureDevice::SocketCaptureDevice(int fd, std::string path, int timeoutMs)
    : m_fd(fd), m_path(std::move(path)), m_timeoutMs(timeoutMs) {}

SocketCaptureDevice::~SocketCaptureDevice() { Disconnect(); }

// May be called repeatedly. Bulk records already received are kept, so they can still be delivered
// after the connection is gone.
void SocketCaptureDevice::Disconnect() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool SocketCaptureDevice::Reconnect() {
    Disconnect();
    // Refusals belong to one connection; whatever answers the new one is asked afresh.
    m_batchRefused = false;
    m_statsRefused = false;
    m_flowsRefused = false;
    m_bulkRefused = false;
    m_fd = ConnectTo(m_path);
    m_stateRestored = false;
    return m_fd >= 0;
}

bool SocketCaptureDevice::Fail(int error) {
    m_lastError = error;
    return false;
}

bool SocketCaptureDevice::Ready() {
    // A connection that timed out or broke may still deliver a late reply;
    // it is never reused, so replies cannot be mistaken for one another.
    if (m_fd < 0 && !Reconnect()) return Fail(ENOTCONN);
    // If the replay is refused on a live connection, the flag stays false and the next operation
    // tries the replay again without reconnecting.
    if (!m_stateRestored && !RestoreState()) return false;
    m_stateRestored = true;
    return true;
}

bool SocketCaptureDevice::RestoreState() {
    // The new connection's service is stopped: left as it is, it would answer
    // every READ with nothing while the monitor shows Running.
    uint32_t ignored = 0;
    if (m_state == State::Stopped) return true;
    if (!Exchange(IOCTL_CAPTURE_START, {}, ignored)) return false;
    // Paused is reached by START and then PAUSE; for Running, START alone is enough.
    return m_state != State::Paused || Exchange(IOCTL_CAPTURE_PAUSE, {}, ignored);
}

bool SocketCaptureDevice::IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) {
    bytesReturned = 0;
    // Records already read in bulk come first, so that reads of both kinds keep the records' order.
    if (code == IOCTL_CAPTURE_READ && m_bulkAt < m_bulk.size()) return TakeOneFromBulk(out, bytesReturned);
    if (!Ready() || !Exchange(code, out, bytesReturned)) return false;
    // The state changes only once the service has accepted the command, so a failed command never
    // alters what RestoreState replays.
    if (code == IOCTL_CAPTURE_START) m_state = State::Running;
    if (code == IOCTL_CAPTURE_PAUSE) m_state = State::Paused;
    if (code == IOCTL_CAPTURE_STOP) {
        m_state = State::Stopped;
        // Records read in bulk but not yet delivered are dropped, or the first reads after a later
        // START would return them.
        m_bulk.clear();
        m_bulkAt = 0;
    }
    return true;
}

// Needs an open m_fd. Transport and framing failures close the connection, while an error status
// in a well-formed reply leaves it open; callers test m_fd to tell the two apart.
bool SocketCaptureDevice::Exchange(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned,
                                   std::span<const uint8_t> arguments) {
    bytesReturned = 0;
    uint8_t head[wire::kRequestSize];
    wire::EncodeRequest(code, head);
    std::vector<uint8_t> request(head, head + sizeof head);
    request.insert(request.end(), arguments.begin(), arguments.end());
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        // Saved first, because closing the socket may overwrite errno.
        const int e = errno;
        Disconnect();
        return Fail(e ? e : EIO);
    }

    // Fixed before the loop so that interrupted waits share one timeout: with 1000 ms, a signal
    // after 300 ms leaves about 700 ms for the next poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            Disconnect();
            return Fail(ETIMEDOUT);
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            Disconnect();
            return Fail(ready == 0 ? ETIMEDOUT : errno);
        }
        break;
    }

    // One byte more than the largest acceptable reply, so that an oversized
    // one is seen rather than silently cut.
    std::vector<uint8_t>& reply = m_reply;
    reply.resize(wire::kReplyHeaderSize + out.size() + 1);
    // MSG_TRUNC makes recv return the packet's full length even when the buffer is shorter, which
    // the size check below depends on.
    const ssize_t got = ::recv(m_fd, reply.data(), reply.size(), MSG_TRUNC);
    if (got <= 0) {
        Disconnect();
        return Fail(got == 0 ? ECONNRESET : errno);
    }
    if (size_t(got) > reply.size() - 1) {
        Disconnect();
        return Fail(EMSGSIZE);
    }
    wire::ReplyHeader header;
    std::span<const uint8_t> payload;
    if (!wire::DecodeReply(std::span<const uint8_t>(reply.data(), size_t(got)), header, payload)) {
        Disconnect();
        return Fail(EPROTO);
    }
    if (header.status != 0) return Fail(header.status > 0 ? header.status : EIO);
    std::copy(payload.begin(), payload.end(), out.begin());
    bytesReturned = header.count;
    m_lastError = 0;
    return true;
}

// Copies as many whole entries as fit, leaving the rest for the next call: with a limit of 1000
// and three entries of 400 bytes, it takes 800.
size_t SocketCaptureDevice::TakeFromBulk(std::span<uint8_t> out) {
    const std::span<const uint8_t> rest = std::span<const uint8_t>(m_bulk).subspan(m_bulkAt);
    const size_t limit = std::min(out.size(), kMaxBatchBytes);
    size_t taken = 0;
    while (rest.size() - taken >= kBatchSizeField) {
        // The size prefix is little-endian and does not count itself: bytes 0x2C 0x01 mean a
        // 300-byte record.
        const size_t entry = kBatchSizeField + (size_t(rest[taken]) | size_t(rest[taken + 1]) << 8);
        if (entry > rest.size() - taken) {
            // Malformed: handed on as it is, for the batch reader to reject.
            if (taken == 0) taken = std::min(rest.size(), limit);
            break;
        }
        if (taken + entry > limit) break;
        taken += entry;
    }
    if (taken == 0) taken = std::min(rest.size(), limit);  // a stray byte at the end, likewise
    std::copy_n(rest.begin(), taken, out.begin());
    m_bulkAt += taken;
    return taken;
}

bool SocketCaptureDevice::TakeOneFromBulk(std::span<uint8_t> out, uint32_t& bytesReturned) {
    const std::span<const uint8_t> rest = std::span<const uint8_t>(m_bulk).subspan(m_bulkAt);
    const size_t size = rest.size() >= kBatchSizeField ? size_t(rest[0]) | size_t(rest[1]) << 8 : 0;
    // A record larger than out also ends here and discards the remaining bulk, so the caller's
    // buffer must hold the largest record.
    if (rest.size() < kBatchSizeField || size > rest.size() - kBatchSizeField || size > out.size()) {
        m_bulkAt = m_bulk.size();  // malformed: what is left cannot be read record by record
        return Fail(EPROTO);
    }
    std::copy_n(rest.begin() + kBatchSizeField, size, out.begin());
    m_bulkAt += kBatchSizeField + size;
    bytesReturned = uint32_t(size);
    m_lastError = 0;
    return true;
}

// Overwrites the buffer, so it is called only once the previous bulk is used up.
bool SocketCaptureDevice::ReadBulk() {
    m_bulk.resize(kMaxBulkBytes);
    m_bulkAt = 0;
    uint32_t count = 0;
    const bool ok = Exchange(IOCTL_CAPTURE_READ_BULK, m_bulk, count);
    // Cut to what arrived, or emptied on failure, so that the zero filling is never parsed as
    // records.
    m_bulk.resize(ok ? std::min<size_t>(count, kMaxBulkBytes) : 0);
    return ok;
}

ICaptureDevice::BatchRead SocketCaptureDevice::ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (m_batchRefused || out.size() < kMaxBatchBytes) return BatchRead::NotOffered;
    // Comes before Ready, so leftover records are delivered even while the connection is down.
    if (m_bulkAt < m_bulk.size()) {
        bytesReturned = uint32_t(TakeFromBulk(out));
        return BatchRead::Done;
    }
    if (!Ready()) return BatchRead::Failed;
    if (!m_bulkRefused) {
        if (ReadBulk()) {
            bytesReturned = uint32_t(TakeFromBulk(out));
            return BatchRead::Done;
        }
        // Only EINVAL on a live connection means the code is unknown; after a timeout, bulk is
        // tried again next time.
        if (m_lastError != EINVAL || m_fd < 0) return BatchRead::Failed;
        // Falls through to the plain batch request, so the caller still gets records from this
        // call.
        m_bulkRefused = true;
    }
    if (Exchange(IOCTL_CAPTURE_READ_BATCH, out, bytesReturned)) return BatchRead::Done;
    // A refusal that came as a reply on a live connection: the service does not know the code.
    if (m_lastError == EINVAL && m_fd >= 0) {
        m_batchRefused = true;
        return BatchRead::NotOffered;
    }
    return BatchRead::Failed;
}

ICaptureDevice::StatsRead SocketCaptureDevice::ReadStats(CaptureStats& out) {
    if (m_statsRefused) return StatsRead::NotOffered;
    if (!Ready()) return StatsRead::Failed;
    uint8_t reply[kCaptureStatsSize];
    uint32_t count = 0;
    if (Exchange(IOCTL_CAPTURE_STATS, reply, count)) {
        if (DecodeCaptureStats(std::span<const uint8_t>(reply, count), out)) return StatsRead::Done;
        // A reply that does not decode will not improve by asking again, so it counts as a
        // refusal.
        m_statsRefused = true;
        return StatsRead::NotOffered;
    }
    if (m_lastError == EINVAL && m_fd >= 0) {
        m_statsRefused = true;
        return StatsRead::NotOffered;
    }
    return StatsRead::Failed;
}

ICaptureDevice::FlowsRead SocketCaptureDevice::ReadFlows(std::span<const uint32_t> ids, std::vector<FlowInfo>& out) {
    out.clear();
    if (m_flowsRefused) return FlowsRead::NotOffered;
    // Ids beyond the limit are not asked about; the caller has to pass them in another call.
    if (ids.size() > kMaxFlowsAsked) ids = ids.first(kMaxFlowsAsked);
    if (!Ready()) return FlowsRead::Failed;
    std::vector<uint8_t> arguments;
    // Ids go out little-endian: 0x01020304 is sent as 04 03 02 01.
    for (const uint32_t id : ids)
        for (int i = 0; i < 4; ++i) arguments.push_back(uint8_t(id >> (8 * i)));
    std::vector<uint8_t> reply(kMaxFlowsAsked * kFlowEntrySize);
    uint32_t count = 0;
    if (Exchange(IOCTL_CAPTURE_FLOWS, reply, count, arguments)) {
        // A length that is not a whole number of entries means a different layout, so none of it
        // is decoded.
        if (count % kFlowEntrySize != 0) {
            m_flowsRefused = true;
            return FlowsRead::NotOffered;
        }
        for (size_t at = 0; at < count; at += kFlowEntrySize) {
            FlowInfo flow;
            // Entries that do not decode are skipped, so out can be shorter than the reply and
            // must not be matched to ids by position.
            if (DecodeFlowEntry(std::span<const uint8_t, kFlowEntrySize>(reply.data() + at, kFlowEntrySize), flow))
                out.push_back(std::move(flow));
        }
        return FlowsRead::Done;
    }
    if (m_lastError == EINVAL && m_fd >= 0) {
        m_flowsRefused = true;
        return FlowsRead::NotOffered;
    }
    return FlowsRead::Failed;
}

}  // namespace kestrine
