// SPDX-License-Identifier: Apache-2.0
#include "monitor/poll_cycle.h"

#include <algorithm>
#include <vector>

namespace kestrine {

namespace {

using Clock = std::chrono::steady_clock;

enum class Drained { Done, Failed, NotOffered };  // Done: the queue is empty, or the time is up

Drained DrainBatches(ICaptureDevice& device, std::span<uint8_t> batch,
                     const std::function<void(const CapturedPacket&)>& handle, Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline) return Drained::Done;
        uint32_t count = 0;
        switch (device.ReadBatch(batch, count)) {
            case ICaptureDevice::BatchRead::NotOffered:
                return Drained::NotOffered;
            case ICaptureDevice::BatchRead::Failed:
                return Drained::Failed;
            case ICaptureDevice::BatchRead::Done:
                break;
        }
        if (count == 0) return Drained::Done;
        BatchRecords entries(batch.first(std::min<size_t>(count, batch.size())));
        for (CapturedPacket record; entries.Next(record);) handle(record);
        if (entries.malformed()) return Drained::Failed;
    }
}

}  // namespace

void DrainDevice(ICaptureDevice& device, RecordBuffer& buffer, std::span<uint8_t> batch,
                 const std::function<void(const CapturedPacket&)>& handle, const std::function<void()>& onIoError,
                 Clock::duration budget) {
    const Clock::time_point deadline = Clock::now() + budget;
    if (batch.size() >= kMaxBatchBytes) {
        switch (DrainBatches(device, batch, handle, deadline)) {
            case Drained::Done:
                return;
            case Drained::Failed:
                if (onIoError) onIoError();
                return;
            case Drained::NotOffered:
                break;
        }
    }
    while (Clock::now() < deadline) {
        uint32_t count = 0;
        const bool ok = device.IoControl(IOCTL_CAPTURE_READ, buffer, count);
        if (ok && count == 0) return;  // the queue is empty
        CapturedPacket record;
        const size_t returned = std::min<size_t>(count, buffer.size());
        if (!ok || !DecodeCapturedPacket(std::span<const uint8_t>(buffer).first(returned), record)) {
            if (onIoError) onIoError();
            return;
        }
        handle(record);
    }
}

}  // namespace kestrine
