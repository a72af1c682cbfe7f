// SPDX-License-Identifier: Apache-2.0
#include "driver/device_server.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/log.h"
#include "driver/request_handler.h"

namespace kestrine {
namespace {

constexpr int kListenBacklog = 16;
// A request is 4 bytes; anything up to this size is read whole to be refused,
// and MSG_TRUNC reports larger ones without reading them.
// Room for the largest request, a FLOWS request with its ids.
constexpr size_t kRequestBuffer = wire::kRequestSize + 4 * kMaxFlowsAsked;

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// 0 when something accepts connections at `path`, else the connect error.
int ProbeSocket(const std::string& path) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return EINVAL;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The supplementary groups of the peer; its primary group is in SO_PEERCRED.
std::vector<gid_t> PeerGroups(int fd, uid_t uid, gid_t gid) {
    std::vector<gid_t> groups(32);
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t len = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
            groups.resize(len / sizeof(gid_t));
            return groups;
        }
        if (errno != ERANGE) break;
        groups.resize(len / sizeof(gid_t) + 1);
    }
    // Kernels without SO_PEERGROUPS: the group database's view of the user.
    groups.clear();
    std::vector<char> buffer(16384);
    passwd pw{}, *found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return groups;
    int count = 64;
    groups.resize(size_t(count));
    if (::getgrouplist(pw.pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(pw.pw_name, gid, groups.data(), &count) < 0) count = 0;
    }
    groups.resize(size_t(count));
    return groups;
}

// Binds and listens on `path` with the socket file's mode and owner already
// final; -1 with `error` on failure.
int BindListening(const std::string& path, const DeviceServer::Setup& setup, std::string& error) {
    sockaddr_un addr;
    MakeAddress(path, addr);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // The file is created with the mode from the umask; it must never be
    // reachable by others, not even for the moment before the chmod.
    const mode_t oldMask = ::umask(0117);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        error = path + ": " + std::strerror(bindError);
        ::close(fd);
        return -1;
    }
    if (::chmod(path.c_str(), 0660) != 0 ||
        ((setup.ownerUid || setup.ownerGid) &&
         ::chown(path.c_str(), setup.ownerUid.value_or(uid_t(-1)), setup.ownerGid.value_or(gid_t(-1))) != 0) ||
        ::listen(fd, kListenBacklog) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

// A reply is one message, and a message must fit the send buffer, which the
// system's limit (net.core.wmem_max) may keep below what is asked for.
bool SendBufferFitsBulk(int fd) {
    constexpr size_t kMessageOverhead = 64;  // the kernel's own accounting of a message, with room
    const int asked = int(2 * kMaxReplySize);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked);
    int given = 0;
    socklen_t len = sizeof given;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &given, &len) != 0) return false;
    return size_t(given) >= kMaxReplySize + kMessageOverhead;
}

}  // namespace

bool ClaimSocketPath(const std::string& path, std::string& error) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) {
        error = "socket path '" + path + "' is empty or too long";
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        error = path + " exists and is not a socket; not replacing it";
        return false;
    }
    const int probe = ProbeSocket(path);
    if (probe == 0) {
        error = "another service is already answering on " + path;
        return false;
    }
    if (probe != ECONNREFUSED) {
        error = path + ": " + std::strerror(probe);
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = "cannot replace the stale socket " + path + ": " + std::strerror(errno);
        return false;
    }
    LogLine("replaced the stale socket %s", path.c_str());
    return true;
}

void RemoveStaleSocket(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    if (ProbeSocket(path) == ECONNREFUSED) ::unlink(path.c_str());
}

std::unique_ptr<DeviceServer> DeviceServer::Listen(const Setup& setup, std::string& error) {
    if (!ClaimSocketPath(setup.path, error)) return nullptr;
    // Clients wait for the file to appear, so it appears only once it listens:
    // made under a name of this process, then moved into place.
    std::string staging = setup.path + "." + std::to_string(::getpid());
    sockaddr_un probe;
    if (!MakeAddress(staging, probe)) staging = setup.path;
    if (staging != setup.path) RemoveStaleSocket(staging);
    const int fd = BindListening(staging, setup, error);
    if (fd < 0) return nullptr;
    if (staging != setup.path &&
        ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, setup.path.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno == EEXIST ? "another service took " + setup.path + " meanwhile"
                                : setup.path + ": " + std::strerror(errno);
        ::unlink(staging.c_str());
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DeviceServer>(new DeviceServer(fd, setup.path));
}

std::unique_ptr<DeviceServer> DeviceServer::Adopt(int fd, const std::string& path, std::string& error) {
    // Accepting drains the backlog until EAGAIN, which a blocking socket never gives.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<DeviceServer>(new DeviceServer(fd, path));
}

DeviceServer::~DeviceServer() {
    for (const Client& client : m_clients) ::close(client.fd);
    ::close(m_listenFd);
}

bool DeviceServer::PeerAllowed(int fd, uid_t& uid, pid_t& pid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    uid = cred.uid;
    pid = cred.pid;
    if (m_policy.Allows(cred.uid, cred.gid, {})) return true;
    if (!m_policy.group) return false;
    const std::vector<gid_t> groups = PeerGroups(fd, cred.uid, cred.gid);
    return m_policy.Allows(cred.uid, cred.gid, groups);
}

void DeviceServer::AcceptPending(ClientQueues& clients) {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) LogLine("accept: %s", std::strerror(errno));
            return;
        }
        uid_t uid = uid_t(-1);
        pid_t pid = 0;
        if (!PeerAllowed(fd, uid, pid)) {
            LogLine("refused a client: uid %u (pid %d) is not allowed to use the device", unsigned(uid), int(pid));
            ::close(fd);
            continue;
        }
        // Closed before any request is read: the client's first request
        // fails at once, rather than after it believed itself served.
        const std::optional<size_t> place = clients.Take();
        if (!place) {
            LogLine("refused a client (uid %u, pid %d): all %zu client places are taken", unsigned(uid), int(pid),
                    clients.places());
            ::close(fd);
            continue;
        }
        LogLine("client connected (uid %u, pid %d); %zu of %zu places taken", unsigned(uid), int(pid), clients.taken(),
                clients.places());
        m_clients.push_back(Client{fd, *place, pid, false, SendBufferFitsBulk(fd)});
    }
}

