// SPDX-License-Identifier: Apache-2.0
#include "capture/capture_device.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture/captured_packet.h"
#include "capture/wire_protocol.h"

namespace kestrine {
namespace {

// A reply timeout no in-test server comes near, for the cases that are not
// about timeouts: only a server that never answers could fail them with it.
constexpr int kPatientMs = 30000;
// For the cases that wait a timeout out: short, yet still ample for the
// in-test server's answer to the probe that opening the device sends.
constexpr int kWaitedOutMs = 1000;

// What the in-test server does with one request.
struct Step {
    // Reply puts an eight-byte header in front of bytes; RawBytes sends bytes as they stand, so a
    // broken message can be made; Silence leaves the request unanswered; Close hangs up. Only
    // Reply uses status.
    enum Kind { Reply, RawBytes, Silence, Close } kind = Reply;
    int32_t status = 0;
    std::vector<uint8_t> bytes;  // reply payload, or the raw message
};

// A status of 0 is success; the payload's length becomes the count in the reply header.
Step Ok(std::vector<uint8_t> payload = {}) { return {Step::Reply, 0, std::move(payload)}; }
Step Refuse(int32_t status) { return {Step::Reply, status, {}}; }

// Open asks for the counts before it takes a path; here the service is an
// older one, which refuses the code, and `script` plays from the next request.
std::vector<Step> AfterProbe(std::vector<Step> script) {
    // The refused probe is a request like the others, so it takes index 0 in
    // ScriptedServer::requests and the script's own requests start at 1.
    script.insert(script.begin(), Refuse(EINVAL));
    return script;
}

// A one-connection server on a private socket that plays a script of replies
// and records the requests it saw.
class ScriptedServer {
public:
    // mkdtemp writes the unique name over the X's, so it needs a writable array rather than a
    // literal. The socket is bound and listening when the constructor returns, so a client can
    // connect at once.
    explicit ScriptedServer(std::vector<Step> script) {
        char dir[] = "/tmp/kestrine-dev-XXXXXX";
        m_dir = ::mkdtemp(dir);
        m_path = m_dir + "/norvel";
        Listen(std::move(script));
    }
    // Joins the server thread before the directory with its socket is removed. The tests declare
    // the device after its server, so the client side is destroyed first; End by itself does not
    // wake a Serve that waits in recv.
    ~ScriptedServer() {
        End();
        std::filesystem::remove_all(m_dir);
    }
    // Goes away once the current script is played out, and a fresh server
    // with `script` listens on the same path.
    void Restart(std::vector<Step> script) {
        // Serve appends to requests and reads m_script without a lock, so its thread must be
        // joined before either is changed.
        End();
        ::unlink(m_path.c_str());
        requests.clear();
        Listen(std::move(script));
    }
    const std::string& path() const { return m_path; }
    std::vector<std::vector<uint8_t>> requests;

private:
    void Listen(std::vector<Step> script) {
        m_script = std::move(script);
        // SOCK_SEQPACKET keeps message boundaries: one recv takes one request and one send makes
        // one reply, so Serve needs no framing of its own.
        m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, m_path.c_str());
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting the listening socket down wakes a thread still blocked in accept, as when no client
    // came. The close comes after the join, so the descriptor number cannot be reused while Serve
    // might still use it.
    void End() {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    // Plays the script against the first client: a step consumes one request and then acts on it.
    // The loop ends when the script is used up, the client goes, or a Close or Silence step is
    // reached, and the connection is closed after it.
    void Serve() {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) return;
        for (const Step& step : m_script) {
            uint8_t buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            // Recorded before the step acts, so a request that meets Close or Silence is still
            // counted, and a test that holds a reply finds its request here.
            requests.emplace_back(buf, buf + n);
            if (step.kind == Step::Close) break;
            if (step.kind == Step::Silence) {
                // Hold the request unanswered until the client gives up.
                ::recv(fd, buf, sizeof buf, 0);
                break;
            }
            std::vector<uint8_t> msg = step.bytes;
            if (step.kind == Step::Reply) {
                // Makes room for the header in front of the payload, then fills it in: a payload
                // of 28 bytes becomes a 36-byte message whose count says 28.
                msg.insert(msg.begin(), 8, 0);
                wire::EncodeReplyHeader(step.status, uint32_t(step.bytes.size()), msg);
            }
            ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    std::vector<Step> m_script;
    std::string m_dir, m_path;
    int m_listen = -1;
    std::thread m_thread;
};

// Direction 1, length 8, time 42: a 20-byte header and the payload, 28 bytes together.
std::vector<uint8_t> OneRecord() {
    RecordBuffer buf;
    const uint8_t rr[8] = {0x80, 0xC9, 0x00, 0x01, 0xDE, 0xAD, 0xBE, 0xEF};
    const size_t n = EncodeCapturedPacket(1, 8, 42, rr, buf);
    return {buf.begin(), buf.begin() + ptrdiff_t(n)};
}

// Open tries the paths in order and passes over those it cannot connect to and those whose service
// hangs up on the probe. With no path left it returns null.
TEST(CaptureDevice, OpenTakesTheFirstPathWhoseServiceTakesItIn) {
    EXPECT_EQ(SocketCaptureDevice::Open({"/nonexistent/a", "/nonexistent/b"}), nullptr);
    // A service with no place left closes the connection unanswered.
    ScriptedServer full({{Step::Close, 0, {}}});
    ScriptedServer server({Ok()});
    auto dev = SocketCaptureDevice::Open({"/nonexistent/a", full.path(), server.path()}, kPatientMs);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->path(), server.path());
    // One request, the probe: code 0x0012C828 in little-endian order. Its empty reply holds no
    // counts, yet the service is still taken.
    EXPECT_EQ(server.requests, (std::vector<std::vector<uint8_t>>{{0x28, 0xC8, 0x12, 0x00}}));
    EXPECT_EQ(full.requests.size(), 1u);
    ScriptedServer fullAlone({{Step::Close, 0, {}}});
    EXPECT_EQ(SocketCaptureDevice::Open({fullAlone.path()}, kPatientMs), nullptr);
}

// DefaultPaths looks at the environment on each call. Both states are set up here, so the result
// does not depend on where the tests run; the variable is left unset afterwards.
TEST(CaptureDevice, DefaultPathsPreferTheUsersOwnService) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(SocketCaptureDevice::DefaultPaths(), (std::vector<std::string>{"/run/user/1234/norvel", "/run/norvel"}));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SocketCaptureDevice::DefaultPaths(), (std::vector<std::string>{"/run/norvel"}));
}

// The script answers, in order, the probe, START, a READ with a record, a READ with nothing and a
// STOP refused with EBUSY. The status of a refusal is what lastError reports.
TEST(CaptureDevice, ControlRequestsAndReads) {
    const auto record = OneRecord();
    ScriptedServer server(AfterProbe({Ok(), Ok(record), Ok(), Refuse(EBUSY)}));
    auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
    ASSERT_NE(dev, nullptr);
    RecordBuffer buf{};
    // A stale value, so that the 0 after START shows the device wrote it.
    uint32_t count = 99;

    EXPECT_TRUE(dev->IoControl(IOCTL_CAPTURE_START, {}, count));
    EXPECT_EQ(count, 0u);

    ASSERT_TRUE(dev->IoControl(IOCTL_CAPTURE_READ, buf, count));
    ASSERT_EQ(count, record.size());
    CapturedPacket p;
    ASSERT_TRUE(DecodeCapturedPacket(std::span(buf.data(), count), p));
    EXPECT_EQ(p.length, 8u);
    EXPECT_EQ(p.data[1], 0xC9);

    ASSERT_TRUE(dev->IoControl(IOCTL_CAPTURE_READ, buf, count));
    EXPECT_EQ(count, 0u) << "an empty queue reads as success with no bytes";

    EXPECT_FALSE(dev->IoControl(IOCTL_CAPTURE_STOP, {}, count));
    EXPECT_EQ(dev->lastError(), EBUSY);

    ASSERT_EQ(server.requests.size(), 5u);
    // Index 2 is the first READ, after the probe and START.
    EXPECT_EQ(server.requests[2], (std::vector<uint8_t>{0x1C, 0xC8, 0x12, 0x00}));
}

// Each fault comes after a successful open, on the READ itself, and must give its own error code
// with count set to 0. A new server and device per case keep one broken connection from affecting
// the next.
TEST(CaptureDevice, BrokenRepliesFailTheRequest) {
    struct Case {
        const char* name;
        Step step;
        int error;
    };
    // One payload byte more than the 520 of a full record (20 of header, 500 of data), behind an
    // eight-byte reply header.
    const std::vector<uint8_t> tooLong(8 + 521, 0);
    std::vector<uint8_t> inconsistent = {0, 0, 0, 0, 10, 0, 0, 0, 1, 2};  // says 10, carries 2
    const Case cases[] = {
        {"short header", {Step::RawBytes, 0, {0, 0, 0}}, EPROTO},
        {"count disagrees", {Step::RawBytes, 0, inconsistent}, EPROTO},
        {"oversized", {Step::RawBytes, 0, tooLong}, EMSGSIZE},
        {"no reply", {Step::Silence, 0, {}}, ETIMEDOUT},
        {"closed", {Step::Close, 0, {}}, ECONNRESET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(AfterProbe({c.step}));
        // Only the silent server is waited out; the others must fail on what they send.
        auto dev = SocketCaptureDevice::Open({server.path()}, c.step.kind == Step::Silence ? kWaitedOutMs : kPatientMs);
        ASSERT_NE(dev, nullptr);
        RecordBuffer buf{};
        uint32_t count = 7;
        EXPECT_FALSE(dev->IoControl(IOCTL_CAPTURE_READ, buf, count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(dev->lastError(), c.error);
    }
}

std::vector<uint8_t> Request(uint32_t code) {
    uint8_t bytes[wire::kRequestSize];
    wire::EncodeRequest(code, bytes);
    return {std::begin(bytes), std::end(bytes)};
}

// Has the same shape as ScriptedServer::requests, so one comparison checks codes, order and number
// together.
std::vector<std::vector<uint8_t>> Requests(const std::vector<uint32_t>& codes) {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t code : codes) out.push_back(Request(code));
    return out;
}

// AppendBatchRecord puts a two-byte size before each record and moves used along. Two 28-byte
// records give 2 * (2 + 28) = 60 bytes, and the spare room up to limit is cut off.
std::vector<uint8_t> Batch(const std::vector<std::vector<uint8_t>>& records, size_t limit = kMaxBatchBytes) {
    std::vector<uint8_t> batch(limit);
    size_t used = 0;
    for (const auto& r : records) EXPECT_TRUE(AppendBatchRecord(r, batch, used));
    batch.resize(used);
    return batch;
}

// The first ReadBatch makes two requests: the bulk read, refused with EINVAL, and then the single
// batch, which is answered. The three later calls go straight to the single batch, which with the
// probe gives six requests.
TEST(CaptureDevice, BatchedReadsFromAServiceThatOffersThem) {
    const auto record = OneRecord();
    const auto batch = Batch({record, record});
    // A service without bulk reads refuses the first one.
    ScriptedServer server(AfterProbe({Refuse(EINVAL), Ok(batch), Ok(), Refuse(EIO), {Step::Close, 0, {}}}));
    auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> out(kMaxBatchBytes);
    uint32_t count = 0;
    ASSERT_EQ(dev->ReadBatch(out, count), ICaptureDevice::BatchRead::Done);
    ASSERT_EQ(count, batch.size());
    BatchRecords records(std::span<const uint8_t>(out.data(), count));
    CapturedPacket p;
    int n = 0;
    while (records.Next(p)) {
        EXPECT_EQ(p.length, 8u);
        EXPECT_EQ(p.timeUs, 42u);
        ++n;
    }
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(records.malformed());
    EXPECT_EQ(dev->ReadBatch(out, count), ICaptureDevice::BatchRead::Done);
    EXPECT_EQ(count, 0u) << "an empty queue";
    // Any other refusal, and a lost service, fail as a failed READ would.
    EXPECT_EQ(dev->ReadBatch(out, count), ICaptureDevice::BatchRead::Failed);
    EXPECT_EQ(dev->ReadBatch(out, count), ICaptureDevice::BatchRead::Failed);
    ASSERT_EQ(server.requests.size(), 6u);
    // Index 1 is the refused bulk read, index 2 the batch request that took its place.
    EXPECT_EQ(server.requests[1], (std::vector<uint8_t>{0x2C, 0xC8, 0x12, 0x00}));
    EXPECT_EQ(server.requests[2], (std::vector<uint8_t>{0x24, 0xC8, 0x12, 0x00}));
    // A buffer too small for a batch is never offered one.
    std::vector<uint8_t> small(kMaxBatchBytes - 1);
    // The service is already lost here, so NotOffered rather than Failed shows that the size is
    // checked first.
    EXPECT_EQ(dev->ReadBatch(small, count), ICaptureDevice::BatchRead::NotOffered);
}

// The first ReadBatch has both the bulk and the batch code refused; the device remembers that, so
// the second returns without a request. The four requests are the probe, the two refused codes and
// the plain READ.
TEST(CaptureDevice, AServiceThatRefusesBatchesIsNotAskedAgainAndStillReads) {
    ScriptedServer server(AfterProbe({Refuse(EINVAL), Refuse(EINVAL), Ok(OneRecord())}));
    auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> out(kMaxBatchBytes);
    uint32_t count = 0;
    EXPECT_EQ(dev->ReadBatch(out, count), ICaptureDevice::BatchRead::NotOffered);
    EXPECT_EQ(dev->ReadBatch(out, count), ICaptureDevice::BatchRead::NotOffered);
    RecordBuffer buf{};
    ASSERT_TRUE(dev->IoControl(IOCTL_CAPTURE_READ, buf, count));
    EXPECT_EQ(count, OneRecord().size());
    EXPECT_EQ(server.requests.size(), 4u) << "each refused code was asked once";
}

// The device keeps a bulk reply and hands it out in parts of up to kMaxBatchBytes, cutting between
// records. What is left over needs no new request, and a STOP throws it away, so records from
// before the STOP do not turn up after it.
TEST(CaptureDevice, ABulkReadIsHandedOutABatchOfWholeRecordsAtATimeAndForgottenAtAStop) {
    RecordBuffer buf;
    // A 20-byte header and 300 bytes of data make 320; with its size field an entry takes 322, so
    // 300 of them come to 96600 bytes.
    const size_t size = EncodeCapturedPacket(1, 300, 7, std::vector<uint8_t>(300, 0x80), buf);
    const std::vector<std::vector<uint8_t>> records(300,
                                                    std::vector<uint8_t>(buf.begin(), buf.begin() + ptrdiff_t(size)));
    const auto bulk = Batch(records, kMaxBulkBytes);  // one and a half batches
    ScriptedServer server(AfterProbe({Ok(bulk), Ok(bulk), Ok(), Ok()}));
    auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
    ASSERT_NE(dev, nullptr);
    // Twice a batch's size, so a count within kMaxBatchBytes shows the device's own limit, not the
    // buffer's.
    std::vector<uint8_t> out(2 * kMaxBatchBytes);
    const auto ReadRecords = [&] {
        uint32_t count = 0;
        EXPECT_EQ(dev->ReadBatch(out, count), ICaptureDevice::BatchRead::Done);
        EXPECT_LE(count, kMaxBatchBytes);
        BatchRecords batch(std::span<const uint8_t>(out.data(), count));
        int n = 0;
        for (CapturedPacket p; batch.Next(p); ++n) EXPECT_EQ(p.length, 300u);
        EXPECT_FALSE(batch.malformed());
        return n;
    };
    const int first = ReadRecords();
    EXPECT_GT(first, 0);
    EXPECT_EQ(first + ReadRecords(), 300) << "the rest without asking again";
    // The probe and one bulk read; both calls above were served from that one reply.
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_GT(ReadRecords(), 0) << "a second bulk read";
    uint32_t count = 0;
    ASSERT_TRUE(dev->IoControl(IOCTL_CAPTURE_STOP, {}, count));
    // With nothing kept, this call asks the service again and gets the script's last, empty reply.
    EXPECT_EQ(ReadRecords(), 0) << "the records left from before the STOP are gone";
    EXPECT_EQ(server.requests, Requests({IOCTL_CAPTURE_STATS, IOCTL_CAPTURE_READ_BULK, IOCTL_CAPTURE_READ_BULK,
                                         IOCTL_CAPTURE_STOP, IOCTL_CAPTURE_READ_BULK}));
}

// Next hands out the records before the damage and then returns false; malformed tells a damaged
// end from a proper one. So a second record cut short still leaves the first one readable.
TEST(BatchRecords, StopsAtTheEndOrAtTheFirstEntryThatDoesNotFit) {
    const auto record = OneRecord();
    RecordBuffer buf;
    EncodeCapturedPacket(0, 600, 1, std::vector<uint8_t>(600, 0x80), buf);
    // Takes the 520 encoded bytes; the resize below puts back the 100 bytes of data that the
    // encoder cut off.
    std::vector<uint8_t> longRecord(buf.begin(), buf.end());
    longRecord.resize(620, 0x80);  // more bytes than a record buffer holds
    const auto two = Batch({record, record});
    auto cut = two;
    // The second size field now promises one byte more than is left.
    cut.pop_back();
    auto lone = two;
    lone.resize(record.size() + 2 + 1);  // half a size field at the end
    const struct {
        const char* name;
        std::vector<uint8_t> batch;
        int records;
        bool malformed;
    } cases[] = {
        {"empty", {}, 0, false},
        {"two records", two, 2, false},
        {"second record cut short", cut, 1, true},
        {"half a size field", lone, 1, true},
        {"entry shorter than a header", {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, true},
        {"entry longer than a record", Batch({longRecord}), 1, false},
    };
    for (const auto& c : cases) {
        BatchRecords records(c.batch);
        CapturedPacket p;
        int n = 0;
        while (records.Next(p)) {
            EXPECT_LE(p.data.size(), kMaxRecordData) << c.name;
            ++n;
        }
        EXPECT_EQ(n, c.records) << c.name;
        EXPECT_EQ(records.malformed(), c.malformed) << c.name;
    }
}

std::vector<uint8_t> StatsBytes(const CaptureStats& stats) {
    uint8_t bytes[kCaptureStatsSize];
    EncodeCaptureStats(stats, bytes);
    return {std::begin(bytes), std::end(bytes)};
}

// The probe is itself a STATS request, and a full-size reply to it marks the counts as offered.
// ReadStats asks anew each time, so the log holds the probe and three more.
TEST(CaptureDevice, CountsFromAServiceThatKeepsThem) {
    const CaptureStats counts{7, 5, 2, 9};
    ScriptedServer server({Ok(StatsBytes({})), Ok(StatsBytes(counts)), Refuse(EIO), {Step::Close, 0, {}}});
    auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
    ASSERT_NE(dev, nullptr);
    CaptureStats got;
    ASSERT_EQ(dev->ReadStats(got), ICaptureDevice::StatsRead::Done);
    EXPECT_EQ(got, counts);
    // What the queue dropped and what the kernel dropped, 2 + 9.
    EXPECT_EQ(got.lost(), 11u);
    // Any other refusal, and a lost service, fail as a failed READ would.
    EXPECT_EQ(dev->ReadStats(got), ICaptureDevice::StatsRead::Failed);
    EXPECT_EQ(dev->ReadStats(got), ICaptureDevice::StatsRead::Failed);
    EXPECT_EQ(server.requests,
              Requests({IOCTL_CAPTURE_STATS, IOCTL_CAPTURE_STATS, IOCTL_CAPTURE_STATS, IOCTL_CAPTURE_STATS}));
}

// Both answers go to the probe, so the device knows from the open on, and ReadStats returns
// NotOffered without a request. The log holds just the probe and the READ.
TEST(CaptureDevice, AServiceWithoutCountsIsNotAskedAgainAndStillReads) {
    // One that refuses the code, and one whose reply is not the counts.
    for (const Step& answer : {Refuse(EINVAL), Ok(std::vector<uint8_t>(kCaptureStatsSize - 1))}) {
        ScriptedServer server({answer, Ok(OneRecord())});
        auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
        ASSERT_NE(dev, nullptr);
        CaptureStats got;
        EXPECT_EQ(dev->ReadStats(got), ICaptureDevice::StatsRead::NotOffered);
        RecordBuffer buf{};
        uint32_t count = 0;
        ASSERT_TRUE(dev->IoControl(IOCTL_CAPTURE_READ, buf, count));
        EXPECT_EQ(count, OneRecord().size());
        EXPECT_EQ(server.requests, Requests({IOCTL_CAPTURE_STATS, IOCTL_CAPTURE_READ})) << "asked once";
    }
}

// The device remembers the state its accepted control requests led to. On the next request after a
// lost service it first sends the requests that lead there again, then the request itself. A STOP
// leaves nothing to replay, and a refused PAUSE does not count.
TEST(CaptureDevice, AServiceFoundAgainIsBroughtToTheStateTheControlRequestsLeft) {
    const struct {
        const char* name;
        std::vector<Step> before;  // the first service's replies to `controls`
        std::vector<uint32_t> controls;
        std::vector<uint32_t> replay;  // what the fresh service hears before the read
        bool batched;
    } cases[] = {
        {"running", {Ok()}, {IOCTL_CAPTURE_START}, {IOCTL_CAPTURE_START}, false},
        {"running, batched read", {Ok()}, {IOCTL_CAPTURE_START}, {IOCTL_CAPTURE_START}, true},
        {"paused",
         {Ok(), Ok()},
         {IOCTL_CAPTURE_START, IOCTL_CAPTURE_PAUSE},
         {IOCTL_CAPTURE_START, IOCTL_CAPTURE_PAUSE},
         false},
        {"stopped", {Ok(), Ok()}, {IOCTL_CAPTURE_START, IOCTL_CAPTURE_STOP}, {}, false},
        {"refused pause",
         {Ok(), Refuse(EBUSY)},
         {IOCTL_CAPTURE_START, IOCTL_CAPTURE_PAUSE},
         {IOCTL_CAPTURE_START},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> first = AfterProbe(c.before);
        // Takes the read's request and hangs up on it.
        first.push_back({Step::Close, 0, {}});
        ScriptedServer server(first);
        auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
        ASSERT_NE(dev, nullptr);
        uint32_t count = 0;
        // Results are ignored, as one case has its PAUSE refused on purpose.
        for (uint32_t code : c.controls) dev->IoControl(code, {}, count);
        std::vector<uint8_t> out(kMaxBatchBytes);
        const uint32_t readCode = c.batched ? IOCTL_CAPTURE_READ_BULK : IOCTL_CAPTURE_READ;
        const auto Read = [&] {
            return c.batched ? dev->ReadBatch(out, count) == ICaptureDevice::BatchRead::Done
                             : dev->IoControl(IOCTL_CAPTURE_READ, std::span(out.data(), kRecordBufferSize), count);
        };
        EXPECT_FALSE(Read()) << "the read that met the lost service";

        // One reply for each replayed request and one for the read; there is none for a probe, as
        // a reconnect sends none. The paused case hears START, PAUSE and READ.
        server.Restart(std::vector<Step>(c.replay.size() + 1, Ok()));
        EXPECT_TRUE(Read()) << std::strerror(dev->lastError());
        std::vector<uint32_t> heard = c.replay;
        heard.push_back(readCode);
        EXPECT_EQ(server.requests, Requests(heard));
    }
}

// The replay is START and PAUSE. With PAUSE refused, the STOP behind it is not sent and the call
// fails with the refusal's EBUSY. The next STOP replays from START again over the same connection,
// since the server accepts just one.
TEST(CaptureDevice, ARefusedReplayFailsTheRequestAndIsTriedAgainByTheNext) {
    ScriptedServer server(AfterProbe({Ok(), Ok(), {Step::Close, 0, {}}}));
    auto dev = SocketCaptureDevice::Open({server.path()}, kPatientMs);
    ASSERT_NE(dev, nullptr);
    uint32_t count = 0;
    ASSERT_TRUE(dev->IoControl(IOCTL_CAPTURE_START, {}, count));
    ASSERT_TRUE(dev->IoControl(IOCTL_CAPTURE_PAUSE, {}, count));
    // A STOP that got no answer does not change the remembered state.
    EXPECT_FALSE(dev->IoControl(IOCTL_CAPTURE_STOP, {}, count));

    server.Restart({Ok(), Refuse(EBUSY), Ok(), Ok(), Ok()});
    EXPECT_FALSE(dev->IoControl(IOCTL_CAPTURE_STOP, {}, count));
    EXPECT_EQ(dev->lastError(), EBUSY);
    EXPECT_TRUE(dev->IoControl(IOCTL_CAPTURE_STOP, {}, count));
    EXPECT_EQ(server.requests, Requests({IOCTL_CAPTURE_START, IOCTL_CAPTURE_PAUSE, IOCTL_CAPTURE_START,
                                         IOCTL_CAPTURE_PAUSE, IOCTL_CAPTURE_STOP}));
}

// The script's one Close ends the server thread, but the listening socket stays open until the
// test ends. A new connection can therefore be queued with nobody to accept it, and the short
// timeout is what bounds the wait for an answer.
TEST(CaptureDevice, RequestsAfterALostServiceFailWithinTheTimeout) {
    ScriptedServer first(AfterProbe({{Step::Close, 0, {}}}));
    auto dev = SocketCaptureDevice::Open({first.path()}, kWaitedOutMs);
    ASSERT_NE(dev, nullptr);
    uint32_t count = 0;
    EXPECT_FALSE(dev->IoControl(IOCTL_CAPTURE_START, {}, count));
    // The service is gone for good: later requests fail at once, never hang.
    EXPECT_FALSE(dev->IoControl(IOCTL_CAPTURE_START, {}, count));
}

}  // namespace
}  // namespace kestrine
