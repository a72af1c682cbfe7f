// SPDX-License-Identifier: Apache-2.0
// norveld: captures the RTCP packets that this host sends and receives and
// serves them to the Kestrine monitor over the device socket.

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "extract/capture_file.h"
#include "driver/device_server.h"
#include "driver/file_replay.h"
#include "driver/live_capture.h"
#include "driver/log.h"
#include "driver/options.h"
#include "driver/privileges.h"
#include "driver/socket_activation.h"
#include "packaging/kestrine_version.h"

namespace kestrine {
namespace {

constexpr auto kTickInterval = std::chrono::seconds(10);

struct Identity {
    std::optional<ServiceUser> user;  // the user to become, when started as root
    std::optional<gid_t> group;       // members may use the device
    std::string socketPath;
    // Passed in by systemd: the socket file is the socket unit's to make and remove.
    std::optional<InheritedSocket> inherited;
};

std::string DefaultSocketPath(bool root, std::string& error) {
    if (root) return "/run/norvel";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        error = "XDG_RUNTIME_DIR is not set; give the socket path with --socket";
        return {};
    }
    return std::string(runtime) + "/norvel";
}

bool IsOwnGroup(gid_t group) {
    if (getegid() == group) return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == group) return true;
    return false;
}

// Who owns the socket file: as root, the service user and the client group;
// otherwise the client group, if this user may hand the file to it.
DeviceServer::Setup SocketSetup(const Identity& id) {
    DeviceServer::Setup setup;
    setup.path = id.socketPath;
    if (id.user) {
        setup.ownerUid = id.user->uid;
        setup.ownerGid = id.group.value_or(id.user->gid);
    } else if (id.group && IsOwnGroup(*id.group)) {
        setup.ownerGid = *id.group;
    }
    return setup;
}

// Every tick logs the records dropped since the last one, and with -v the
// statistics line; both add up all the clients' queues.
class Ticker {
public:
    Ticker(const ClientQueues& clients, const SourceStats& stats, bool verbose)
        : m_clients(clients), m_stats(stats), m_verbose(verbose) {}
    void operator()() {
        const auto c = m_clients.Totals();
        if (c.dropped > m_lastDropped) {
            LogLine("queue full: %llu records dropped in the last %lld s, %llu in all",
                    static_cast<unsigned long long>(c.dropped - m_lastDropped),
                    static_cast<long long>(kTickInterval.count()), static_cast<unsigned long long>(c.dropped));
            m_lastDropped = c.dropped;
        }
        if (m_verbose)
            LogLine("stats: captured %llu, rtcp %llu, queued %llu, dropped %llu, served %llu, waiting %zu",
                    static_cast<unsigned long long>(m_stats.captured.load()),
                    static_cast<unsigned long long>(m_stats.rtcp.load()), static_cast<unsigned long long>(c.queued),
                    static_cast<unsigned long long>(c.dropped), static_cast<unsigned long long>(c.served), c.depth);
    }

private:
    const ClientQueues& m_clients;
    const SourceStats& m_stats;
    bool m_verbose;
    uint64_t m_lastDropped = 0;
};

int Fail(const std::string& message) {
    LogLine("%s", message.c_str());
    return 1;
}

// The capture source: a live capture, or a file to replay with a reader of
// its own for every client place.
struct Source {
    std::vector<std::unique_ptr<CaptureFile>> files;
    std::unique_ptr<LiveCapture> live;
};

bool OpenSource(const ServiceOptions& options, Source& source, std::string& error) {
    if (options.file.empty()) {
        source.live = LiveCapture::Open(options.interface, error);
        if (source.live) source.live->SetLocalAddresses(options.local);
        return source.live != nullptr;
    }
    DirectionRule rule;
    rule.localOverride = options.local;
    // All opened now: once privileges are given up, the file may not open again.
    for (size_t place = 0; place < options.maxClients; ++place) {
        source.files.push_back(CaptureFile::Open(options.file, rule, error));
        if (!source.files.back()) return false;
    }
    return true;
}

// The capture threads: one live capture that offers every record to all the
// clients, or one replay for each client place.
std::vector<std::thread> StartCapture(Source& source, ClientQueues& clients, SourceStats& stats,
                                      const ServiceOptions& options, std::vector<std::unique_ptr<FileReplay>>& replays,
                                      int fatalFd) {
    std::vector<std::thread> threads;
    if (source.live) {
        threads.emplace_back([&source, &clients, &stats, fatalFd] {
            source.live->Run(clients, stats, [fatalFd](const std::string& why) {
                LogLine("%s", why.c_str());
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = ::write(fatalFd, &one, sizeof one);
            });
        });
        return threads;
    }
    const ReplayOptions replayOptions{options.speed, options.fast, options.loop};
    for (size_t place = 0; place < clients.places(); ++place) {
        replays.push_back(
            std::make_unique<FileReplay>(std::move(source.files[place]), replayOptions, clients.at(place), stats,
                                     clients.flows()));
        threads.emplace_back([replay = replays.back().get()] { replay->Run(); });
    }
    return threads;
}

