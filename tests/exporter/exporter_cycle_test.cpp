// SPDX-License-Identifier: Apache-2.0
#include "exporter/exporter_cycle.h"

#include <gtest/gtest.h>

#include "tests/exporter/exporter_fixture.h"
#include "tests/support/scripted_device.h"

namespace kestrine::exporter {
namespace {

using namespace test;
using Codes = std::vector<uint32_t>;

// What the cycle opens: the test's device, which outlives the cycle so that
// the test can read what the cycle's destructor asked of it.
struct Borrowed : ICaptureDevice {
    explicit Borrowed(ICaptureDevice& device) : real(device) {}
    bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytes) override {
        return real.IoControl(code, out, bytes);
    }
    BatchRead ReadBatch(std::span<uint8_t> out, uint32_t& bytes) override { return real.ReadBatch(out, bytes); }
    StatsRead ReadStats(CaptureStats& out) override { return real.ReadStats(out); }
    ICaptureDevice& real;
};

// Runs one cycle against a scripted device and reads the results from the published page, the log
// lines and the control codes the device received. The order of the members matters: snapshot,
// logged and service are declared before the cycle and so are destroyed after it, because the
// cycle's destructor may still send a STOP through Borrowed to service.
struct ExporterCycleTest : ::testing::Test {
    MetricsSnapshot snapshot;
    std::vector<std::string> logged;
    ScriptedDevice service;
    ScriptedDevice* device = &service;
    int opens = 0;
    bool serviceThere = true;
    std::unique_ptr<ExporterCycle> cycle = std::make_unique<ExporterCycle>(
        [this]() -> std::unique_ptr<ICaptureDevice> {
            ++opens;
            // A null device plays the part of a service that does not answer; the attempt is still
            // counted in opens.
            if (!serviceThere) return nullptr;
            return std::make_unique<Borrowed>(service);
        },
        snapshot, kDefaultMaxStreams, [this](const std::string& line) { logged.push_back(line); });

    ExporterCycleTest() { service.stats = CaptureStats{5, 5, 0, 0}; }

    // Gives an empty string while no page has been published, so the lookups on it find no
    // samples.
    std::string Page() const { return snapshot.Latest() ? *snapshot.Latest() : ""; }
    std::string Up() const {
        const auto up = Samples(Page(), "kestrine_exporter_service_up");
        return up.empty() ? "" : up[0];
    }
};

TEST_F(ExporterCycleTest, StartsOnceThenDrainsEveryCycleAndStopsOnce) {
    device->Queue(0, Rr(2, {{1, 0, 7, 0}}));
    cycle->Run();
    // One queued batch takes two reads: the first returns it, and the second finds nothing and
    // ends the drain. The counts are asked for after that.
    EXPECT_EQ(device->codes(),
              (Codes{IOCTL_CAPTURE_START, IOCTL_CAPTURE_READ, IOCTL_CAPTURE_READ, IOCTL_CAPTURE_STATS}));
    EXPECT_EQ(Samples(Page(), "kestrine_stream_cumulative_lost").size(), 1u);
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 1");
    EXPECT_EQ(Samples(Page(), "kestrine_service_records_captured_total"),
              std::vector<std::string>{"kestrine_service_records_captured_total 5"});

    cycle->Run();
    EXPECT_EQ(device->Count(IOCTL_CAPTURE_START), 1);
    // With nothing queued the second cycle needs a single read, 2 + 1 = 3, and no new START.
    EXPECT_EQ(device->Count(IOCTL_CAPTURE_READ), 3);
    cycle->Stop();
    cycle.reset();  // the destructor sends no second STOP
    EXPECT_EQ(device->Count(IOCTL_CAPTURE_STOP), 1);
    EXPECT_EQ(opens, 1);
}

TEST_F(ExporterCycleTest, NoServiceOrARefusedStartIsTriedAgainNextCycle) {
    serviceThere = false;
    cycle->Run();
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 0");  // a page even without a service
    serviceThere = true;
    device->refused = {IOCTL_CAPTURE_START};
    cycle->Run();
    EXPECT_EQ(device->codes(), Codes{IOCTL_CAPTURE_START});
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 0");
    device->refused.clear();
    cycle->Run();
    EXPECT_EQ(device->codes(),
              (Codes{IOCTL_CAPTURE_START, IOCTL_CAPTURE_START, IOCTL_CAPTURE_READ, IOCTL_CAPTURE_STATS}));
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 1");
    // Three cycles need two opens: the first got no device, the second got one whose START was
    // refused, and the third started that same device without opening it again.
    EXPECT_EQ(opens, 2);
    // One line per change of state, not one per cycle.
    EXPECT_EQ(logged, (std::vector<std::string>{"no capture service answers", "the capture service refused to start",
                                                "capture running"}));
    cycle.reset();
    // Stop was not called here, so this STOP comes from the destructor.
    EXPECT_EQ(device->Count(IOCTL_CAPTURE_STOP), 1);
}

TEST_F(ExporterCycleTest, AFailedReadMarksTheServiceDownUntilACycleSucceeds) {
    cycle->Run();
    device->QueueFailure();
    // The new counts differ from the old ones, so the page shows whether they were fetched in the
    // failed cycle.
    device->stats = CaptureStats{9, 9, 0, 0};
    cycle->Run();
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 0");
    // Not asked after the failure: the counts keep their last values.
    EXPECT_EQ(device->Count(IOCTL_CAPTURE_STATS), 1);
    EXPECT_EQ(Samples(Page(), "kestrine_service_records_captured_total"),
              std::vector<std::string>{"kestrine_service_records_captured_total 5"});
    // The next good cycle recovers on the same device: the check at the end finds one START in the
    // whole test.
    cycle->Run();
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 1");
    EXPECT_EQ(Samples(Page(), "kestrine_service_records_captured_total"),
              std::vector<std::string>{"kestrine_service_records_captured_total 9"});

    // Reads that succeed are not enough: a refused request for the counts also marks the service
    // down.
    device->refused = {IOCTL_CAPTURE_STATS};
    cycle->Run();
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 0");
    device->refused.clear();
    device->stats.reset();  // a service that keeps no counts
    cycle->Run();
    EXPECT_EQ(Up(), "kestrine_exporter_service_up 1");
    // Having no counts is not a failure. The service stays up, and its record families leave the
    // page instead of repeating the last 9.
    EXPECT_EQ(Page().find("kestrine_service_records"), std::string::npos);
    EXPECT_EQ(device->Count(IOCTL_CAPTURE_START), 1);
}

}  // namespace
}  // namespace kestrine::exporter
