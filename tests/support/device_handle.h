// SPDX-License-Identifier: Apache-2.0
#pragma once
// A device for code that owns its device and closes it by deleting it (the
// monitor view), while the test or benchmark that made it keeps scripting and
// reading it. The handle only forwards; once the owner has let it go, the
// device's use_count() has fallen back by one.

#include <memory>
#include <utility>

#include "capture/capture_device.h"

namespace kestrine::test {

class DeviceHandle final : public ICaptureDevice {
public:
    explicit DeviceHandle(std::shared_ptr<ICaptureDevice> device) : m_device(std::move(device)) {}

    bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) override {
        return m_device->IoControl(code, out, bytesReturned);
    }
    BatchRead ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) override {
        return m_device->ReadBatch(out, bytesReturned);
    }
    StatsRead ReadStats(CaptureStats& out) override { return m_device->ReadStats(out); }

private:
    std::shared_ptr<ICaptureDevice> m_device;
};

}  // namespace kestrine::test
