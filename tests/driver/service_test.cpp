// SPDX-License-Identifier: Apache-2.0
// norveld end to end: started as a process, drained with the project's own
// device client or a raw socket.

#include <grp.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "extract/capture_file.h"
#include "capture/capture_stats.h"
#include "capture/captured_packet.h"
#include "tests/extract/frames.h"
#include "tests/extract/mixed_capture.h"
#include "tests/driver/service_process.h"
#include "tests/driver/udp_sender.h"
#include "capture/wire_protocol.h"

namespace kestrine {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::kPatientTimeoutMs;
using test::ServiceProcess;
using test::TempDir;

// The parts of a captured packet that the file and the service must agree on. RecordsOf fills it
// from the file, the Drain functions from the service, so that a whole replay is checked with one
// comparison of two vectors. The flow id is left out; it has a test of its own.
struct Record {
    uint8_t direction;
    uint32_t length;
    uint64_t timeUs;
    Bytes data;
    // Compares the bytes too, so two vectors are equal only with the same records in the same
    // order and number.
    bool operator==(const Record&) const = default;
};

// Used by gtest when a comparison fails. The bytes are not printed, so two records that print
// alike may still differ in them.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{dir " << int(r.direction) << ", len " << r.length << ", t " << r.timeUs << "}";
}

// What a record of each RTCP datagram in the file must hold.
std::vector<Record> RecordsOf(const std::string& path) {
    std::string error;
    // An ASSERT cannot be used in a function that returns a value. A file that does not open is
    // therefore reported here, and the loop below tests `reader` again, so that the result is then
    // an empty vector.
    auto reader = CaptureFileReader::Open(path, error);
    EXPECT_TRUE(reader) << error;
    std::vector<Record> out;
    ExtractedRecord r;
    while (reader && reader->Next(r)) {
        // The service keeps at most kMaxRecordData bytes of a record, so the file's payload is cut
        // the same way. `length` is taken as the reader gives it and is not cut.
        const size_t kept = std::min<size_t>(r.payload.size(), kMaxRecordData);
        out.push_back({r.direction, r.length, r.timeUs, Bytes(r.payload.begin(), r.payload.begin() + kept)});
    }
    return out;
}

// For requests whose success is all that matters: the empty buffer takes no reply data and the
// count is dropped.
bool Control(SocketCaptureDevice& device, uint32_t code) {
    uint32_t count = 0;
    return device.IoControl(code, {}, count);
}

// Reads until `want` records came, or the queue is empty once `timeout` has passed.
std::vector<Record> Drain(SocketCaptureDevice& device, size_t want, std::chrono::milliseconds timeout = 30s) {
    std::vector<Record> out;
    // The deadline counts only once a read finds the queue empty; records that keep coming are
    // read past it. A timeout of 0 thus means "take what is there now", and a `want` of SIZE_MAX
    // leaves the empty queue as the only normal end.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    RecordBuffer buffer;
    while (out.size() < want) {
        uint32_t count = 0;
        // A failed read ends the loop but still returns what came before it, so the caller's
        // comparison also shows how far the replay got.
        if (!device.IoControl(IOCTL_CAPTURE_READ, buffer, count)) {
            ADD_FAILURE() << "read failed: " << std::strerror(device.lastError());
            break;
        }
        // A read that succeeds with no bytes means an empty queue, not an error.
        if (count == 0) {
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(5ms);
            continue;
        }
        CapturedPacket p;
        // Only the first `count` bytes belong to this reply; the buffer is used again for each
        // read, so the record's bytes are copied out before the next one.
        EXPECT_TRUE(DecodeCapturedPacket(std::span<const uint8_t>(buffer.data(), count), p));
        out.push_back({p.direction, p.length, p.timeUs, Bytes(p.data.begin(), p.data.end())});
    }
    return out;
}

// Counts the records by taking them out, so the queue is empty afterwards. With a timeout of 0 the
// first empty reply ends it.
size_t QueuedNow(SocketCaptureDevice& device) { return Drain(device, SIZE_MAX, 0ms).size(); }

// lstat does not follow links, so a symbolic link counts as existing even if its target is gone.
// An lstat that fails for whatever reason counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// True once `done` holds, false if it does not within `timeout`.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    // It may run many times, and a slow one can carry the wait past the deadline, which is looked
    // at only between calls.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa", at 0 and at 1.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// True once the service's log holds `text` at least `times` times, false if
// it does not within `timeout`.
bool LogShows(const ServiceProcess& service, const std::string& text, size_t times = 1,
              std::chrono::milliseconds timeout = 30s) {
    // The log is read again from its beginning at each try. Services given the same log path
    // append to one file, so a caller that reuses the path must add the count from before to
    // `times`, or an earlier service's line would satisfy it.
    return Eventually([&] { return Occurrences(service.Log(), text) >= times; }, timeout);
}

// What the service logs once it has let a client go and freed its place.
constexpr const char* kClientGone = "its capture stopped";

// Runs the same checks on a small queue and on a large one. The second pass over each file shows
// that START goes back to the first record, wherever the replay stood.
TEST(Service, ReplaysAFileToTheDeviceClientFromItsStartAtEveryStart) {
    // Declared before the services, the directory is destroyed after them, so their sockets and
    // logs have a place for as long as they run. The other tests keep this order too.
    TempDir dir;
    // Each file is paired with its queue length, as text because it goes straight onto the command
    // line.
    std::vector<std::pair<std::string, std::string>> files = {
        {dir.Write("mixed.pcapng", test::MakeMixedCapture().file), "3"}};
    files.push_back({KESTRINE_TEST_CAPTURE, "65536"});
    for (const auto& [file, queue] : files) {
        const std::vector<Record> expected = RecordsOf(file);
        // Without records, Drain would return at once with an equally empty vector and the
        // comparisons below would pass without a single read.
        ASSERT_FALSE(expected.empty());
        ServiceProcess service({"-r", file, "--fast", "--queue", queue, "--socket", dir / "s"}, dir / "log");
        auto device = service.Connect(dir / "s");
        ASSERT_TRUE(device) << service.Log();

        // Connecting alone must not start the replay.
        EXPECT_EQ(QueuedNow(*device), 0u) << "read while stopped";
        for (int pass = 0; pass < 2; ++pass) {
            // The log is shared by both files' services.
            const size_t finished = Occurrences(service.Log(), "replay finished");
            // The "replay finished" lines were counted before this START, so the line waited for
            // below can only be one written after that count. Counting after the START could
            // already include this pass's own line when the file is short.
            ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
            EXPECT_EQ(Drain(*device, expected.size()), expected) << file << " pass " << pass;
            // Nothing is queued after the file's last record.
            ASSERT_TRUE(LogShows(service, "replay finished", finished + 1)) << service.Log();
            // Looked at only after the log says that the replay is over; earlier, an empty queue
            // could just mean that the next record was still on its way.
            EXPECT_EQ(QueuedNow(*device), 0u) << file << " pass " << pass;
        }
        // Whatever the replay queued between the two requests must be gone after the STOP. A PAUSE
        // differs in this: it keeps the queue, as a later test checks.
        ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
        ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_STOP));
        EXPECT_EQ(QueuedNow(*device), 0u);

        device.reset();
        // WaitExit reports a death by signal as 128 plus its number, so a service simply killed by
        // SIGTERM would give 143. An exit code of 0 shows that it caught the signal and ended by
        // itself, and the missing socket file that it tidied up.
        EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
        EXPECT_FALSE(Exists(dir / "s"));
    }
}

