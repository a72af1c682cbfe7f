// SPDX-License-Identifier: Apache-2.0
#pragma once
// Client side of the capture device: a connection to the capture service's
// socket, with the device's four control requests.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_stats.h"
#include "capture/flow_info.h"

namespace kestrine {

// What the monitor needs of a capture device. Tests substitute fakes.
class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;
    // Sends one control request and waits for its reply. On success copies the
    // reply's bytes into `out` (they must fit) and sets `bytesReturned`.
    // Returns false on a refusal, a timeout, a malformed reply or a lost connection.
    virtual bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) = 0;

    enum class BatchRead { Done, NotOffered, Failed };
    // IOCTL_CAPTURE_READ_BATCH into `out`, which holds kMaxBatchBytes or more:
    // Done with the batch's size in `bytesReturned` (0: the queue is empty),
    // NotOffered when the device has no batched read (read one record at a
    // time instead), Failed as a failed READ.
    virtual BatchRead ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) {
        (void)out;
        bytesReturned = 0;
        return BatchRead::NotOffered;
    }

    enum class FlowsRead { Done, NotOffered, Failed };
    // IOCTL_CAPTURE_FLOWS for `ids` (at most kMaxFlowsAsked, capture/flow_info.h):
    // Done with the flows the device knows of them in `out`, NotOffered when
    // the device names no flows, Failed as a failed request.
    virtual FlowsRead ReadFlows(std::span<const uint32_t> ids, std::vector<FlowInfo>& out) {
        (void)ids;
        out.clear();
        return FlowsRead::NotOffered;
    }

    enum class StatsRead { Done, NotOffered, Failed };
    // IOCTL_CAPTURE_STATS: Done with this client's counts in `out`, NotOffered
    // when the device keeps none, Failed as a failed request.
    virtual StatsRead ReadStats(CaptureStats& out) {
        (void)out;
        return StatsRead::NotOffered;
    }
};

class SocketCaptureDevice final : public ICaptureDevice {
public:
    static constexpr int kDefaultTimeoutMs = 2000;

    // The device paths in the order they are tried: the user's own service
    // ($XDG_RUNTIME_DIR/norvel, when that variable is set), then the system-wide one.
    static std::vector<std::string> DefaultPaths();
    // Connects to the first path whose service takes this client in: it asks
    // for the counts once, and any reply, a refusal included, will do. A
    // service with no place left closes the connection instead. Null when no
    // path answers.
    static std::unique_ptr<SocketCaptureDevice> Open(const std::vector<std::string>& paths,
                                                     int timeoutMs = kDefaultTimeoutMs);
    static std::unique_ptr<SocketCaptureDevice> OpenDefault() { return Open(DefaultPaths()); }

    ~SocketCaptureDevice() override;
    SocketCaptureDevice(const SocketCaptureDevice&) = delete;
    SocketCaptureDevice& operator=(const SocketCaptureDevice&) = delete;

    // Before its first request (this, ReadBatch or ReadStats), a connection made anew
    // after a failure brings the service to the state that the last successful
    // START, PAUSE or STOP left: a service that restarted, or that saw the old
    // connection go, is stopped. When that fails, so does the request, and the
    // next one tries again.
    bool IoControl(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned) override;
    // Asks once per connection: a service that refuses the code is not asked
    // again until the connection is made anew (it may be another service then).
    // Reads in bulk where the service offers it, and hands the records out a
    // batch at a time; a STOP forgets those not handed out yet, as the
    // service forgets its queue.
    BatchRead ReadBatch(std::span<uint8_t> out, uint32_t& bytesReturned) override;
    // Asks once per connection, as ReadBatch; a reply that is not 32 bytes
    // counts as a refusal.
    StatsRead ReadStats(CaptureStats& out) override;
    // Asks as ReadStats does; a reply that is not whole entries counts as a refusal.
    FlowsRead ReadFlows(std::span<const uint32_t> ids, std::vector<FlowInfo>& out) override;
    const std::string& path() const { return m_path; }
    // errno-style reason of the last failure (0 after a success).
    int lastError() const { return m_lastError; }

private:
    enum class State { Stopped, Running, Paused };

    SocketCaptureDevice(int fd, std::string path, int timeoutMs);
    // True when the service answers this connection's first request.
    bool TakenIn();
    bool Reconnect();
    void Disconnect();
    bool Fail(int error);
    // Connected, and the service in m_state: false with lastError() when not.
    bool Ready();
    bool RestoreState();
    // One request (its code, then `arguments`) and its reply on the current connection.
    bool Exchange(uint32_t code, std::span<uint8_t> out, uint32_t& bytesReturned,
                  std::span<const uint8_t> arguments = {});
    // Moves whole records from the bulk read into `out`, up to one batch; returns the bytes moved.
    size_t TakeFromBulk(std::span<uint8_t> out);
    // A READ answered from the bulk read: its oldest record into `out`.
    bool TakeOneFromBulk(std::span<uint8_t> out, uint32_t& bytesReturned);
    // Refills the bulk read; false when the request failed (lastError() says
    // why, EINVAL from a service without it).
    bool ReadBulk();

    int m_fd = -1;
    std::string m_path;
    int m_timeoutMs;
    int m_lastError = 0;
    std::vector<uint8_t> m_reply;  // reused for every reply
    bool m_batchRefused = false;   // by the service on this connection
    bool m_statsRefused = false;   // likewise
    bool m_flowsRefused = false;   // likewise
    bool m_bulkRefused = false;    // likewise
    std::vector<uint8_t> m_bulk;   // the last bulk read: its records from m_bulkAt on are still to hand out
    size_t m_bulkAt = 0;
    State m_state = State::Stopped;  // as the control requests that succeeded left it
    bool m_stateRestored = true;     // on this connection
};

}  // namespace kestrine
