// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs the norveld executable for a test, with its log captured in a file.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_device.h"

namespace kestrine::test {

// How long a test's device client waits for a reply: far longer than any
// reply takes, so that only a service that never answers fails a request.
constexpr int kPatientTimeoutMs = 30000;

// Listening sockets handed to the service as systemd hands them: `count`
// copies of `fd` from descriptor 3 on, announced by LISTEN_FDS and LISTEN_PID;
// with `otherPid`, LISTEN_PID names another process than the service.
struct PassedSockets {
    int fd = -1;
    int count = 1;
    bool otherPid = false;
};

class ServiceProcess {
public:
    // Starts norveld with `args` in a process group of its own; stderr goes
    // to `logPath`. The service gets SIGTERM if the test process dies.
    ServiceProcess(const std::vector<std::string>& args, const std::string& logPath,
                   const std::optional<PassedSockets>& passed = std::nullopt);
    // Ends a service that is still running, and whatever it started.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // The exit code once the process has ended, waiting at most `timeout`;
    // -1 if it is still running.
    int WaitExit(std::chrono::milliseconds timeout);
    // Sends `signal` and returns the exit code, or -1 if it did not end within 30 s.
    int Stop(int signal);
    std::string Log() const;
    pid_t pid() const { return m_pid; }

    // Connects to `socketPath` once the service answers there; null if it
    // does not within `timeout` or exits first. The device waits
    // kPatientTimeoutMs for each reply.
    std::unique_ptr<SocketCaptureDevice> Connect(const std::string& socketPath,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::string m_logPath;
};

}  // namespace kestrine::test
