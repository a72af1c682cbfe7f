// SPDX-License-Identifier: Apache-2.0
// The service's parts without sockets or capture: the record queues, the
// capture state and the counts, the request dispatch, replay pacing, options
// and peer policy.

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <iostream>
#include <thread>

#include "capture/captured_packet.h"
#include "capture/capture_stats.h"
#include "driver/client_queues.h"
#include "driver/options.h"
#include "driver/pacer.h"
#include "driver/peer_policy.h"
#include "driver/record_queue.h"
#include "driver/request_handler.h"
#include "tests/driver/heap_bytes.h"

namespace kestrine {
namespace {

using namespace std::chrono_literals;
using Offer = RecordQueue::Offer;

// Byte i is seed + i cut to eight bits, so the values wrap: with seed 2, byte 254 is 0. Different
// seeds give payloads that cannot be mistaken for each other.
std::vector<uint8_t> Payload(size_t size, uint8_t seed) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i) p[i] = uint8_t(seed + i);
    return p;
}

// Pops one record and decodes it; length 0 when the queue was empty.
CapturedPacket PopDecoded(RecordQueue& q, RecordBuffer& buffer) {
    // The check on decoding is an EXPECT because gtest's ASSERT macros return without a value,
    // which a function returning a packet does not allow. An empty queue leaves the packet as it
    // was constructed.
    CapturedPacket packet;
    const size_t size = q.Pop(buffer);
    if (size > 0) {
        EXPECT_TRUE(DecodeCapturedPacket(std::span<const uint8_t>(buffer.data(), size), packet));
    }
    return packet;
}

TEST(RecordQueue, QueuesOnlyWhileRunningAndDropsTheNewestWhenFull) {
    RecordQueue q(2);
    RecordBuffer buffer;
    // One payload is below the 500 bytes a record keeps and one above it, so both the whole copy
    // and the cut one are seen.
    const auto small = Payload(28, 1), large = Payload(700, 2);
    EXPECT_EQ(q.TryPush(1, 28, 10, small), Offer::NotRunning);
    q.Start();
    EXPECT_EQ(q.TryPush(1, 28, 10, small), Offer::Queued);
    EXPECT_EQ(q.TryPush(0, 700, 20, large), Offer::Queued);
    EXPECT_EQ(q.TryPush(1, 28, 30, small), Offer::Dropped);

    // Records come out in the order they went in. The one refused for lack of room, with time 30,
    // never shows up: after two pops the queue is empty.
    CapturedPacket p = PopDecoded(q, buffer);
    EXPECT_EQ(p.direction, 1);
    EXPECT_EQ(p.length, 28u);
    EXPECT_EQ(p.timeUs, 10u);
    EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), small.begin(), small.end()));
    p = PopDecoded(q, buffer);
    EXPECT_EQ(p.length, 700u);  // the whole payload's length, with its first 500 bytes
    EXPECT_EQ(p.timeUs, 20u);
    ASSERT_EQ(p.data.size(), kMaxRecordData);
    EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), large.begin()));
    EXPECT_EQ(q.Pop(buffer), 0u);
    // Four offers were made, but the one before Start counts neither as queued nor as dropped,
    // hence 2 and 1.
    const auto c = q.counters();
    EXPECT_EQ(c.queued, 2u);
    EXPECT_EQ(c.dropped, 1u);
    EXPECT_EQ(c.served, 2u);
}

TEST(RecordQueue, PauseKeepsTheQueueAndStopEmptiesIt) {
    RecordQueue q;
    RecordBuffer buffer;
    const auto payload = Payload(8, 0);
    q.Start();
    for (uint64_t t = 1; t <= 3; ++t) q.TryPush(0, 8, t, payload);
    // A pause refuses new records but still lets the reader take those already queued, so the
    // record of time 1 comes out while paused.
    q.Pause();
    EXPECT_EQ(q.TryPush(0, 8, 4, payload), Offer::NotRunning);
    EXPECT_EQ(PopDecoded(q, buffer).timeUs, 1u);
    q.Start();
    EXPECT_EQ(PopDecoded(q, buffer).timeUs, 2u) << "a start after a pause keeps the queue";
    // The record of time 3 is still queued here. Stop throws it away, and the next run hands out
    // time 5 first.
    q.Stop();
    EXPECT_EQ(q.Pop(buffer), 0u);
    q.Start();
    q.TryPush(0, 8, 5, payload);
    EXPECT_EQ(PopDecoded(q, buffer).timeUs, 5u);
}