// Serves from `source` until a signal (0) or a failed capture (1).
int ServeFrom(Source& source, DeviceServer& server, const ServiceOptions& options, int signalFd, int fatalFd) {
    SourceStats stats;
    ClientQueues clients(options.maxClients, options.queueCapacity, &stats.kernelDropped);
    std::vector<std::unique_ptr<FileReplay>> replays;
    std::vector<std::thread> capture = StartCapture(source, clients, stats, options, replays, fatalFd);
    LogLine("serving %s%s on %s as uid %u (up to %zu clients, a queue of %zu records each)",
            options.file.empty() ? "live capture on " : "",
            options.file.empty() ? options.interface.c_str() : options.file.c_str(), server.path().c_str(),
            unsigned(::geteuid()), options.maxClients, options.queueCapacity);
    Ticker ticker(clients, stats, options.verbose);
    const auto exit = server.Serve(clients, signalFd, fatalFd, kTickInterval, [&] { ticker(); });
    clients.Shutdown();
    for (std::thread& thread : capture) thread.join();
    return exit == DeviceServer::Exit::Signal ? 0 : 1;
}

// Opens the capture and the socket, gives up privileges, then serves until a signal.
int Serve(const ServiceOptions& options, const Identity& id, const sigset_t& signals) {
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    const int fatalFd = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd < 0 || fatalFd < 0)
        return Fail(std::string("cannot create event descriptors: ") + std::strerror(errno));
    std::string error;
    Source source;
    if (!OpenSource(options, source, error)) return Fail(error);
    auto server = id.inherited ? DeviceServer::Adopt(id.inherited->fd, id.inherited->path, error)
                               : DeviceServer::Listen(SocketSetup(id), error);
    if (!server) return Fail(error);
    int result = 1;
    if (id.user ? BecomeUser(*id.user, error) : DropCapabilities(error)) {
        server->SetPolicy(PeerPolicy{::geteuid(), id.group});
        result = ServeFrom(source, *server, options, signalFd, fatalFd);
    } else {
        LogLine("%s", error.c_str());
    }
    server.reset();
    // Without root the directory may not let this process remove the file; the
    // supervising process then does. An inherited socket still listens in
    // systemd's hands: probing it would only start the service again.
    if (!id.inherited) RemoveStaleSocket(id.socketPath);
    ::close(signalFd);
    ::close(fatalFd);
    return result;
}

pid_t g_servingChild = -1;

void ForwardSignal(int sig) {
    if (g_servingChild > 0) ::kill(g_servingChild, sig);
}

// Started as root, the serving process gives up root. This parent keeps it
// only to remove the socket file from a root-owned directory at the end; it
// holds no capture, no socket and reads nothing from outside.
int Supervise(pid_t child, const std::string& socketPath, const sigset_t& signals) {
    g_servingChild = child;
    struct sigaction action {};
    action.sa_handler = ForwardSignal;
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
    ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    RemoveStaleSocket(socketPath);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

int Main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "norveld: %s (see norveld --help)\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("norveld %s\n", kVersion);
        return 0;
    }

    const bool root = ::geteuid() == 0;
    Identity id;
    if (root) {
        id.user = ChooseServiceUser(options->user, error);
        if (!id.user) return Fail(error);
    } else if (!options->user.empty()) {
        return Fail("--user needs the service to be started as root");
    }
    if (!ChooseClientGroup(options->group, id.group, error)) return Fail(error);
    if (!TakeInheritedSocket(id.inherited, error)) return Fail(error);
    if (id.inherited) {
        if (!options->socketPath.empty()) return Fail("--socket does not apply: systemd passed the socket in");
        id.socketPath = id.inherited->path;
    } else {
        id.socketPath = options->socketPath.empty() ? DefaultSocketPath(root, error) : options->socketPath;
        if (id.socketPath.empty()) return Fail(error);
    }

    // Blocked in every thread and process from here on: the serving process
    // reads them from a signalfd, the supervisor forwards them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, sig);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // With an inherited socket there is no file for a root parent to remove.
    if (!root || id.inherited) return Serve(*options, id, signals);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return Fail(std::string("fork: ") + std::strerror(errno));
    if (child == 0) return Serve(*options, id, signals);
    return Supervise(child, id.socketPath, signals);
}

}  // namespace
}  // namespace kestrine

int main(int argc, char** argv) { return kestrine::Main(argc, argv); }
