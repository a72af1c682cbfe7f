// SPDX-License-Identifier: Apache-2.0
// norveld started the way norveld.socket starts it: systemd's listening socket
// as descriptor 3, announced by LISTEN_FDS and LISTEN_PID.

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "capture/captured_packet.h"
#include "capture/wire_protocol.h"
#include "tests/driver/service_process.h"
#include "tests/extract/mixed_capture.h"

namespace kestrine {
namespace {

using namespace std::chrono_literals;
using test::PassedSockets;
using test::ServiceProcess;
using test::TempDir;

// A Unix socket bound at `path`, listening unless `listen` is false: what the
// socket unit makes before the service runs.
int BoundSocket(const std::string& path, int type, bool listen = true) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listen && ::listen(fd, 16) != 0))
        ADD_FAILURE() << path << ": " << std::strerror(errno);
    // Open to the service whichever user it serves as (as root it gives root up).
    ::chmod(path.c_str(), 0666);
    return fd;
}

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A connection waits on the listener: under systemd it would start the service again.
bool ConnectionWaiting(int listener) {
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Starts a replay and reads records until `want` came or 10 s passed.
size_t DrainCount(SocketCaptureDevice& device, size_t want) {
    uint32_t count = 0;
    if (!device.IoControl(IOCTL_CAPTURE_START, {}, count)) return 0;
    size_t got = 0;
    RecordBuffer buffer;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got < want && std::chrono::steady_clock::now() < deadline) {
        if (!device.IoControl(IOCTL_CAPTURE_READ, buffer, count)) break;
        if (count > 0)
            ++got;
        else
            std::this_thread::sleep_for(5ms);
    }
    return got;
}

// Each run is a new activation on the same socket, as when systemd starts the
// service again for a later client: the socket must outlive every run.
TEST(ServiceSocketActivation, ServesOnThePassedSocketAndNeverMakesOrRemovesAFile) {
    TempDir dir;
    const auto capture = test::MakeMixedCapture();
    const std::string file = dir.Write("m.pcapng", capture.file);
    const int listener = BoundSocket(dir / "s", SOCK_SEQPACKET);
    for (int run = 0; run < 2; ++run) {
        ServiceProcess service({"-r", file, "--fast"}, dir / "log", PassedSockets{listener});
        auto device = service.Connect(dir / "s");
        ASSERT_TRUE(device) << service.Log();
        EXPECT_EQ(DrainCount(*device, capture.records.size()), capture.records.size()) << "run " << run;
        device.reset();
        EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
        EXPECT_NE(service.Log().find("on " + (dir / "s")), std::string::npos) << service.Log();
        EXPECT_TRUE(IsSocket(dir / "s")) << "run " << run;
        EXPECT_FALSE(ConnectionWaiting(listener)) << "run " << run;
        EXPECT_EQ(Entries(dir / ""), (std::set<std::string>{"m.pcapng", "s", "log"})) << "run " << run;
    }
    ::close(listener);
}

// A socket announced for another process belongs to that one: the service
// makes its own, as when started from a shell, and removes it at its end.
TEST(ServiceSocketActivation, LeavesSocketsAnnouncedForAnotherProcessAlone) {
    TempDir dir;
    const std::string file = dir.Write("m.pcapng", test::MakeMixedCapture().file);
    const int listener = BoundSocket(dir / "passed", SOCK_SEQPACKET);
    ServiceProcess service({"-r", file, "--socket", dir / "own"}, dir / "log",
                           PassedSockets{.fd = listener, .otherPid = true});
    ASSERT_TRUE(service.Connect(dir / "own")) << service.Log();
    EXPECT_EQ(service.Stop(SIGTERM), 0) << service.Log();
    EXPECT_FALSE(IsSocket(dir / "own"));
    EXPECT_TRUE(IsSocket(dir / "passed"));
    ::close(listener);
}

TEST(ServiceSocketActivation, RefusesWhatIsNotOneListeningSeqpacketSocket) {
    TempDir dir;
    const std::string file = dir.Write("m.pcapng", test::MakeMixedCapture().file);
    const int seqpacket = BoundSocket(dir / "seq", SOCK_SEQPACKET);
    const int stream = BoundSocket(dir / "stream", SOCK_STREAM);
    const int unlistened = BoundSocket(dir / "bound", SOCK_SEQPACKET, false);
    const struct {
        const char* what;
        PassedSockets passed;
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {"two sockets", {.fd = seqpacket, .count = 2}, {}, "passed 2 sockets"},
        {"a stream socket", {.fd = stream}, {}, "not a listening SOCK_SEQPACKET"},
        {"a socket that does not listen", {.fd = unlistened}, {}, "not a listening SOCK_SEQPACKET"},
        {"a socket path as well", {.fd = seqpacket}, {"--socket", dir / "other"}, "--socket does not apply"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-r", file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ServiceProcess service(args, dir / (std::string(c.what) + ".log"), c.passed);
        EXPECT_EQ(service.WaitExit(10s), 1) << c.what;
        EXPECT_NE(service.Log().find(c.message), std::string::npos) << c.what << ": " << service.Log();
        EXPECT_FALSE(IsSocket(dir / "other"));
    }
    for (const int fd : {seqpacket, stream, unlistened}) ::close(fd);
}

}  // namespace
}  // namespace kestrine