TEST(RecordQueue, KeepsOrderAcrossWrapAroundAndChunkBoundaries) {
    // The small capacity makes the positions wrap within a few records; the large one spreads the
    // backlog over many blocks.
    for (size_t capacity : {size_t(3), size_t(2500)}) {
        RecordQueue q(capacity);
        RecordBuffer buffer;
        const auto payload = Payload(4, 0);
        q.Start();
        uint64_t pushed = 0, popped = 0;
        for (int round = 0; round < 4; ++round) {
            // Fills the queue until an offer is refused. With capacity 3, round one queues times 1
            // to 3 and is refused 4. The count then steps back to 3, so the next round offers 4
            // again and the times stay without a gap.
            while (q.TryPush(0, 4, ++pushed, payload) == Offer::Queued) {
            }
            --pushed;  // the last one was dropped
            // Takes a little more than half, 2 of 3 or 1251 of 2500, so that records are left over
            // and the next round's fill starts at another position.
            for (size_t i = 0; i < capacity / 2 + 1; ++i) ASSERT_EQ(PopDecoded(q, buffer).timeUs, ++popped) << capacity;
        }
    }
}

TEST(RecordQueue, BatchesTakeWholeRecordsInOrderUpToTheirRoom) {
    RecordQueue q(5000);
    q.Start();
    // Length, direction and time all follow from i, so a record read back can be checked from its
    // time alone. Lengths run from 40 to 489, under the 500 bytes kept, so none is cut, and a
    // capacity of 5000 means none is dropped.
    for (uint32_t i = 1; i <= 3000; ++i) q.TryPush(uint8_t(i % 2), 40 + i % 450, i, Payload(40 + i % 450, uint8_t(i)));
    std::vector<uint8_t> out(kMaxBatchBytes);
    RecordBuffer buffer;
    uint64_t next = 1;
    // Every fourth request is a single Pop, which shows that single reads and batches take from
    // the same front without skipping or repeating a record.
    for (int request = 0; next <= 3000; ++request) {
        if (request % 4 == 3) {
            ASSERT_EQ(PopDecoded(q, buffer).timeUs, next++);
            continue;
        }
        // Every other batch is given a room that cuts the next record short.
        const size_t room = request % 2 ? kMaxBatchBytes : 1000 + size_t(request) * 37 % 500;
        // The small rooms lie between 1000 and 1499 bytes: request 2 gives 1000 + 74 = 1074. The
        // largest record takes 20 + 489 = 509 bytes, so at least one always fits and an empty
        // batch here is a failure.
        const size_t size = q.PopBatch(std::span<uint8_t>(out).first(room));
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, room);
        BatchRecords records(std::span<const uint8_t>(out.data(), size));
        CapturedPacket p;
        while (records.Next(p)) {
            ASSERT_EQ(p.timeUs, next++);
            ASSERT_EQ(p.length, 40 + p.timeUs % 450);
            ASSERT_EQ(p.data.size(), p.length);
            ASSERT_EQ(p.direction, p.timeUs % 2);
        }
        // Next returns false to end the loop, and this flag tells a batch that ended on a whole
        // record from one with broken bytes.
        ASSERT_FALSE(records.malformed());
    }
    EXPECT_EQ(q.PopBatch(out), 0u);
    // Served counts records, not calls, and adds up those taken singly and in batches.
    EXPECT_EQ(q.counters().served, 3000u);
}