void DeviceServer::DropClient(ClientQueues& clients, Client& client, const char* why) {
    LogLine("client (pid %d) %s; its capture stopped", int(client.pid), why);
    ::close(client.fd);
    client.fd = -1;
    clients.Give(client.place);
}

bool DeviceServer::ServeOneRequest(ClientQueues& clients, Client& client, short events) {
    uint8_t request[kRequestBuffer];
    const ssize_t got = ::recv(client.fd, request, sizeof request, MSG_TRUNC | MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        DropClient(clients, client, "connection failed");
        return false;
    }
    // A zero-length message and the end of the connection both read as 0;
    // only the latter comes with a hang-up.
    if (got == 0 && (events & (POLLHUP | POLLRDHUP | POLLERR))) {
        DropClient(clients, client, "disconnected");
        return false;
    }
    const size_t size = size_t(got);
    if (size != wire::kRequestSize && !client.warned) {
        LogLine("client (pid %d) sent a request of %zu bytes; answering EINVAL", int(client.pid), size);
        client.warned = true;
    }
    // A request longer than the buffer arrives cut to its size, which is still not 4: an error.
    m_reply.resize(kMaxReplySize);
    const std::span<const uint8_t> message(request, std::min(size, sizeof request));
    uint32_t code = 0;
    const bool bulkRefused = wire::DecodeRequest(message, code) && code == IOCTL_CAPTURE_READ_BULK && !client.bulkFits;
    const size_t replySize = bulkRefused
                                 ? RefuseRequest(std::span<uint8_t, kMaxReplySize>(m_reply.data(), kMaxReplySize))
                                 : HandleRequest(message, clients.at(client.place), clients.flows(),
                                                 std::span<uint8_t, kMaxReplySize>(m_reply.data(), kMaxReplySize));
    const ssize_t sent = ::send(client.fd, m_reply.data(), replySize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == ssize_t(replySize)) return true;
    // A client that does not read its replies would make the service wait; it is dropped instead.
    DropClient(clients, client,
               sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "is not reading its replies; dropped"
                                                                     : "vanished before its reply");
    return false;
}

DeviceServer::Exit DeviceServer::Serve(ClientQueues& clients, int signalFd, int fatalFd,
                                       std::chrono::milliseconds interval, const std::function<void()>& tick) {
    using Clock = std::chrono::steady_clock;
    constexpr size_t kFixed = 3;  // the signals, a failed capture, the listener
    auto nextTick = Clock::now() + interval;
    std::vector<pollfd> fds;
    for (;;) {
        fds = {{signalFd, POLLIN, 0}, {fatalFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const Client& client : m_clients) fds.push_back({client.fd, POLLIN | POLLRDHUP, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
        const int ready = ::poll(fds.data(), fds.size(), int(std::max<int64_t>(wait, 0)));
        if (ready < 0 && errno != EINTR) {
            LogLine("poll: %s", std::strerror(errno));
            return Exit::Fatal;
        }
        if (Clock::now() >= nextTick) {
            tick();
            nextTick = Clock::now() + interval;
        }
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                LogLine("stopping on signal %s", strsignal(int(info.ssi_signo)));
                return Exit::Signal;
            }
        }
        if (fds[1].revents) return Exit::Fatal;
        // One request per client per round, so that a busy client cannot starve the others.
        for (size_t i = 0; i < m_clients.size(); ++i)
            if (fds[kFixed + i].revents) ServeOneRequest(clients, m_clients[i], fds[kFixed + i].revents);
        std::erase_if(m_clients, [](const Client& client) { return client.fd < 0; });
        if (fds[2].revents & POLLIN) AcceptPending(clients);
    }
}

}  // namespace kestrine
