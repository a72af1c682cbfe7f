// SPDX-License-Identifier: Apache-2.0
#pragma once
// The device socket: a SOCK_SEQPACKET listener that serves as many clients
// at once as there are client places, checks every peer's credentials, and
// answers each request message with one reply message. A client past the
// places is turned away at once: its connection is closed unanswered.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/client_queues.h"
#include "driver/peer_policy.h"

namespace kestrine {

// Makes `path` free for a new socket: a stale socket file is removed; a socket
// that a live service answers on, or a file that is not a socket, is an error.
bool ClaimSocketPath(const std::string& path, std::string& error);
// Removes the socket file at `path` if nothing answers on it any more.
void RemoveStaleSocket(const std::string& path);

class DeviceServer {
public:
    struct Setup {
        std::string path;
        // Owner of the socket file, when the service may give it away (as root).
        std::optional<uid_t> ownerUid;
        std::optional<gid_t> ownerGid;
    };
    static std::unique_ptr<DeviceServer> Listen(const Setup& setup, std::string& error);
    // Serves on `fd`, a socket that already listens at `path` (one passed in
    // by systemd); the file at `path` belongs to whoever made it.
    static std::unique_ptr<DeviceServer> Adopt(int fd, const std::string& path, std::string& error);

    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    void SetPolicy(const PeerPolicy& policy) { m_policy = policy; }

    enum class Exit { Signal, Fatal };
    // Serves until a signal is read from `signalFd` or `fatalFd` becomes
    // readable; calls `tick` every `interval`.
    Exit Serve(ClientQueues& clients, int signalFd, int fatalFd, std::chrono::milliseconds interval,
               const std::function<void()>& tick);
    const std::string& path() const { return m_path; }

private:
    struct Client {
        int fd;
        size_t place;  // in the ClientQueues
        pid_t pid;
        bool warned = false;    // about a malformed request, once
        bool bulkFits = false;  // a bulk reply fits the socket's send buffer
    };

    DeviceServer(int fd, std::string path) : m_listenFd(fd), m_path(std::move(path)) {}
    void AcceptPending(ClientQueues& clients);
    bool PeerAllowed(int fd, uid_t& uid, pid_t& pid);
    // False when the client is gone or must be dropped.
    bool ServeOneRequest(ClientQueues& clients, Client& client, short events);
    // Gives the client's place back, which stops its capture and empties its
    // queue, as STOP would: nobody is left to drain it, and the next client
    // of the place must not be fed the backlog.
    void DropClient(ClientQueues& clients, Client& client, const char* why);

    int m_listenFd;
    std::vector<Client> m_clients;
    std::string m_path;
    PeerPolicy m_policy;
    std::vector<uint8_t> m_reply;  // a batch reply is too large for the stack
};

}  // namespace kestrine