TEST(RecordQueue, CountsWhatEachStartCapturedQueuedAndDroppedWithTheKernelsDrops) {
    // The kernel's counter starts at 5, not zero, to show that a run reports only what was added
    // since its Start.
    std::atomic<uint64_t> kernel{5};
    RecordQueue q(2, &kernel);
    const auto payload = Payload(8, 0);
    EXPECT_EQ(q.Stats(), CaptureStats{}) << "never started";
    q.Start();
    for (uint64_t t = 1; t <= 3; ++t) q.TryPush(0, 8, t, payload);
    kernel += 4;
    // The fields are captured, queued, dropped and the kernel's drops. Three offers met a capacity
    // of 2, so 3 = 2 + 1, and the kernel's count went from 5 to 9, which gives 4.
    EXPECT_EQ(q.Stats(), (CaptureStats{3, 2, 1, 4}));
    q.Pause();
    EXPECT_EQ(q.TryPush(0, 8, 4, payload), Offer::NotRunning);
    EXPECT_EQ(q.Stats(), (CaptureStats{4, 2, 1, 4})) << "captured while paused, not queued";
    q.Stop();
    q.TryPush(0, 8, 5, payload);
    // The counter now stands at 19. The stopped run must not take in these 10, and the next Start
    // must use 19 as its new base, so that one more drop reads as 1.
    kernel += 10;
    EXPECT_EQ(q.Stats(), (CaptureStats{4, 2, 1, 4})) << "kept as the STOP left them";
    q.Start();
    kernel += 1;
    EXPECT_EQ(q.Stats(), (CaptureStats{0, 0, 0, 1})) << "from zero at every START";
    q.Release();
    EXPECT_EQ(q.Stats(), CaptureStats{}) << "the next client of the place starts afresh";
    // Unlike Stats, these counters run on over every Start and over Release, so they still hold
    // the first run's figures.
    const auto c = q.counters();
    EXPECT_EQ(c.queued, 2u);
    EXPECT_EQ(c.dropped, 1u);
}

TEST(ClientQueues, AnOfferIsQueuedForTheRunningClientsAndCountedForThePausedOnes) {
    ClientQueues clients(4, 10);
    EXPECT_EQ(clients.places(), 4u);
    // The places cover each state: 0 and 3 are running, 1 is paused and 2 was never started.
    clients.at(0).Start();
    clients.at(1).Start();
    clients.at(1).Pause();
    clients.at(3).Start();
    const auto payload = Payload(30, 3);
    FlowInfo flow;
    flow.ipVersion = 4;
    flow.remotePort = 5005;
    clients.Offer(1, 30, 77, payload, flow);
    RecordBuffer buffer;
    for (size_t place : {size_t(0), size_t(3)}) {
        const CapturedPacket p = PopDecoded(clients.at(place), buffer);
        EXPECT_EQ(p.timeUs, 77u) << place;
        EXPECT_EQ(p.flow, 1u) << "the service's first flow";
        EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), payload.begin(), payload.end())) << place;
    }
    EXPECT_EQ(clients.at(1).Pop(buffer), 0u);
    // The paused client has nothing to read, yet its captured count went up by one. The client
    // that never started counts nothing.
    EXPECT_EQ(clients.at(1).Stats().captured, 1u);
    EXPECT_EQ(clients.at(2).Stats(), CaptureStats{});

    // Places are handed out until none is left, and a place given back is taken again.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(clients.Take(), i);
    EXPECT_EQ(clients.Take(), std::nullopt);
    clients.Give(2);
    EXPECT_EQ(clients.Take(), 2u);
    clients.Give(0);
    EXPECT_FALSE(clients.at(0).started()) << "a place given back is stopped";
    // Four places were taken, 2 was given back and taken again, and 0 was given back: 4 - 1 + 1 -
    // 1 = 3.
    EXPECT_EQ(clients.taken(), 3u);
}

