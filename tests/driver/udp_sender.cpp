// SPDX-License-Identifier: Apache-2.0
#include "tests/driver/udp_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrine::test {

// Tries the address as an IPv4 literal, then as IPv6, and sends the payload as one datagram from a
// socket that lives only for this call. Host names return false, since nothing is resolved.
bool SendUdp(const std::string& address, uint16_t port, std::span<const uint8_t> payload) {
    sockaddr_storage to{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return false;
    }
    const int fd = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent = ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), length);
    ::close(fd);
    // An empty payload sends 0 bytes and counts as success; a failed send gives -1, which matches
    // no payload size.
    return sent == ssize_t(payload.size());
}

}  // namespace kestrine::test