// Each record names its flow, the same id for the same two ends, and the
// service answers for every id with the ends the file gives.
TEST(Service, NamesEachRecordsFlowAndTellsItsEnds) {
    TempDir dir;
    std::string error;
    std::unique_ptr<CaptureFileReader> reader = CaptureFileReader::Open(KESTRINE_TEST_CAPTURE, error);
    ASSERT_TRUE(reader) << error;
    std::vector<FlowInfo> expected;
    // One entry for each record in file order, repeated flows included, so that expected[i]
    // belongs to the i-th record the service hands out.
    for (ExtractedRecord r; reader->Next(r);) expected.push_back(r.flow);
    ServiceProcess service({"-r", KESTRINE_TEST_CAPTURE, "--fast", "--queue", "65536", "--socket", dir / "s"},
                           dir / "log");
    auto device = service.Connect(dir / "s");
    ASSERT_TRUE(device) << service.Log();
    ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
    std::vector<uint32_t> ids;
    RecordBuffer buffer;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Drain is no help here because a Record does not keep the flow id. An empty queue only leads
    // to the next read, and the deadline bounds the loop.
    while (ids.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        uint32_t count = 0;
        ASSERT_TRUE(device->IoControl(IOCTL_CAPTURE_READ, buffer, count));
        CapturedPacket p;
        if (count == 0 || !DecodeCapturedPacket(std::span<const uint8_t>(buffer.data(), count), p)) continue;
        // Every record must name a flow, and 0 would mean that it names none.
        ASSERT_NE(p.flow, 0u);
        ids.push_back(p.flow);
    }
    // The loop above may also have ended at its deadline; the indexing of `expected` by record
    // below needs both lists to be equally long.
    ASSERT_EQ(ids.size(), expected.size());
    std::map<uint32_t, FlowInfo> told;
    // A request may ask for at most kMaxFlowsAsked ids, so the list is sent in slices. Were the
    // limit 100, 250 ids would go as 100, 100 and 50. An id that several records share is asked
    // for again and just overwrites its entry in `told`.
    for (size_t at = 0; at < ids.size(); at += kMaxFlowsAsked) {
        std::vector<FlowInfo> flows;
        const size_t n = std::min(kMaxFlowsAsked, ids.size() - at);
        ASSERT_EQ(device->ReadFlows(std::span(ids).subspan(at, n), flows), ICaptureDevice::FlowsRead::Done);
        for (const FlowInfo& flow : flows) told[flow.id] = flow;
    }
    std::map<std::string, uint32_t> idOfEnds;
    for (size_t i = 0; i < ids.size(); ++i) {
        // Checked before the lookup, since operator[] would quietly insert an empty flow for an id
        // the service did not answer for.
        ASSERT_TRUE(told.count(ids[i])) << i;
        FlowInfo flow = told[ids[i]];
        // The id is given by the service, not by the file, so it is cleared before the rest is
        // compared with the reader's flow.
        flow.id = 0;
        EXPECT_EQ(flow, expected[i]) << i;
        const std::string ends = RemoteText(flow) + " " + std::to_string(flow.localPort);
        // emplace leaves an existing entry alone and returns it, so each record is held against
        // the first id seen for its ends. If those ends first came with id 7, a later record with
        // id 9 gets 7 back and fails. The opposite mistake, one id for two flows, fails in the
        // comparison with expected[i] above.
        EXPECT_EQ(idOfEnds.emplace(ends, ids[i]).first->second, ids[i]) << "one id for one flow: " << ends;
    }
    // With a single flow in the file, a service that gave every record the same id would pass.
    EXPECT_GT(idOfEnds.size(), 1u);
    device.reset();
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
}

// Reads batches until `want` records came, or the queue is empty once
// `timeout` has passed; every `singleEvery`-th request is a single READ instead.
std::vector<Record> DrainInBatches(SocketCaptureDevice& device, size_t want, int singleEvery,
                                   std::chrono::milliseconds timeout = 30s) {
    std::vector<Record> out;
    // As large as a batch may get, so that no reply is cut by the buffer.
    std::vector<uint8_t> batch(kMaxBatchBytes);
    RecordBuffer single;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Requests count from 1: with a `singleEvery` of 3, requests 1 and 2 are batched, 3 is a
    // single read, 4 and 5 are batched again. A batch is added whole, so the result can be longer
    // than `want`, and the caller's comparison then fails.
    for (int request = 1; out.size() < want; ++request) {
        uint32_t count = 0;
        CapturedPacket p;
        if (request % singleEvery == 0) {
            if (!device.IoControl(IOCTL_CAPTURE_READ, single, count)) break;
            if (count > 0 && DecodeCapturedPacket(std::span<const uint8_t>(single.data(), count), p))
                out.push_back({p.direction, p.length, p.timeUs, Bytes(p.data.begin(), p.data.end())});
        } else {
            if (device.ReadBatch(batch, count) != ICaptureDevice::BatchRead::Done) {
                ADD_FAILURE() << "batched read: " << std::strerror(device.lastError());
                break;
            }
            EXPECT_LE(count, kMaxBatchBytes);
            BatchRecords records(std::span<const uint8_t>(batch.data(), count));
            while (records.Next(p))
                out.push_back({p.direction, p.length, p.timeUs, Bytes(p.data.begin(), p.data.end())});
            // Asked after the loop, because Next returning false does not by itself tell a batch
            // that is used up from one that is broken.
            EXPECT_FALSE(records.malformed());
        }
        // Sleeps only after an empty reply; as long as records come, the next request follows at
        // once.
        if (count == 0) {
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(5ms);
        }
    }
    return out;
}