TEST(ClientQueues, ARecordQueuedForSeveralClientsIsOneCopyOfItsBytes) {
    constexpr size_t kClients = 3, kRecords = 2000, kPayload = 400;
    constexpr size_t kRecordSize = kRecordHeaderSize + kPayload;
    ClientQueues clients(kClients, kRecords);
    for (size_t i = 0; i < kClients; ++i) clients.at(i).Start();
    const auto payload = Payload(kPayload, 5);
    // Allocated before the first heap reading, so that this large buffer does not enter the
    // difference.
    std::vector<uint8_t> out(kMaxBatchBytes);
    const size_t before = test::LiveHeapBytes();
    for (size_t i = 0; i < kRecords; ++i) clients.Offer(0, uint32_t(kPayload), i, payload, FlowInfo{});
    const size_t perRecord = (test::LiveHeapBytes() - before) / kRecords;
    std::cout << "heap per record of " << kRecordSize << " bytes queued for " << kClients << " clients: " << perRecord
              << " bytes\n";
    // A record is 20 + 400 = 420 bytes, so one shared copy must cost at least that. A copy for
    // each of three clients would cost 1260 or more, well over the limit of 840 that leaves room
    // for bookkeeping.
    EXPECT_GE(perRecord, kRecordSize);
    EXPECT_LT(perRecord, 2 * kRecordSize) << "a copy for each client";

    for (size_t i = 0; i < kClients; ++i) {
        // Times were given from 0 upwards, so this count is also the time expected next, and each
        // client must see the whole backlog in order.
        size_t records = 0;
        for (size_t size; (size = clients.at(i).PopBatch(out)) > 0;) {
            BatchRecords batch(std::span<const uint8_t>(out.data(), size));
            for (CapturedPacket p; batch.Next(p);) ASSERT_EQ(p.timeUs, records++);
        }
        EXPECT_EQ(records, kRecords);
    }
    // Emptied queues give the records back; each keeps one block and its
    // index of blocks, which grew with the backlog (a pointer per 64 records).
    EXPECT_LT(test::LiveHeapBytes() - before, kRecords * perRecord / 100);
}

