#pragma once
// Runs the norveld executable for a test, with its log captured in a file.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_device.h"

namespace kestrine::test {

class ServiceProcess {
public:
    // Starts norveld with `args`; stderr goes to `logPath`.
    ServiceProcess(const std::vector<std::string>& args, const std::string& logPath);
    ~ServiceProcess();  // kills a service that is still running

    // The exit code once the process has ended, waiting at most `timeout`;
    // -1 if it is still running.
    int WaitExit(std::chrono::milliseconds timeout);
    // Sends `signal` and returns the exit code.
    int Stop(int signal);
    std::string Log() const;
    pid_t pid() const { return m_pid; }

    // Connects to `socketPath` once the service answers there; null if it
    // does not within `timeout` or exits first.
    std::unique_ptr<SocketCaptureDevice> Connect(const std::string& socketPath,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::string m_logPath;
};

}  // namespace kestrine::test