// Enough records of varied sizes, some above the 500 bytes a record keeps, to
// fill several batches; `spacingUs` apart in the capture's time.
std::string WriteManyRtcp(TempDir& dir, int count, uint64_t spacingUs = 1000) {
    test::PcapngWriter w;
    const uint32_t itf = w.AddInterface(276);  // LINUX_SLL2
    for (int i = 0; i < count; ++i) {
        // The record's number goes into its reports, so records can be told apart and a swap or a
        // repeat shows. The name's length runs through 0 to 249 by i * 37 % 250: record 7 gets 259
        // % 250 = 9 characters.
        const Bytes rtcp = test::Concat({test::RtcpReceiverReport(uint32_t(i)),
                                         test::RtcpSdesCname(uint32_t(i), std::string(size_t(i * 37 % 250), 'c'))});
        // Every 97th record, from 0 on, carries its packets three times to get past the limit.
        // Record 194 has a name of 7178 % 250 = 178 characters, and three of those alone make 534
        // bytes.
        const Bytes payload = i % 97 == 0 ? test::Concat({rtcp, rtcp, rtcp}) : rtcp;
        w.AddPacket(
            itf, uint64_t(i) * spacingUs,
            test::LinuxSll2(i % 2 ? 4 : 0, 0x0800, test::Ipv4Udp("192.0.2.1", "192.0.2.2", 5005, 5005, payload)));
    }
    return dir.Write("many.pcapng", w.bytes());
}

TEST(Service, BatchedReadsHandOutTheRecordsOfSingleReadsInTheirOrder) {
    TempDir dir;
    const std::string file = WriteManyRtcp(dir, 3000);
    const std::vector<Record> expected = RecordsOf(file);
    // One record for each packet written. This also guards the comparisons below against a file
    // from which too little was read.
    ASSERT_EQ(expected.size(), 3000u);
    ServiceProcess service({"-r", file, "--fast", "--queue", "65536", "--socket", dir / "s"}, dir / "log");
    auto device = service.Connect(dir / "s");
    ASSERT_TRUE(device) << service.Log();
    // The first pass is in effect batches only, as its millionth request is not reached. The
    // second mixes both kinds of read, which must take from the same queue without losing,
    // repeating or reordering a record.
    for (const int singleEvery : {1000000, 3}) {
        ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
        EXPECT_EQ(DrainInBatches(*device, expected.size(), singleEvery), expected) << "single every " << singleEvery;
        EXPECT_EQ(QueuedNow(*device), 0u);
    }
    device.reset();
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
}

// Started without --fast, the service holds each record back until it is due. The two packets are
// stamped 1700000000.0 and 1700000001.2 s, which makes the gap of 1.2 s that is checked both on
// the clock and in the records' own times.
TEST(Service, PacedReplayKeepsTheCapturesIntervalsAndLoops) {
    TempDir dir;
    test::PcapWriter w(101);
    const Bytes a = test::RtcpReceiverReport(0xA), b = test::RtcpReceiverReport(0xB);
    w.AddPacket(1700000000, 0, test::Ipv4Udp("192.0.2.1", "192.0.2.2", 1, 2, a));
    w.AddPacket(1700000001, 200000, test::Ipv4Udp("192.0.2.1", "192.0.2.2", 1, 2, b));
    const std::string file = dir.Write("paced.pcap", w.bytes());
    ServiceProcess service({"-r", file, "--loop", "--socket", dir / "s"}, dir / "log");
    auto device = service.Connect(dir / "s");
    ASSERT_TRUE(device) << service.Log();
    // Taken before the START, so the time measured includes the request itself and cannot come out
    // shorter than the replay's own wait.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
    std::vector<Record> got = Drain(*device, 2);
    // Only a lower bound: a slow test reads late, but never too early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms) << "the second record is due 1.2 s after the first";
    // With --loop the file's end is not the replay's end, so a third record must come, and it must
    // be the first packet again.
    const auto more = Drain(*device, 1);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].data, a);
    EXPECT_EQ(got[1].data, b);
    EXPECT_EQ(got[2].data, a) << "the loop starts the file again";
    // The difference of the records' times is exact, unlike the time the test measures: 1.2 s is
    // 1200000 microseconds.
    EXPECT_EQ(got[1].timeUs - got[0].timeUs, 1200000u);
}