TEST(RecordQueue, AWaitingPushGetsRoomFromAReadAndGivesUpWhenTheRunEnds) {
    RecordQueue q(1);
    RecordBuffer buffer;
    const auto payload = Payload(4, 0);
    q.Start();
    // The number names the current run. A waiting push or sleep is given it so that it can tell
    // when that run is over, even if another has begun.
    const uint64_t run = q.WaitForRun();
    ASSERT_EQ(q.PushWaiting(run, 0, 4, 1, payload), Offer::Queued);
    // The queue holds one record and is full, so this push has to wait on its own thread. The
    // timeout below shows it is blocked, and the pop then makes its room.
    auto waiting = std::async(std::launch::async, [&] { return q.PushWaiting(run, 0, 4, 2, payload); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(PopDecoded(q, buffer).timeUs, 1u);
    EXPECT_EQ(waiting.get(), Offer::Queued);

    // The unary plus turns each lambda into a plain function pointer, since the list needs one
    // common type. Shutdown has to come last, because no run can be waited for after it.
    for (auto end : {+[](RecordQueue& x) { x.Stop(); }, +[](RecordQueue& x) { x.Start(); },
                     +[](RecordQueue& x) { x.Shutdown(); }}) {
        q.Start();
        const uint64_t current = q.WaitForRun();
        // Fills whatever room the start left, so that the push below is certain to wait.
        while (q.TryPush(0, 4, 3, payload) == Offer::Queued) {
        }
        auto blocked = std::async(std::launch::async, [&] { return q.PushWaiting(current, 0, 4, 4, payload); });
        // The wake time is an hour away, so a prompt return can only come from the end of the run.
        auto sleeping =
            std::async(std::launch::async, [&] { return q.SleepInRun(current, RecordQueue::Clock::now() + 1h); });
        // Gives both threads time to begin waiting before the run is ended under them.
        std::this_thread::sleep_for(20ms);
        end(q);
        EXPECT_EQ(blocked.get(), Offer::Abandoned);
        EXPECT_FALSE(sleeping.get());
    }
    EXPECT_EQ(q.WaitForRun(), 0u);  // shut down
}

struct Exchange {
    std::vector<uint8_t> request;
    int32_t status;
    uint32_t count;
};

// The braces build the vector from the pointer range, which copies the four encoded bytes.
std::vector<uint8_t> Code(uint32_t code) {
    uint8_t b[4];
    wire::EncodeRequest(code, b);
    return {b, b + 4};
}

TEST(RequestHandler, AnswersItsRequestsAndRefusesEverythingElse) {
    RecordQueue q;
    const auto payload = Payload(60, 9);
    // The rows run in order against one queue, so each answer depends on the requests before it.
    // The count is the body's size in bytes: a record of 60 bytes is 80 with its header, and a
    // read that finds nothing is still a success, with count 0.
    const Exchange script[] = {
        {Code(IOCTL_CAPTURE_READ), 0, 0},  // while stopped
        {Code(IOCTL_CAPTURE_START), 0, 0},
        {Code(IOCTL_CAPTURE_READ), 0, 20 + 60},
        {Code(IOCTL_CAPTURE_READ), 0, 0},
        {Code(IOCTL_CAPTURE_STATS), 0, 32},
        {Code(IOCTL_CAPTURE_FLOWS + 4), EINVAL, 0},  // the next code after the last one known
        {Code(IOCTL_CAPTURE_FLOWS), 0, 0},           // about no flow
        {Code(0), EINVAL, 0},
        {{0x1C, 0xC8, 0x12}, EINVAL, 0},
        {{0x1C, 0xC8, 0x12, 0x00, 0x00}, EINVAL, 0},
        {{}, EINVAL, 0},
        {Code(IOCTL_CAPTURE_PAUSE), 0, 0},
        {Code(IOCTL_CAPTURE_STOP), 0, 0},
        {Code(IOCTL_CAPTURE_READ), 0, 0},
    };
    std::array<uint8_t, kMaxReplySize> reply{};
    const ServiceFlows flows;
    for (size_t i = 0; i < std::size(script); ++i) {
        // The record is offered only after row 1 has started the queue; before that it would be
        // refused. Row 2 then reads it and row 3 finds the queue empty.
        if (i == 2) q.TryPush(1, 60, 77, payload);
        // The same reply array serves every row, so only the returned size may be decoded; the
        // bytes behind it can be left from a longer reply.
        const size_t size = HandleRequest(script[i].request, q, flows, reply);
        wire::ReplyHeader header;
        std::span<const uint8_t> body;
        ASSERT_TRUE(wire::DecodeReply(std::span<const uint8_t>(reply.data(), size), header, body)) << i;
        EXPECT_EQ(header.status, script[i].status) << i;
        EXPECT_EQ(header.count, script[i].count) << i;
        // Only the statistics have a 32-byte body in this script. They still show one record
        // queued although row 2 has read it, since reading does not lower that count.
        if (script[i].count == 32) {
            CaptureStats stats;
            ASSERT_TRUE(DecodeCaptureStats(body, stats));
            EXPECT_EQ(stats, (CaptureStats{1, 1, 0, 0}));
        } else if (script[i].count > 0) {
            CapturedPacket p;
            ASSERT_TRUE(DecodeCapturedPacket(body, p));
            EXPECT_EQ(p.timeUs, 77u);
            EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), payload.begin(), payload.end()));
        }
    }
}

