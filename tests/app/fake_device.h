#pragma once
// A capture device for the view's tests: records every request, refuses the
// codes it is told to, and hands out queued records to reads.

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "capture/capture_device.h"
#include "capture/captured_packet.h"

namespace kestrine::test {

struct DeviceLog {
    std::vector<uint32_t> requests;
    std::set<uint32_t> refused;
    std::deque<std::vector<uint8_t>> records;  // replies to reads, one record each
    bool failReads = false;
    bool closed = false;
    std::function<void()> onRead;  // runs inside each read

    int count(uint32_t code) const { return int(std::count(requests.begin(), requests.end(), code)); }
};

class FakeDevice final : public ICaptureDevice {
public:
    explicit FakeDevice(std::shared_ptr<DeviceLog> log) : m_log(std::move(log)) {}
    ~FakeDevice() override { m_log->closed = true; }

    bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) override
    {
        m_log->requests.push_back(code);
        bytesReturned = 0;
        if (m_log->refused.count(code))
            return false;
        if (code != IOCTL_CAPTURE_READ)
            return true;
        if (m_log->onRead)
            m_log->onRead();
        if (m_log->failReads)
            return false;
        if (m_log->records.empty())
            return true;
        const std::vector<uint8_t> record = std::move(m_log->records.front());
        m_log->records.pop_front();
        const size_t n = std::min(record.size(), out.size());
        std::memcpy(out.data(), record.data(), n);
        bytesReturned = uint32_t(n);
        return true;
    }

    // Queues one record holding `payload` as a datagram of the given direction.
    static void Queue(DeviceLog& log, uint8_t direction, std::vector<uint8_t> payload)
    {
        RecordBuffer buffer{};
        const size_t n = EncodeCapturedPacket(direction, uint32_t(payload.size()), 0, payload, buffer);
        log.records.emplace_back(buffer.begin(), buffer.begin() + n);
    }

private:
    std::shared_ptr<DeviceLog> m_log;
};

}  // namespace kestrine::test