// A raw client of the device socket, to send what the device client never would.
class RawClient {
public:
    explicit RawClient(const std::string& path) {
        // A SOCK_SEQPACKET socket keeps message boundaries, so each Send is one request to the
        // service, be it empty, cut short or too long. On a stream these would run together.
        m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // `addr` starts out zeroed and the last byte is not written, so the path stays terminated;
        // a longer path is cut.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { Close(); }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        // Marks the descriptor as gone, so that the destructor does not close the same number
        // again after an explicit Close; by then it could belong to another file.
        m_fd = -1;
    }
    bool connected() const { return m_connected; }
    bool Send(const Bytes& message) {
        // MSG_NOSIGNAL makes a connection that the service has closed show up as a failed send.
        // Otherwise SIGPIPE would end the whole test process.
        return ::send(m_fd, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
    }
    // Both are negative, so they cannot be mistaken for a status of 0 or an errno value such as
    // EINVAL.
    static constexpr int kClosed = -1, kNoReply = -2;
    // The reply's status; kClosed when the service ended the connection, or
    // kNoReply when nothing came within `timeout`.
    int ReplyStatus(int timeoutMs = kPatientTimeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        // Anything but 1 means that there is nothing to read: 0 is the timeout, -1 a failed poll.
        if (::poll(&p, 1, timeoutMs) != 1) return kNoReply;
        uint8_t reply[1024];
        const ssize_t got = ::recv(m_fd, reply, sizeof reply, 0);
        wire::ReplyHeader header;
        std::span<const uint8_t> body;
        // recv gives 0 when the service closed the connection in order, and -1 when it was reset;
        // either way the service has ended it.
        if (got <= 0) return kClosed;
        if (!wire::DecodeReply(std::span<const uint8_t>(reply, size_t(got)), header, body)) return kNoReply;
        return header.status;
    }
    // The service may close the connection before the request is even sent, so a failed send
    // counts as closed, just like an end met while waiting for the reply.
    int Request(const Bytes& message) { return Send(message) ? ReplyStatus() : kClosed; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The bare request, a code without arguments: 4 bytes, lowest first. 0x0012C830 becomes 30 C8 12
// 00, as in the hand-written requests of the next test.
Bytes Code(uint32_t code) {
    uint8_t b[4];
    wire::EncodeRequest(code, b);
    return Bytes(b, b + 4);
}

TEST(Service, RefusesBadRequestsAndClientsPastItsPlacesAndOutlivesVanishedOnes) {
    TempDir dir;
    ServiceProcess service({"-r", dir.Write("m.pcapng", test::MakeMixedCapture().file), "--fast", "--max-clients", "1",
                            "--socket", dir / "s"},
                           dir / "log");
    // The device is not kept: it is destroyed at the end of this statement, so the call only waits
    // until the service answers.
    ASSERT_TRUE(service.Connect(dir / "s")) << service.Log();
    // The one place is free again only once the service has let that probe go.
    ASSERT_TRUE(LogShows(service, kClientGone)) << service.Log();

    RawClient first(dir / "s");
    ASSERT_TRUE(first.connected());
    // The cases share one connection and run in this order. The reads and counts come before
    // anything is started, the refused requests must leave the connection open, and the last case
    // proves that by starting the capture, which the checks after the loop build on.
    const struct {
        const char* name;
        Bytes request;
        int status;
    } cases[] = {
        {"read while stopped", Code(IOCTL_CAPTURE_READ), 0},
        {"counts", Code(IOCTL_CAPTURE_STATS), 0},
        {"unknown code", Code(0x0012C834), EINVAL},  // the next code after the flows
        {"flows: not whole ids", Bytes{0x30, 0xC8, 0x12, 0x00, 1, 0, 0}, EINVAL},
        {"short request", Bytes{0x1C, 0xC8, 0x12}, EINVAL},
        {"long request", Bytes{0x1C, 0xC8, 0x12, 0x00, 0x00}, EINVAL},
        {"much longer request", Bytes(600, 0x1C), EINVAL},
        {"empty request", Bytes{}, EINVAL},
        {"usable afterwards", Code(IOCTL_CAPTURE_START), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(first.Request(c.request), c.status) << c.name;

    RawClient second(dir / "s");
    // A Unix socket can accept a connection before the service has looked at it, so connecting may
    // succeed even with no place free. What counts is that no request on it is answered.
    if (second.connected()) {
        EXPECT_EQ(second.Request(Code(IOCTL_CAPTURE_READ)), RawClient::kClosed) << "second client served";
    }
    EXPECT_EQ(first.Request(Code(IOCTL_CAPTURE_READ)), 0) << "first client lost";

    // Vanishing with requests unanswered frees the service for the next client.
    ASSERT_TRUE(first.Send(Code(IOCTL_CAPTURE_READ)) && first.Send(Code(IOCTL_CAPTURE_READ)));
    first.Close();
    // Two lines are expected by now: one for the probe at the beginning and one for the client
    // just closed.
    ASSERT_TRUE(LogShows(service, kClientGone, 2)) << service.Log();
    RawClient next(dir / "s");
    ASSERT_TRUE(next.connected());
    EXPECT_EQ(next.Request(Code(IOCTL_CAPTURE_READ)), 0) << service.Log();
    EXPECT_EQ(service.WaitExit(0ms), -1) << "the service ended:\n" << service.Log();
}

// Appends the records of a batched read to `out`; the batch's size, or -1 when the read failed.
int64_t ReadBatchInto(SocketCaptureDevice& device, std::vector<uint8_t>& batch, std::vector<Record>& out) {
    // The count is returned as a signed 64-bit number, so that every 32-bit size fits beside the
    // -1 for a failure. 0 means that the queue was empty.
    uint32_t count = 0;
    if (device.ReadBatch(batch, count) != ICaptureDevice::BatchRead::Done) return -1;
    BatchRecords records(std::span<const uint8_t>(batch.data(), count));
    for (CapturedPacket p; records.Next(p);)
        out.push_back({p.direction, p.length, p.timeUs, Bytes(p.data.begin(), p.data.end())});
    EXPECT_FALSE(records.malformed());
    return count;
}

// Reads from every device in turn until each has `want` records, or until
// their queues are empty once `timeout` has passed.
std::vector<std::vector<Record>> DrainTogether(const std::vector<std::unique_ptr<SocketCaptureDevice>>& devices,
                                               size_t want, std::chrono::milliseconds timeout = 30s) {
    std::vector<std::vector<Record>> out(devices.size());
    std::vector<uint8_t> batch(kMaxBatchBytes);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each round takes at most one batch from each device, so with short queues no client's replay
    // stands still while another's is read to its end. `done` is set anew each round and survives
    // only if every device already has its records.
    for (bool done = false; !done;) {
        done = true;
        bool gotAny = false;
        for (size_t i = 0; i < devices.size(); ++i) {
            if (out[i].size() >= want) continue;
            done = false;
            const int64_t got = ReadBatchInto(*devices[i], batch, out[i]);
            if (got < 0) {
                ADD_FAILURE() << "client " << i << ": " << std::strerror(devices[i]->lastError());
                return out;
            }
            gotAny = gotAny || got > 0;
        }
        // With `done` set, the continue leads to the loop's condition and ends it. Otherwise the
        // next round follows at once if any device gave something; only a round in which all
        // queues were empty looks at the deadline and sleeps.
        if (done || gotAny) continue;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(5ms);
    }
    return out;
}

CaptureStats StatsOf(SocketCaptureDevice& device) {
    CaptureStats stats;
    // If the read fails, the failure is noted and the caller goes on with the default counts.
    EXPECT_EQ(device.ReadStats(stats), ICaptureDevice::StatsRead::Done) << std::strerror(device.lastError());
    return stats;
}

}  // namespace

// Where the test's messages find it, beside the type.
std::ostream& operator<<(std::ostream& os, const CaptureStats& s) {
    return os << "{captured " << s.captured << ", queued " << s.queued << ", dropped " << s.dropped
              << ", kernel dropped " << s.kernelDropped << "}";
}

namespace {

TEST(Service, EveryClientAtOnceReceivesTheWholeReplayInOrder) {
    TempDir dir;
    const std::string file = WriteManyRtcp(dir, 3000);
    const std::vector<Record> expected = RecordsOf(file);
    // A small queue: each client's replay keeps waiting for that client's reads.
    ServiceProcess service({"-r", file, "--fast", "--queue", "64", "--socket", dir / "s"}, dir / "log");
    // One service serves both rounds. `devices` is destroyed at the end of each, which closes
    // those connections before the next round connects its own.
    for (const size_t clients : {2, 3}) {
        std::vector<std::unique_ptr<SocketCaptureDevice>> devices;
        for (size_t i = 0; i < clients; ++i) {
            devices.push_back(service.Connect(dir / "s"));
            ASSERT_TRUE(devices.back()) << service.Log();
        }
        // Started only once all are connected, so that the replays run side by side and not one
        // after the other.
        for (auto& device : devices) ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
        const auto got = DrainTogether(devices, expected.size());
        for (size_t i = 0; i < clients; ++i) {
            EXPECT_EQ(got[i], expected) << clients << " clients, client " << i;
            // In the order captured, queued, dropped, dropped by the kernel. Although the queue
            // holds only 64 of the 3000 records, none may be dropped: a fast replay waits for
            // room.
            EXPECT_EQ(StatsOf(*devices[i]), (CaptureStats{3000, 3000, 0, 0})) << clients << " clients, client " << i;
        }
    }
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
}

TEST(Service, EachClientHasItsOwnStateAndItsOwnReplay) {
    TempDir dir;
    const std::string file = WriteManyRtcp(dir, 200);
    const std::vector<Record> expected = RecordsOf(file);
    // As many records as the service's queue of 16 holds, which is what a fast replay can queue
    // before it must wait for a read.
    const std::vector<Record> firstSixteen(expected.begin(), expected.begin() + 16);
    ServiceProcess service({"-r", file, "--fast", "--queue", "16", "--socket", dir / "s"}, dir / "log");
    auto paused = service.Connect(dir / "s");
    auto other = service.Connect(dir / "s");
    ASSERT_TRUE(paused && other) << service.Log();

    ASSERT_TRUE(Control(*paused, IOCTL_CAPTURE_START));
    // The PAUSE may come only after the queue is full; sent earlier, it could catch the replay
    // with fewer than 16 records queued, and the comparison below would fail.
    ASSERT_TRUE(Eventually([&] { return StatsOf(*paused).queued == 16; })) << "its queue filled";
    ASSERT_TRUE(Control(*paused, IOCTL_CAPTURE_PAUSE));
    // The other client's Starts replay the file to it alone, twice over.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(Control(*other, IOCTL_CAPTURE_START));
        EXPECT_EQ(Drain(*other, expected.size()), expected) << "pass " << pass;
    }
    // Stopping one client must not empty the queue of the other, which is read next.
    ASSERT_TRUE(Control(*other, IOCTL_CAPTURE_STOP));
    EXPECT_EQ(Drain(*paused, SIZE_MAX, 0ms), firstSixteen) << "kept through the pause, and no more";
    // Still 16 although reading has made room: the paused replay has not gone on to record 17.
    EXPECT_EQ(StatsOf(*paused), (CaptureStats{16, 16, 0, 0}));

    // A START after a PAUSE does not resume at record 17 but replays from the first record, so the
    // full list is expected.
    ASSERT_TRUE(Control(*paused, IOCTL_CAPTURE_START));
    EXPECT_EQ(Drain(*paused, expected.size()), expected) << "its own file from the start";
    EXPECT_EQ(QueuedNow(*other), 0u) << "the other stays stopped";
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
}

TEST(Service, AClientPastItsPlacesIsRefusedAtOnceAndTheOthersCarryOn) {
    TempDir dir;
    const std::string file = WriteManyRtcp(dir, 50);
    const std::vector<Record> expected = RecordsOf(file);
    ServiceProcess service({"-r", file, "--fast", "--max-clients", "2", "--socket", dir / "s"}, dir / "log");
    auto first = service.Connect(dir / "s");
    ASSERT_TRUE(first) << service.Log();
    // Opened directly, as the service is known to answer. The refused attempt below must use Open
    // as well: Connect would try again until its own timeout and hide how fast the refusal came.
    auto second = SocketCaptureDevice::Open({dir / "s"}, kPatientTimeoutMs);
    ASSERT_TRUE(second) << service.Log();
    ASSERT_TRUE(Control(*first, IOCTL_CAPTURE_START));

    // The connection is made, but closed before its first request is answered:
    // waiting for a reply would have taken the whole timeout.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketCaptureDevice::Open({dir / "s"}, kPatientTimeoutMs), nullptr)
        << "the device client found a service";
    // Half of the 30 s reply timeout leaves ample room for a slow machine and still tells a
    // refusal from a wait that ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kPatientTimeoutMs / 2))
        << "refused at once, not after a timeout";
    RawClient raw(dir / "s");
    ASSERT_TRUE(raw.connected());
    EXPECT_EQ(raw.Request(Code(IOCTL_CAPTURE_READ)), RawClient::kClosed) << "the third client was answered";
    // One line for the device client's attempt and one for the raw client's.
    EXPECT_EQ(Occurrences(service.Log(), "all 2 client places are taken"), 2u) << service.Log();

    // This client was started before the others were turned away, and its replay must have come
    // through that unharmed.
    EXPECT_EQ(Drain(*first, expected.size()), expected);
    ASSERT_TRUE(Control(*second, IOCTL_CAPTURE_START));
    EXPECT_EQ(Drain(*second, expected.size()), expected);
    // A place given back is taken by the next client.
    first.reset();
    // The place may not be free at the very moment the first client goes. Connect tries again
    // every 20 ms, so an early refusal does no harm.
    auto next = service.Connect(dir / "s");
    ASSERT_TRUE(next) << service.Log();
    ASSERT_TRUE(Control(*next, IOCTL_CAPTURE_START));
    EXPECT_EQ(Drain(*next, expected.size()), expected);
    EXPECT_EQ(service.WaitExit(0ms), -1) << service.Log();
}

TEST(Service, CountsTheRecordsDroppedForAClientThatDoesNotRead) {
    TempDir dir;
    // Paced, 250 ms apart: a client that reads keeps up with a queue of 4,
    // even one that stalls for most of a second.
    const std::string file = WriteManyRtcp(dir, 12, 250000);
    const std::vector<Record> expected = RecordsOf(file);
    ServiceProcess service({"-r", file, "--queue", "4", "--socket", dir / "s"}, dir / "log");
    auto reader = service.Connect(dir / "s");
    auto idle = service.Connect(dir / "s");
    ASSERT_TRUE(reader && idle) << service.Log();
    ASSERT_TRUE(Control(*idle, IOCTL_CAPTURE_START));
    ASSERT_TRUE(Control(*reader, IOCTL_CAPTURE_START));
    EXPECT_EQ(Drain(*reader, expected.size()), expected);
    // Each client has its own replay, so the idle one's may end a little after the reader's; its
    // counts are compared only once all 12 records are in.
    ASSERT_TRUE(Eventually([&] { return StatsOf(*idle).captured == 12; })) << service.Log();
    // A paced replay does not wait for room as a fast one does: of the 12 records, 4 fill the
    // queue and the other 8 are dropped. Captured is the sum of queued and dropped.
    EXPECT_EQ(StatsOf(*idle), (CaptureStats{12, 4, 8, 0}));
    EXPECT_EQ(StatsOf(*reader), (CaptureStats{12, 12, 0, 0}));
    ASSERT_TRUE(Control(*idle, IOCTL_CAPTURE_STOP));
    EXPECT_EQ(StatsOf(*idle), (CaptureStats{12, 4, 8, 0})) << "kept after a STOP";
    ASSERT_TRUE(Control(*idle, IOCTL_CAPTURE_START));
    // No new drop can disturb this soon: with records 250 ms apart, the queue of 4 is first
    // exceeded by the fifth record, 1 s into the replay.
    EXPECT_EQ(StatsOf(*idle).dropped, 0u) << "counted again from the START";
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
}

TEST(Service, AClientThatGoesAwayStopsTheCaptureAndLeavesNoBacklog) {
    TempDir dir;
    const std::string file = WriteManyRtcp(dir, 40);
    const std::vector<Record> expected = RecordsOf(file);
    // One place, so that the next client is given the one the first left.
    ServiceProcess service({"-r", file, "--fast", "--max-clients", "1", "--socket", dir / "s"}, dir / "log");
    auto first = service.Connect(dir / "s");
    ASSERT_TRUE(first) << service.Log();
    ASSERT_TRUE(Control(*first, IOCTL_CAPTURE_START));
    // The whole file is queued, unread, when the client goes.
    ASSERT_TRUE(LogShows(service, "replay finished")) << service.Log();
    first.reset();

    // The service takes in the next client only once it has let the first go.
    auto next = service.Connect(dir / "s");
    ASSERT_TRUE(next) << service.Log();
    // Checked before the START, so a record found here could only be left over from the first
    // client.
    EXPECT_EQ(QueuedNow(*next), 0u) << "stopped, with the queue emptied";
    ASSERT_TRUE(Control(*next, IOCTL_CAPTURE_START));
    EXPECT_EQ(Drain(*next, expected.size()), expected);
    EXPECT_EQ(service.WaitExit(0ms), -1) << service.Log();
}

// The device outlives the service it was connected to. It must find the new one at the same path
// and start the capture there by itself, since the test sends START only once.
TEST(Service, ARestartedServiceIsStartedAgainByTheDeviceClient) {
    TempDir dir;
    const std::string file = WriteManyRtcp(dir, 20);
    const std::vector<Record> expected = RecordsOf(file);
    const std::vector<std::string> args = {"-r", file, "--fast", "--socket", dir / "s"};
    auto gone = std::make_unique<ServiceProcess>(args, dir / "log1");
    auto device = gone->Connect(dir / "s");
    ASSERT_TRUE(device) << gone->Log();
    ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
    ASSERT_EQ(Drain(*device, expected.size()), expected);
    // The device is still connected here, so the service must also end in order with a client
    // present.
    EXPECT_EQ(gone->Stop(SIGTERM), 0) << gone->Log();

    ServiceProcess back(args, dir / "log2");
    // The second service logs to a file of its own, so this line can only be its own. Without the
    // wait, the device could look for the service before its socket is there.
    ASSERT_TRUE(LogShows(back, "serving ")) << back.Log();
    RecordBuffer buffer;
    uint32_t count = 0;
    // The device notices the loss only when it uses the old connection, so one read has to fail.
    // Drain counts a failed read as a test failure, which is why that read is made here.
    EXPECT_FALSE(device->IoControl(IOCTL_CAPTURE_READ, buffer, count)) << "the read that met the lost service";
    // No START precedes this. Getting the whole file shows that the device client sent it itself
    // when it connected again.
    EXPECT_EQ(Drain(*device, expected.size()), expected) << back.Log();
}

TEST(Service, ReplacesAStaleSocketButNeverALiveServiceOrAnotherFile) {
    TempDir dir;
    const std::string file = dir.Write("m.pcapng", test::MakeMixedCapture().file);
    {  // a socket file left by a service that died
        // bind creates the socket file and closing the descriptor does not remove it. As nothing
        // listens on it, a connection is refused, just as after a service that died.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (dir / "s").c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ServiceProcess service({"-r", file, "--socket", dir / "s"}, dir / "log");
    ASSERT_TRUE(service.Connect(dir / "s")) << service.Log();
    EXPECT_NE(service.Log().find("replaced the stale socket"), std::string::npos) << service.Log();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "s").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask keeps the set-id and sticky bits as well, so these must be clear too. 0660 lets the
    // owner and the group connect and no one else.
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    ServiceProcess rival({"-r", file, "--socket", dir / "s"}, dir / "rival.log");
    EXPECT_EQ(rival.WaitExit(10s), 1);
    EXPECT_NE(rival.Log().find("another service is already answering on"), std::string::npos) << rival.Log();
    // The rival must not remove the socket on its way out, as it belongs to the service that is
    // still running.
    EXPECT_TRUE(Exists(dir / "s"));
    // SIGINT must end the service as SIGTERM does; a death by signal would give 130 here.
    EXPECT_EQ(service.Stop(SIGINT), 0) << service.Log();
    EXPECT_FALSE(Exists(dir / "s"));

    std::ofstream(dir / "plain") << "not a socket";
    ServiceProcess onFile({"-r", file, "--socket", dir / "plain"}, dir / "plain.log");
    EXPECT_EQ(onFile.WaitExit(10s), 1);
    EXPECT_NE(onFile.Log().find("is not a socket; not replacing it"), std::string::npos) << onFile.Log();
    std::ifstream kept(dir / "plain");
    std::string text;
    std::getline(kept, text);
    // The exit code alone would not show whether the file was emptied or replaced before the
    // service gave up.
    EXPECT_EQ(text, "not a socket");
}

TEST(Service, BadCommandLinesAndFilesEndWithAMessage) {
    TempDir dir;
    std::ofstream(dir / "text") << "hello";
    // A command line that cannot be used ends with 2, a file or interface that cannot be opened
    // with 1. The first message is given whole, with its line end; the others only by the part
    // that names the cause.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"--queue", "0"}, 2, "norveld: --queue needs a number from 1 to 1048576, not '0' (see norveld --help)\n"},
        {{"-r", dir / "missing.pcap", "--socket", dir / "s"}, 1, "No such file or directory"},
        {{"-r", dir / "text", "--socket", dir / "s"}, 1, "not a pcap or pcapng file"},
        {{"-i", "no-such-if0", "--socket", dir / "s"}, 1, "no-such-if0"},
    };
    // The cases share one log, which still holds the earlier messages. This works because each
    // case looks for a different text.
    for (const auto& c : cases) {
        ServiceProcess service(c.args, dir / "log");
        EXPECT_EQ(service.WaitExit(10s), c.code) << c.args[0];
        EXPECT_NE(service.Log().find(c.message), std::string::npos) << service.Log();
        // A service that fails to start must leave no socket file, or clients would find a path
        // that nobody answers on.
        EXPECT_FALSE(Exists(dir / "s"));
    }
}

// Runs `body` in a child process with the given ids; returns its exit code.
int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
    // A child is needed because the change of ids cannot be undone, and the test itself must stay
    // root. Only the exit code comes back, so `body` has to report through it: a gtest check
    // failing in the child would not count in the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The user id goes last, since giving up root also gives up the right to change the
        // groups. 100 tells a failed change apart from the results of `body`. _exit keeps the
        // child from running the exit handlers it inherited from the test process.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 101 stands for a child that was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(Service, ServesOnlyRootItsOwnUserAndItsGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    // Looked up by number, because the name of this group is not the same on all distributions.
    const struct group* nogroup = ::getgrgid(nobody->pw_gid);
    ASSERT_TRUE(nogroup);
    TempDir dir;
    const std::string file = dir.Write("m.pcapng", test::MakeMixedCapture().file);
    constexpr uid_t kStranger = 4242;
    // The stranger may reach the socket file either way (mode 0660, group of
    // the service user); only in the second round is that the client group.
    for (const bool groupAllowed : {false, true}) {
        std::vector<std::string> args = {"-r", file, "--socket", dir / "s", "--user", "nobody"};
        if (groupAllowed) args.insert(args.end(), {"--group", nogroup->gr_name});
        ServiceProcess service(args, dir / "log");
        const size_t gone = Occurrences(service.Log(), kClientGone);  // the log is shared by both rounds
        ASSERT_TRUE(service.Connect(dir / "s")) << service.Log();
        ASSERT_TRUE(LogShows(service, kClientGone, gone + 1)) << "the probe of the connection left";
        // The stranger gets the service user's group as its own, so the socket's file mode lets it
        // through in both rounds. The code tells the outcomes apart: 2 if it could not connect, 1
        // if it connected but was not served, 0 if it was.
        const int rc = RunAs(kStranger, nobody->pw_gid, [&] {
            RawClient client(dir / "s");
            if (!client.connected()) return 2;
            return client.Request(Code(IOCTL_CAPTURE_READ)) == 0 ? 0 : 1;
        });
        // Exactly 1 is expected without --group: a 2 would mean that the file mode had kept the
        // stranger out and that the service's own check was not tested at all.
        EXPECT_EQ(rc, groupAllowed ? 0 : 1) << service.Log();
        if (!groupAllowed) {
            EXPECT_NE(service.Log().find("uid 4242"), std::string::npos) << service.Log();
        }
        EXPECT_EQ(RunAs(nobody->pw_uid, nobody->pw_gid,
                        [&] {
                            RawClient client(dir / "s");
                            return client.connected() && client.Request(Code(IOCTL_CAPTURE_READ)) == 0 ? 0 : 1;
                        }),
                  0)
            << "the service's own user";
        EXPECT_EQ(service.Stop(SIGTERM), 0);
    }
}

// Tries what the service will need, so that a machine without the permission skips the live tests
// and does not fail them.
bool CanCaptureOnLoopback(std::string& why) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create("lo", errbuf);
    if (!p) {
        why = errbuf;
        return false;
    }
    const int rc = pcap_activate(p);
    // Only negative results are errors; pcap_activate returns positive ones as warnings, with the
    // handle usable. The message belongs to the handle and must be copied before pcap_close.
    if (rc < 0) why = pcap_geterr(p);
    pcap_close(p);
    return rc >= 0;
}

// Returns what follows the colon, the leading tab included, which is why the expected values begin
// with one. It is empty if the process is gone or has no such line.
std::string ProcStatusLine(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// The kernel lists the children of the process's main thread here. The first one is taken; without
// any, the process serves by itself and its own id is returned.
pid_t ServingProcess(pid_t started) {
    std::ifstream in("/proc/" + std::to_string(started) + "/task/" + std::to_string(started) + "/children");
    pid_t child = 0;
    return in >> child ? child : started;
}

TEST(Service, LiveCaptureOnLoopbackQueuesOnlyTheRtcp) {
    std::string why;
    if (!CanCaptureOnLoopback(why)) GTEST_SKIP() << "capture on lo is not permitted here (" << why << "); run as root";
    TempDir dir;
    ServiceProcess service({"-i", "lo", "--socket", dir / "s", "-v"}, dir / "log");
    auto device = service.Connect(dir / "s");
    ASSERT_TRUE(device) << service.Log();

    if (::geteuid() == 0) {
        const pid_t serving = ServingProcess(service.pid());
        ASSERT_NE(serving, service.pid()) << "started as root, the service serves from a child";
        // Without --user it becomes the user that ran sudo, else nobody.
        const char* sudoUser = std::getenv("SUDO_USER");
        const std::string expected = sudoUser && *sudoUser && std::strcmp(sudoUser, "root") != 0 ? sudoUser : "nobody";
        const passwd* user = ::getpwnam(expected.c_str());
        ASSERT_TRUE(user) << expected;
        const std::string uid = std::to_string(user->pw_uid);
        // The four fields are the real, effective, saved and file system user ids. All must have
        // changed, as a saved id of 0 would let the process become root again.
        EXPECT_EQ(ProcStatusLine(serving, "Uid"), "\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid) << expected;
        // The capture further down has to work although the serving process holds no capability
        // any more.
        EXPECT_EQ(ProcStatusLine(serving, "CapEff"), "\t0000000000000000");
        EXPECT_EQ(ProcStatusLine(serving, "CapPrm"), "\t0000000000000000");
    }

    ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
    // Wall-clock time, because the records' times are compared with it below; the steady clock has
    // no relation to the date.
    const auto before = std::chrono::system_clock::now();
    std::set<Bytes> rtcp, other;
    // Each round sends two RTCP datagrams that no other round repeats, so `rtcp` ends up with 20
    // entries, one for each record expected. One goes over IPv4 and the other over IPv6.
    for (uint32_t i = 0; i < 10; ++i) {
        const Bytes rr = test::RtcpReceiverReport(0x7E570000 + i);
        const Bytes compound =
            test::Concat({test::RtcpSenderReport(0x7E571000 + i), test::RtcpSdesCname(0x7E571000 + i, "live@test")});
        // With the marker bit set, payload type 72 makes the second byte 128 + 72 = 200, the
        // packet type of an RTCP sender report. The filter must tell the two apart by more than
        // that byte.
        const Bytes rtp = test::RtpPacket(0, false, 160), rtpLikeSr = test::RtpPacket(72, true, 160);
        Bytes stunWithId = test::HexBytes("0001 0000 2112a442");
        // Fills the 8 bytes above up to the 20 of a STUN header; the round's number fills the 12
        // bytes of the transaction id.
        stunWithId.resize(20, uint8_t(i));
        ASSERT_TRUE(test::SendUdp("127.0.0.1", 45005, rr));
        ASSERT_TRUE(test::SendUdp("::1", 45007, compound));
        ASSERT_TRUE(test::SendUdp("127.0.0.1", 45004, rtp));
        ASSERT_TRUE(test::SendUdp("127.0.0.1", 45004, rtpLikeSr));
        ASSERT_TRUE(test::SendUdp("127.0.0.1", 43478, stunWithId));
        rtcp.insert(rr);
        rtcp.insert(compound);
        other.insert(rtp);
        other.insert(rtpLikeSr);
        other.insert(stunWithId);
    }
    std::vector<Record> ours;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ours.size() < rtcp.size() && std::chrono::steady_clock::now() < deadline) {
        // Other programs may send on the loopback interface as well, so a record that is in
        // neither set is passed over.
        for (auto& r : Drain(*device, SIZE_MAX, 200ms)) {
            EXPECT_FALSE(other.count(r.data)) << "a non-RTCP datagram was queued";
            if (rtcp.count(r.data)) ours.push_back(r);
        }
    }
    ASSERT_EQ(ours.size(), rtcp.size()) << service.Log();
    std::set<Bytes> seen;
    const uint64_t startUs =
        uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count());
    for (const auto& r : ours) {
        EXPECT_TRUE(seen.insert(r.data).second) << "a datagram was queued twice";
        EXPECT_EQ(r.direction, 1) << "loopback traffic comes from the interface's own address";
        EXPECT_EQ(r.length, r.data.size());
        // A second of slack before the start allows for small clock differences; the upper bound
        // is the 30 s that the test waits at most.
        EXPECT_GE(r.timeUs + 1000000, startUs);
        EXPECT_LE(r.timeUs, startUs + 30000000);
    }
    device.reset();
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
    EXPECT_FALSE(Exists(dir / "s"));
}

// The records among `got` whose bytes are in `ours`, in the order they came.
std::vector<Bytes> Ours(const std::vector<Record>& got, const std::set<Bytes>& ours) {
    // Repeats are kept, so a datagram that was queued twice makes the list longer than what was
    // sent.
    std::vector<Bytes> out;
    for (const auto& r : got)
        if (ours.count(r.data)) out.push_back(r.data);
    return out;
}

TEST(Service, LiveCaptureQueuesEachRecordForEveryRunningClient) {
    std::string why;
    if (!CanCaptureOnLoopback(why)) GTEST_SKIP() << "capture on lo is not permitted here (" << why << "); run as root";
    TempDir dir;
    ServiceProcess service({"-i", "lo", "--socket", dir / "s"}, dir / "log");
    std::vector<std::unique_ptr<SocketCaptureDevice>> running;
    for (int i = 0; i < 3; ++i) running.push_back(service.Connect(dir / "s"));
    auto paused = service.Connect(dir / "s");
    auto stopped = service.Connect(dir / "s");
    ASSERT_TRUE(running[0] && running[1] && running[2] && paused && stopped) << service.Log();
    for (auto& device : running) ASSERT_TRUE(Control(*device, IOCTL_CAPTURE_START));
    ASSERT_TRUE(Control(*paused, IOCTL_CAPTURE_START));
    // Started first and then paused, this client has a capture but must be given no records,
    // unlike the stopped one, which has not been started at all.
    ASSERT_TRUE(Control(*paused, IOCTL_CAPTURE_PAUSE));

    std::vector<Bytes> sent;
    for (uint32_t i = 0; i < 20; ++i) {
        sent.push_back(test::RtcpReceiverReport(0x7E580000 + i));
        ASSERT_TRUE(test::SendUdp("127.0.0.1", 45011, sent.back()));
    }
    const std::set<Bytes> ours(sent.begin(), sent.end());
    std::vector<std::vector<Record>> got(running.size());
    ASSERT_TRUE(Eventually([&] {
        // Reading takes the records out of the queues, so each try adds its share to `got`, which
        // lives outside the condition. With a timeout of 0, a try takes only what is queued at
        // that moment.
        const auto more = DrainTogether(running, SIZE_MAX, 0ms);
        bool all = true;
        for (size_t i = 0; i < running.size(); ++i) {
            got[i].insert(got[i].end(), more[i].begin(), more[i].end());
            // At least, not exactly: a record queued twice then ends the wait at once and fails in
            // the comparison below, where the reason can be seen.
            all = all && Ours(got[i], ours).size() >= sent.size();
        }
        return all;
    })) << service.Log();
    for (size_t i = 0; i < running.size(); ++i) {
        EXPECT_EQ(Ours(got[i], ours), sent) << "client " << i;
        const CaptureStats stats = StatsOf(*running[i]);
        // A lower bound, since RTCP from other programs on the interface counts too.
        EXPECT_GE(stats.queued, sent.size()) << "client " << i;
        EXPECT_EQ(stats.dropped, 0u) << "client " << i;
    }
    EXPECT_TRUE(Ours(Drain(*paused, SIZE_MAX, 0ms), ours).empty()) << "queued for a paused client";
    // The capture offers each record to the places in turn, the paused one after the running ones.
    EXPECT_TRUE(Eventually([&] { return StatsOf(*paused).captured >= sent.size(); }))
        << "captured while it was paused: " << StatsOf(*paused);
    EXPECT_TRUE(Ours(Drain(*stopped, SIZE_MAX, 0ms), ours).empty()) << "queued for a stopped client";
    // The running clients leave first; the paused and the stopped one stay connected, so the
    // service has to end in order with clients still there.
    running.clear();
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
}

}  // namespace
}  // namespace kestrine
