#include "poll_cycle.h"

#include <algorithm>

namespace kestrine {

void DrainDevice(ICaptureDevice& device, RecordBuffer& buffer,
                 const std::function<void(const CapturedPacket&)>& handle,
                 const std::function<void()>& onIoError) {
    for (;;) {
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
