// SPDX-License-Identifier: Apache-2.0
#include "driver/live_capture.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "driver/log.h"

namespace kestrine {
namespace {

constexpr int kSnapLength = 262144;  // whole datagrams: the RTCP rule needs every byte
constexpr int kBufferTimeoutMs = 100;
// About half a second of 300,000 packets a second (a loopback's outgoing copies
// left out): the service may wait that long for a core on a busy machine.
constexpr int kKernelBufferBytes = 32 << 20;
constexpr int kPollMs = 200;
constexpr auto kAddressRefresh = std::chrono::seconds(10);
// Often enough for a client that asks every poll cycle, for a system call.
constexpr auto kKernelDropsRefresh = std::chrono::milliseconds(100);

// The parts of the RTCP rule that BPF can judge: an unfragmented UDP datagram
// whose payload starts with version 2 and a packet type of 192 to 223. IPv6
// with extension headers before UDP is let through to be judged in user space.
constexpr const char* kIpv4Rtcp =
    "(ip and udp and ip[6:2] & 0x3fff == 0 and udp[8] & 0xc0 == 0x80 and udp[9] >= 192 and udp[9] <= 223)";
constexpr const char* kIpv6Rtcp =
    "(ip6 and ((ip6[6] == 17 and ip6[48] & 0xc0 == 0x80 and ip6[49] >= 192 and ip6[49] <= 223)"
    " or ip6[6] == 0 or ip6[6] == 43 or ip6[6] == 60 or ip6[6] == 51))";

std::string RtcpFilter() { return std::string(kIpv4Rtcp) + " or " + kIpv6Rtcp; }

bool IsLoopback(const std::string& interface) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool loopback = false;
    for (const ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_name && interface == a->ifa_name && (a->ifa_flags & IFF_LOOPBACK)) loopback = true;
    ::freeifaddrs(list);
    return loopback;
}

// A loopback interface shows every packet twice, as it leaves and as it
// arrives; libpcap drops the leaving copy only after the kernel has put it in
// the ring. Keeping it out of the ring halves the ring's use and the copying.
void IgnoreLoopbackDuplicates(pcap_t* handle, const std::string& interface) {
    if (!IsLoopback(interface)) return;
    const int one = 1;
    if (::setsockopt(pcap_fileno(handle), SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one) != 0)
        LogLine("%s: cannot leave out the loopback's outgoing copies: %s", interface.c_str(), std::strerror(errno));
}

}  // namespace

uint32_t LinkTypeFromDlt(int dlt, bool& supported) {
    supported = true;
    switch (dlt) {
        case DLT_NULL:
            return linktype::kNull;
        case DLT_EN10MB:
            return linktype::kEthernet;
        case DLT_RAW:
            return linktype::kRaw;
        case DLT_LOOP:
            return linktype::kLoop;
        case DLT_LINUX_SLL:
            return linktype::kLinuxSll;
        case DLT_LINUX_SLL2:
            return linktype::kLinuxSll2;
        case DLT_IPV4:
            return linktype::kIpv4;
        case DLT_IPV6:
            return linktype::kIpv6;
        default:
            supported = false;
            return 0;
    }
}

std::unique_ptr<LiveCapture> LiveCapture::Open(const std::string& interface, std::string& error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(interface.c_str(), errbuf);
    if (!handle) {
        error = interface + ": " + errbuf;
        return nullptr;
    }
    // Not promiscuous: only what this host sends and receives is wanted.
    pcap_set_snaplen(handle, kSnapLength);
    pcap_set_promisc(handle, 0);
    pcap_set_timeout(handle, kBufferTimeoutMs);
    pcap_set_buffer_size(handle, kKernelBufferBytes);
    const int rc = pcap_activate(handle);
    if (rc < 0) {
        if (rc == PCAP_ERROR_PERM_DENIED)
            error = "capture on " + interface +
                    " is not permitted: run norveld as root, through sudo, or give the binary "
                    "cap_net_raw,cap_net_admin with setcap";
        else if (rc == PCAP_ERROR_NO_SUCH_DEVICE)
            error = "no interface named " + interface;
        else
            error = interface + ": " + pcap_geterr(handle);
        pcap_close(handle);
        return nullptr;
    }
    if (rc > 0) LogLine("%s: %s", interface.c_str(), pcap_geterr(handle));
    bool supported = false;
    const int dlt = pcap_datalink(handle);
    const uint32_t linkType = LinkTypeFromDlt(dlt, supported);
    if (!supported) {
        const char* name = pcap_datalink_val_to_name(dlt);
        error = interface + ": link-layer type " + (name ? name : std::to_string(dlt)) + " is not supported";
        pcap_close(handle);
        return nullptr;
    }
    IgnoreLoopbackDuplicates(handle, interface);
    std::unique_ptr<LiveCapture> capture(new LiveCapture(handle, interface, linkType));
    if (!capture->SetFilter(error)) return nullptr;
    if (pcap_setnonblock(handle, 1, errbuf) != 0) {
        error = interface + ": " + errbuf;
        return nullptr;
    }
    return capture;
}

