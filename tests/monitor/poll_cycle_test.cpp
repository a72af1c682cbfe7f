// SPDX-License-Identifier: Apache-2.0
// A drain ends when its time is up, even while records keep coming as fast as
// they are read; what is left stays queued for the next cycle.

#include "monitor/poll_cycle.h"

#include <gtest/gtest.h>

#include "tests/support/rtcp_builder.h"
#include "tests/support/scripted_device.h"

namespace kestrine {
namespace {

using namespace std::chrono_literals;
using test::ScriptedDevice;

TEST(PollCycle, ADrainOfEndlessRecordsEndsWhenItsTimeIsUpAndLeavesTheRestQueued) {
    for (const bool batches : {false, true}) {
        ScriptedDevice device;
        device.offersBatches = batches;
        device.recordsPerBatch = 4;
        // Every read finds more new records than it takes.
        device.onRead = [&device] {
            for (int i = 0; i < 5; ++i) device.Queue(0, test::Bye(7));
        };
        RecordBuffer buffer{};
        std::vector<uint8_t> batch(kMaxBatchBytes);
        size_t handled = 0, errors = 0;
        DrainDevice(
            device, buffer, batch, [&](const CapturedPacket&) { ++handled; }, [&] { ++errors; }, 50ms);
        EXPECT_GT(handled, 0u) << "batches " << batches;
        EXPECT_EQ(errors, 0u);
        EXPECT_GT(device.queued(), 0u) << "left for the next cycle";
    }
}

}  // namespace
}  // namespace kestrine
