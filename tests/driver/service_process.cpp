// SPDX-License-Identifier: Apache-2.0
#include "tests/driver/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrine::test {
namespace {

// In the child, before exec. The descriptor is first moved above the range
// it is copied into, so that it survives whichever descriptor it was.
void PassSockets(const PassedSockets& passed) {
    const int spare = ::fcntl(passed.fd, F_DUPFD, 3 + passed.count);
    for (int i = 0; i < passed.count; ++i) ::dup2(spare, 3 + i);
    ::close(spare);
    ::setenv("LISTEN_FDS", std::to_string(passed.count).c_str(), 1);
    ::setenv("LISTEN_PID", std::to_string(passed.otherPid ? ::getppid() : ::getpid()).c_str(), 1);
}

}  // namespace

ServiceProcess::ServiceProcess(const std::vector<std::string>& args, const std::string& logPath,
                               const std::optional<PassedSockets>& passed)
    : m_logPath(logPath) {
    std::vector<std::string> argv = {KESTRINE_NORVELD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid > 0) {
        // Set on both sides, so that the group exists whichever runs first.
        ::setpgid(m_pid, m_pid);
        return;
    }
    if (m_pid < 0) return;
    // Started as root, the service serves from a child of its own; the group
    // lets the test end that child too, should the first process be gone.
    ::setpgid(0, 0);
    // A test killed by a timeout or a crash runs no destructor. SIGTERM rather
    // than SIGKILL: the service forwards it to its serving child and removes
    // its socket, which it could not do once killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log >= 0) {
        ::dup2(log, STDERR_FILENO);
        ::dup2(log, STDOUT_FILENO);
    }
    if (passed) PassSockets(*passed);
    ::execv(raw[0], raw.data());
    ::_exit(127);
}

ServiceProcess::~ServiceProcess() {
    if (m_pid <= 0 || WaitExit(std::chrono::milliseconds(0)) >= 0) return;
    // Asked first, the service ends as it would under its supervisor; only
    // one that does not is killed, with everything in its group.
    if (Stop(SIGTERM) >= 0) return;
    ::kill(-m_pid, SIGKILL);
    WaitExit(std::chrono::seconds(30));
}

int ServiceProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (m_exitCode >= 0 || m_pid <= 0) return m_exitCode;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid) {
            // Not reaped yet, the process still holds its id, so the group id
            // names no one else. A serving child outlives its parent only when
            // that parent was killed; it must not outlive the test.
            ::kill(-m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ServiceProcess::Stop(int signal) {
    if (WaitExit(std::chrono::milliseconds(0)) < 0) ::kill(m_pid, signal);
    return WaitExit(std::chrono::seconds(30));
}

std::string ServiceProcess::Log() const {
    std::ifstream in(m_logPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::unique_ptr<SocketCaptureDevice> ServiceProcess::Connect(const std::string& socketPath,
                                                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto device = SocketCaptureDevice::Open({socketPath}, kPatientTimeoutMs)) return device;
        if (WaitExit(std::chrono::milliseconds(0)) >= 0) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

}  // namespace kestrine::test
