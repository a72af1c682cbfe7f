// SPDX-License-Identifier: Apache-2.0
#pragma once
// Live capture with libpcap: the handle is opened while the service still has
// the privilege to, and then read by the capture thread.

#include <pcap/pcap.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "driver/client_queues.h"
#include "driver/source_stats.h"
#include "extract/frame_extract.h"

namespace kestrine {

// The link type that capture files use for a live handle's DLT value; 0 with
// `supported` false for link types the extraction does not know.
uint32_t LinkTypeFromDlt(int dlt, bool& supported);

class LiveCapture {
public:
    // Opens and activates the capture on `interface` with the kernel filter set.
    static std::unique_ptr<LiveCapture> Open(const std::string& interface, std::string& error);
    ~LiveCapture();
    LiveCapture(const LiveCapture&) = delete;
    LiveCapture& operator=(const LiveCapture&) = delete;

    // `local` overrides the direction from the link layer and the interface's addresses.
    void SetLocalAddresses(std::vector<IpAddress> local) { m_rule.localOverride = std::move(local); }
    const std::string& filter() const { return m_filter; }

    // The capture thread's body: offers every record to the clients; returns
    // when the queues shut down, or calls `onFatal` and returns when the
    // capture fails.
    void Run(ClientQueues& clients, SourceStats& stats, const std::function<void(const std::string&)>& onFatal);

private:
    LiveCapture(pcap_t* handle, std::string interface, uint32_t linkType)
        : m_handle(handle), m_interface(std::move(interface)), m_linkType(linkType) {}
    bool SetFilter(std::string& error);
    void RefreshInterfaceAddresses();
    // Adds the kernel's drops since the last call to the stats.
    void CountKernelDrops();
    static void OnPacket(u_char* user, const pcap_pkthdr* header, const u_char* bytes);

    pcap_t* m_handle;
    std::string m_interface;
    uint32_t m_linkType;
    std::string m_filter;
    DirectionRule m_rule;
    ClientQueues* m_clients = nullptr;
    SourceStats* m_stats = nullptr;
    uint32_t m_lastKernelDrops = 0;  // as libpcap counts them: 32 bits, wrapping
};

}  // namespace kestrine