LiveCapture::~LiveCapture() { pcap_close(m_handle); }

bool LiveCapture::SetFilter(std::string& error) {
    const std::string rtcp = RtcpFilter();
    // VLAN tags need their own offsets, and not every link type knows them.
    const std::string candidates[] = {rtcp + " or (vlan and (" + rtcp + " or (vlan and (" + rtcp + "))))", rtcp, "udp"};
    for (const auto& expression : candidates) {
        bpf_program program{};
        if (pcap_compile(m_handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) continue;
        const int rc = pcap_setfilter(m_handle, &program);
        pcap_freecode(&program);
        if (rc == 0) {
            m_filter = expression;
            return true;
        }
    }
    error = m_interface + ": cannot set the capture filter: " + pcap_geterr(m_handle);
    return false;
}

void LiveCapture::RefreshInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return;
    std::vector<IpAddress> addresses;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name || m_interface != a->ifa_name) continue;
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            addresses.push_back(IpAddress::V4(reinterpret_cast<const uint8_t*>(&in->sin_addr)));
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            addresses.push_back(IpAddress::V6(in6->sin6_addr.s6_addr));
        }
    }
    ::freeifaddrs(list);
    m_rule.interfaceAddresses = std::move(addresses);
}

void LiveCapture::OnPacket(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* self = reinterpret_cast<LiveCapture*>(user);
    ++self->m_stats->captured;
    ExtractedDatagram datagram;
    if (ExtractRtcp(self->m_linkType, std::span<const uint8_t>(bytes, header->caplen), datagram) != ExtractStatus::Rtcp)
        return;
    ++self->m_stats->rtcp;
    const uint8_t direction = self->m_rule.Decide(datagram.linkDirection, datagram.source);
    const uint64_t timeUs =
        header->ts.tv_sec < 0 ? 0 : uint64_t(header->ts.tv_sec) * 1000000 + uint64_t(header->ts.tv_usec);
    self->m_clients->Offer(direction, uint32_t(datagram.payload.size()), timeUs, datagram.payload,
                           FlowOf(datagram, direction, self->m_interface));
}

void LiveCapture::CountKernelDrops() {
    pcap_stat ps{};
    if (pcap_stats(m_handle, &ps) != 0) return;
    // Unsigned subtraction carries the count across its wrap.
    m_stats->kernelDropped += uint32_t(ps.ps_drop - m_lastKernelDrops);
    m_lastKernelDrops = ps.ps_drop;
}

void LiveCapture::Run(ClientQueues& clients, SourceStats& stats,
                      const std::function<void(const std::string&)>& onFatal) {
    m_clients = &clients;
    m_stats = &stats;
    // Frames of a named interface carry no direction; its addresses decide, and they change.
    const bool useAddresses = m_interface != "any" && m_rule.localOverride.empty();
    auto nextRefresh = std::chrono::steady_clock::now();
    auto nextDropCount = nextRefresh;
    const int fd = pcap_get_selectable_fd(m_handle);
    while (!clients.shutDown()) {
        const auto now = std::chrono::steady_clock::now();
        if (useAddresses && now >= nextRefresh) {
            RefreshInterfaceAddresses();
            nextRefresh = now + kAddressRefresh;
        }
        if (now >= nextDropCount) {
            CountKernelDrops();
            nextDropCount = now + kKernelDropsRefresh;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, fd >= 0 ? 1 : 0, kPollMs);
        // Dispatching after a timeout too: a partly filled kernel block may not wake poll.
        if (pcap_dispatch(m_handle, -1, &LiveCapture::OnPacket, reinterpret_cast<u_char*>(this)) == PCAP_ERROR) {
            onFatal("capture on " + m_interface + " failed: " + pcap_geterr(m_handle));
            return;
        }
    }
}

}  // namespace kestrine