TEST(Pacer, SpacesRecordsByTheirCaptureTimesScaledBySpeed) {
    // Times are computed from a fixed point, so nothing sleeps. The first record after Restart is
    // due at the origin; one captured a second later is due after 500 ms at speed 2. The gap to
    // UINT64_MAX microseconds is some 292,000 years even when halved, while 64-bit nanoseconds
    // reach about 292 years, so only a lower bound is asked.
    const auto origin = Pacer::Clock::time_point{} + 1h;
    Pacer pacer(2.0);
    pacer.Restart(origin);
    EXPECT_EQ(pacer.DueAt(5000000), origin);
    EXPECT_EQ(pacer.DueAt(6000000), origin + 500ms);
    EXPECT_EQ(pacer.DueAt(8000000), origin + 1500ms);
    EXPECT_EQ(pacer.DueAt(4000000), origin);  // a clock that stepped back
    // A gap of centuries does not overflow.
    EXPECT_GT(pacer.DueAt(UINT64_MAX), origin + 24h * 365 * 50);
    // Restart forgets the earlier first record, so the next one, whatever its capture time, is due
    // at the new origin.
    pacer.Restart(origin + 10s);
    EXPECT_EQ(pacer.DueAt(9000000), origin + 10s);
}

TEST(Options, ParsesTheCommandLineAndRefusesContradictions) {
    std::string error;
    auto o = ParseOptions(
        {"-r", "x.pcapng",      "--speed", "2.5",      "--loop", "--local", "192.0.2.1", "--local", "::1", "--queue",
         "10", "--max-clients", "3",       "--socket", "/tmp/s", "--user",  "u",         "--group", "g",   "-v"},
        error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->file, "x.pcapng");
    EXPECT_EQ(o->speed, 2.5);
    EXPECT_TRUE(o->loop);
    EXPECT_FALSE(o->fast);
    // An option given twice adds to the list, and the addresses keep their order.
    ASSERT_EQ(o->local.size(), 2u);
    EXPECT_EQ(o->local[1].version, 6);
    EXPECT_EQ(o->queueCapacity, 10u);
    EXPECT_EQ(o->maxClients, 3u);
    EXPECT_EQ(o->socketPath, "/tmp/s");
    EXPECT_EQ(o->user, "u");
    EXPECT_EQ(o->group, "g");
    EXPECT_TRUE(o->verbose);
    // No arguments at all is a valid command line and means live capture on the default interface.
    o = ParseOptions({}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->interface, "any");
    EXPECT_EQ(o->queueCapacity, RecordQueue::kDefaultCapacity);
    EXPECT_EQ(o->maxClients, 8u);

    // Each text is a part of the message expected. Zero, negative and too large numbers are tried,
    // and "nan" too, which a plain comparison with zero may let through. In "-vx" the known flag
    // is accepted and the complaint names only the unknown one.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"-i", "lo", "-r", "x"}, "exclude each other"},
        {{"--fast"}, "apply to -r only"},
        {{"-r", "x", "--fast", "--speed", "2"}, "exclude each other"},
        {{"-r", "x", "--speed", "0"}, "positive number"},
        {{"-r", "x", "--speed", "nan"}, "positive number"},
        {{"--queue", "0"}, "number from 1"},
        {{"--queue", "-5"}, "number from 1"},
        {{"--queue", "99999999999"}, "number from 1"},
        {{"--max-clients", "0"}, "number from 1 to 64"},
        {{"--max-clients", "65"}, "number from 1 to 64"},
        {{"--local", "host.example"}, "IPv4 or IPv6 address"},
        {{"--socket"}, "--socket needs a value"},
        {{"--socket", ""}, "--socket needs a value"},
        {{"--socket="}, "--socket needs a value"},
        {{"-r"}, "-r needs a value"},
        {{"-x"}, "unknown option '-x'"},
        {{"-vx"}, "unknown option '-x'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"--fast=1"}, "--fast takes no value"},
        {{"-r", "x", "stray"}, "unexpected argument 'stray'"},
    };
    for (const auto& c : bad) {
        // Cleared for each case, so that a message left from the one before cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(ParseOptions(c.args, error)) << c.args[0];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A long option's value after '=', a short option's joined to it.
    o = ParseOptions({"-rx.pcap", "--queue=7", "--max-clients", "2", "-v"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->file, "x.pcap");
    EXPECT_EQ(o->queueCapacity, 7u);
    EXPECT_EQ(o->maxClients, 2u);
    EXPECT_TRUE(o->verbose);
}

TEST(PeerPolicy, AllowsRootTheServiceUserAndMembersOfItsGroup) {
    // The second entry is the service's group, the first a group that grants nothing.
    const gid_t groups[] = {27, 1500};
    const PeerPolicy withGroup{1000, gid_t(1500)};
    const PeerPolicy noGroup{1000, std::nullopt};
    EXPECT_TRUE(withGroup.Allows(0, 0, {}));
    EXPECT_TRUE(withGroup.Allows(1000, 1000, {}));
    EXPECT_TRUE(withGroup.Allows(2000, 1500, {}));      // primary group
    EXPECT_TRUE(withGroup.Allows(2000, 2000, groups));  // supplementary group
    EXPECT_FALSE(withGroup.Allows(2000, 2000, {}));
    // Without a configured group, membership counts for nothing, though this peer has 1500 both as
    // primary and as supplementary group.
    EXPECT_FALSE(noGroup.Allows(2000, 1500, groups));
    EXPECT_TRUE(noGroup.Allows(1000, 1, {}));
}

// Each flow has an id of its own, the same for every datagram of it and
// never used again; a FLOWS request gets the flows of the ids it names that
// the service knows, in order.
TEST(ServiceFlows, IdsForFlowsAndTheirAnswer) {
    ServiceFlows flows;
    FlowInfo a;
    a.ipVersion = 4;
    a.local = {192, 0, 2, 1};
    a.remote = {192, 0, 2, 9};
    a.localPort = 5005;
    a.remotePort = 40000;
    a.interfaceName = "eth0";
    // The second flow differs from the first in the remote port alone and the third in the
    // interface alone, so each of the two must be enough to make a flow of its own.
    FlowInfo b = a;
    b.remotePort = 40002;
    FlowInfo c = a;
    c.interfaceName = "eth1";
    EXPECT_EQ(flows.IdOf(a), 1u);
    EXPECT_EQ(flows.IdOf(b), 2u);
    EXPECT_EQ(flows.IdOf(a), 1u);
    EXPECT_EQ(flows.IdOf(c), 3u);

    // Sends the code followed by each id as four bytes, lowest first, and collects the entries of
    // the reply. An undecodable reply gives -1, which matches neither success nor EINVAL.
    auto ask = [&](std::vector<uint32_t> ids, std::vector<FlowInfo>& got) {
        std::vector<uint8_t> request = Code(IOCTL_CAPTURE_FLOWS);
        for (const uint32_t id : ids)
            for (int i = 0; i < 4; ++i) request.push_back(uint8_t(id >> (8 * i)));
        RecordQueue q;
        std::array<uint8_t, kMaxReplySize> reply{};
        const size_t size = HandleRequest(request, q, flows, reply);
        wire::ReplyHeader header;
        std::span<const uint8_t> body;
        got.clear();
        if (!wire::DecodeReply(std::span<const uint8_t>(reply.data(), size), header, body)) return -1;
        for (size_t at = 0; at + kFlowEntrySize <= body.size(); at += kFlowEntrySize) {
            FlowInfo flow;
            if (DecodeFlowEntry(std::span<const uint8_t, kFlowEntrySize>(body.data() + at, kFlowEntrySize), flow))
                got.push_back(flow);
        }
        return header.status;
    };
    std::vector<FlowInfo> got;
    // The unknown id 99 is left out without an error, and the others come in the order asked, 3
    // before 1.
    ASSERT_EQ(ask({3, 99, 1}, got), 0);
    ASSERT_EQ(got.size(), 2u);
    c.id = 3;
    a.id = 1;
    EXPECT_EQ(got[0], c);
    EXPECT_EQ(got[1], a);
    EXPECT_EQ(RemoteText(got[1]), "192.0.2.9:40000");
    // Every id here is a known one, so the refusal can come only from their number.
    EXPECT_EQ(ask(std::vector<uint32_t>(kMaxFlowsAsked + 1, 1), got), EINVAL) << "too many ids";
    std::vector<uint8_t> odd = Code(IOCTL_CAPTURE_FLOWS);
    odd.push_back(1);
    RecordQueue q;
    std::array<uint8_t, kMaxReplySize> reply{};
    wire::ReplyHeader header;
    std::span<const uint8_t> body;
    ASSERT_TRUE(wire::DecodeReply(std::span<const uint8_t>(reply.data(), HandleRequest(odd, q, flows, reply)), header, body));
    EXPECT_EQ(header.status, EINVAL) << "not whole ids";
}

// Past its bound the service keeps the flows seen most lately; a flow it let
// go is told of no more, and comes back with a new id.
TEST(ServiceFlows, KeepsTheFlowsSeenLatelyAndNeverGivesAnIdTwice) {
    ServiceFlows flows;
    auto flowOf = [](uint32_t n) {
        FlowInfo f;
        f.ipVersion = 4;
        f.remote = {198, 51, uint8_t(n >> 8), uint8_t(n)};
        f.remotePort = uint16_t(n >> 16);
        return f;
    };
    const uint32_t busy = flows.IdOf(flowOf(0));
    uint32_t first = 0;
    // Brings in ten more flows than the bound holds, and asks for flow 0 again after each one so
    // that it stays among the latest.
    for (uint32_t n = 1; n <= ServiceFlows::kLimit + 10; ++n) {
        const uint32_t id = flows.IdOf(flowOf(n));
        if (n == 1) first = id;
        EXPECT_EQ(flows.IdOf(flowOf(0)), busy);
    }
    auto known = [&](uint32_t id) {
        std::vector<uint8_t> ids(4);
        for (int i = 0; i < 4; ++i) ids[size_t(i)] = uint8_t(id >> (8 * i));
        std::vector<uint8_t> out(kFlowEntrySize);
        size_t bytes = 0;
        // An unknown id is no error and only yields no bytes, so the size has to be checked as
        // well as the result.
        return flows.Answer(ids, out, bytes) && bytes == kFlowEntrySize;
    };
    EXPECT_TRUE(known(busy)) << "seen with every datagram: kept";
    EXPECT_FALSE(known(first)) << "seen once, long ago: let go";
    const uint32_t again = flows.IdOf(flowOf(1));
    // Ids reused from freed places would lie between 1 and the limit, so a larger one shows that
    // the numbering went on.
    EXPECT_GT(again, ServiceFlows::kLimit) << "a new id, never one given before";
}

// An entry goes through the wire as it came; the far end reads as the users
// type addresses.
TEST(FlowInfo, EntriesAndRemoteTexts) {
    FlowInfo v6;
    // Four different bytes with the top bit set, so a swapped byte order or a lost sign bit would
    // show.
    v6.id = 0xA0B0C0D0;
    v6.ipVersion = 6;
    v6.remote = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    v6.remotePort = 5005;
    v6.localPort = 6006;
    v6.interfaceName = "a-very-long-interface-name";
    std::array<uint8_t, kFlowEntrySize> entry{};
    EncodeFlowEntry(v6, entry);
    FlowInfo back;
    ASSERT_TRUE(DecodeFlowEntry(entry, back));
    EXPECT_EQ(back.interfaceName, "a-very-long-int") << "15 bytes and the terminator";
    // The name was shortened on the wire, so it is put back before all the other fields are
    // compared at once.
    back.interfaceName = v6.interfaceName;
    EXPECT_EQ(back, v6);
    EXPECT_EQ(RemoteText(v6), "[2001:db8::7]:5005");
    // Byte 4, right after the four bytes of the id, holds the IP version.
    entry[4] = 5;
    EXPECT_FALSE(DecodeFlowEntry(entry, back)) << "IP version 5";
    EXPECT_EQ(RemoteText(FlowInfo{}), "");
}

}  // namespace
}  // namespace kestrine
