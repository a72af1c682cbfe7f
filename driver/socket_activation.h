// SPDX-License-Identifier: Apache-2.0
#pragma once
// The listening socket that systemd hands over when norveld.socket starts the
// service: the service then neither creates nor removes anything in /run.

#include <optional>
#include <string>

namespace kestrine {

struct InheritedSocket {
    int fd = -1;
    std::string path;  // where it listens, for the log
};

// Takes the socket passed in by systemd's socket activation, if any, and
// clears the variables that announced it so that no child takes it again.
// False with `error` when something was passed but is not exactly one
// listening SOCK_SEQPACKET Unix socket bound to a path.
bool TakeInheritedSocket(std::optional<InheritedSocket>& socket, std::string& error);

}  // namespace kestrine
