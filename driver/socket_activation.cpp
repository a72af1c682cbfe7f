// SPDX-License-Identifier: Apache-2.0
#include "driver/socket_activation.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>

#include <cstring>

namespace kestrine {

// Checks what systemd handed over and fills `socket` only when it passes in full. No socket at all
// is a success with `socket` left empty, so the caller can tell "not activated" from "wrongly
// activated", which returns false with `error` set.
bool TakeInheritedSocket(std::optional<InheritedSocket>& socket, std::string& error) {
    socket.reset();
    // Counts only when LISTEN_PID names this process: a child that inherited
    // the environment of an activated parent does not take its descriptors.
    const int count = ::sd_listen_fds(1);
    // sd_listen_fds reports failure as a negative errno value, hence the sign change for strerror.
    if (count < 0) {
        error = std::string("the sockets passed by systemd cannot be read: ") + std::strerror(-count);
        return false;
    }
    if (count == 0) return true;
    if (count > 1) {
        error = "systemd passed " + std::to_string(count) + " sockets; norveld serves on one";
        return false;
    }
    const int fd = SD_LISTEN_FDS_START;
    if (::sd_is_socket_unix(fd, SOCK_SEQPACKET, 1, nullptr, 0) <= 0) {
        error =
            "the socket passed by systemd is not a listening SOCK_SEQPACKET Unix socket "
            "(ListenSequentialPacket= in the socket unit)";
        return false;
    }
    sockaddr_un addr{};
    socklen_t len = sizeof addr;
    // An unnamed socket returns no path bytes, and an abstract one starts its name with a zero
    // byte.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || len <= offsetof(sockaddr_un, sun_path) ||
        addr.sun_path[0] == '\0') {
        error = "the socket passed by systemd is not bound to a path";
        return false;
    }
    // A path may fill sun_path without a terminating zero, so the length is bounded by the array.
    socket = InheritedSocket{fd, std::string(addr.sun_path, strnlen(addr.sun_path, sizeof addr.sun_path))};
    return true;
}

}  // namespace kestrine
