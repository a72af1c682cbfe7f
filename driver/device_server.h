#pragma once
// The device socket: a SOCK_SEQPACKET listener that serves one client at a
// time, checks every peer's credentials, and answers each request message
// with one reply message.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/peer_policy.h"
#include "driver/record_queue.h"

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

    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    void SetPolicy(const PeerPolicy& policy) { m_policy = policy; }

    enum class Exit { Signal, Fatal };
    // Serves until a signal is read from `signalFd` or `fatalFd` becomes
    // readable; calls `tick` every `interval`.
    Exit Serve(RecordQueue& queue, int signalFd, int fatalFd, std::chrono::milliseconds interval,
               const std::function<void()>& tick);
    const std::string& path() const { return m_path; }

private:
    DeviceServer(int fd, std::string path) : m_listenFd(fd), m_path(std::move(path)) {}
    void AcceptPending();
    bool PeerAllowed(int fd, uid_t& uid, pid_t& pid);
    // False when the client is gone or must be dropped.
    bool ServeOneRequest(RecordQueue& queue, short events);
    // Stops the capture and empties the queue too, as STOP would: nobody is
    // left to drain it, and the next client must not be fed the backlog.
    void DropClient(RecordQueue& queue, const char* why);

    int m_listenFd;
    int m_clientFd = -1;
    bool m_clientWarned = false;
    std::string m_path;
    PeerPolicy m_policy;
    std::vector<uint8_t> m_reply;  // a batch reply is too large for the stack
};

}  // namespace kestrine
