// SPDX-License-Identifier: Apache-2.0
#include "bench/rtcpgen/udp_load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/rtcpgen/frames.h"

namespace kestrine::rtcpgen {
namespace {

using Clock = std::chrono::steady_clock;

// The only destination there is: the loopback address.
constexpr uint32_t kDestination = INADDR_LOOPBACK;     // 127.0.0.1
// INADDR_LOOPBACK is in host byte order, so adding one steps the last octet; BoundSocket does the
// htonl.
constexpr uint32_t kPeerSource = INADDR_LOOPBACK + 1;  // 127.0.0.2
constexpr size_t kBatch = 64;
constexpr auto kTick = std::chrono::milliseconds(1);

// The port stays zero, so the kernel picks a free one; only the source address matters, since it
// is what tells the two directions apart in a capture. Returns -1 with no descriptor left open.
int BoundSocket(uint32_t source, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(source);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is read here, before the close below can overwrite it.
        error = std::string("cannot bind a UDP socket on the loopback: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Datagrams waiting to go, grouped by the socket that sends them.
struct Batch {
    // No element type here can be made from a number, so the braces give kBatch elements, not one.
    // The vectors never grow, so the pointers Flush puts in the headers stay valid.
    std::vector<Compound> compounds{kBatch};
    std::vector<sockaddr_in> to{kBatch};
    std::vector<iovec> iov{kBatch};
    std::vector<mmsghdr> headers{kBatch};
    size_t size = 0;

    // Takes the compound's bytes, leaving it a spare buffer to build the next in.
    void Add(Compound& c) {
        // The caller must flush before size reaches kBatch, as there is no bounds check. After the
        // swap c holds an older compound, so the port below has to come from the stored one.
        std::swap(compounds[size], c);
        sockaddr_in& a = to[size];
        a = sockaddr_in{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kDestination);
        a.sin_port = htons(RtcpPort(compounds[size].stream));
        ++size;
    }
    // Sends what is waiting on `fd`; returns the datagrams the kernel took.
    uint64_t Flush(int fd, uint64_t& failed) {
        for (size_t i = 0; i < size; ++i) {
            iov[i] = iovec{compounds[i].bytes.data(), compounds[i].bytes.size()};
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_name = &to[i];
            headers[i].msg_hdr.msg_namelen = sizeof to[i];
            headers[i].msg_hdr.msg_iov = &iov[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        uint64_t taken = 0;
        size_t at = 0;
        // sendmmsg may take only part of the list, and reports an error only when the first
        // message of a call fails, so on an error the culprit is the one at `at`. With 64 waiting
        // and number 10 (from 0) refused, the calls give 10, -1 and 53: taken is 63 and failed
        // grows by 1.
        while (at < size) {
            const int n = ::sendmmsg(fd, headers.data() + at, unsigned(size - at), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                ++failed;  // this one is lost; go on with the rest
                ++at;
                continue;
            }
            taken += uint64_t(n);
            at += size_t(n);
        }
        size = 0;
        return taken;
    }
};

// One thread's share: the compounds whose index is `first` modulo
// `plan.threads`, each sent once the whole plan's rate has it due.
void SendShare(const TrafficModel& model, const LoadPlan& plan, unsigned first, int hostFd, int peerFd,
               Clock::time_point start, LoadResult& result) {
    Batch hostBatch, peerBatch;
    Compound compound;
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(plan.seconds));
    uint64_t index = first;
    auto flush = [&] {
        result.sent += hostBatch.Flush(hostFd, result.failed);
        result.sent += peerBatch.Flush(peerFd, result.failed);
    };
    // A sender that falls behind its ticks still stops when the time is up,
    // with what was due left unsent.
    bool timeUp = false;
    for (auto tick = start; index < plan.count && tick < end && !timeUp; tick += kTick) {
        std::this_thread::sleep_until(tick);
        const double elapsed = std::chrono::duration<double>(std::min(Clock::now(), end) - start).count();
        const uint64_t due = std::min<uint64_t>(plan.count, uint64_t(elapsed * plan.rate));
        for (; index < due && !timeUp; index += plan.threads) {
            model.Build(index, compound);
            Batch& batch = compound.sent ? hostBatch : peerBatch;
            batch.Add(compound);
            if (batch.size == kBatch) {
                flush();
                timeUp = Clock::now() >= end;
            }
        }
        flush();
        timeUp = timeUp || Clock::now() >= end;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

bool SendLoad(const TrafficModel& model, const LoadPlan& plan, LoadResult& result, std::string& error) {
    result = LoadResult{};
    const unsigned threads = std::max(1u, plan.threads);
    std::vector<int> fds;
    auto closeAll = [&fds] {
        for (const int fd : fds) ::close(fd);
    };
    for (unsigned t = 0; t < threads; ++t) {
        for (const uint32_t source : {kDestination, kPeerSource}) {
            const int fd = BoundSocket(source, error);
            if (fd < 0) {
                closeAll();
                return false;
            }
            fds.push_back(fd);
        }
    }
    LoadPlan share = plan;
    share.threads = threads;
    std::vector<LoadResult> results(threads);
    const auto start = Clock::now();
    {
        std::vector<std::jthread> senders;
        for (unsigned t = 0; t < threads; ++t)
            senders.emplace_back([&, t] { SendShare(model, share, t, fds[2 * t], fds[2 * t + 1], start, results[t]); });
    }
    for (const LoadResult& r : results) {
        result.sent += r.sent;
        result.failed += r.failed;
        result.seconds = std::max(result.seconds, r.seconds);
    }
    closeAll();
    return true;
}

}  // namespace kestrine::rtcpgen
