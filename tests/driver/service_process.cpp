#include "tests/driver/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace kestrine::test {

ServiceProcess::ServiceProcess(const std::vector<std::string>& args, const std::string& logPath) : m_logPath(logPath) {
    std::vector<std::string> argv = {KESTRINE_NORVELD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = ::fork();
    if (m_pid != 0) return;
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log >= 0) {
        ::dup2(log, STDERR_FILENO);
        ::dup2(log, STDOUT_FILENO);
    }
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
}

ServiceProcess::~ServiceProcess() {
    if (WaitExit(std::chrono::milliseconds(0)) < 0) {
        ::kill(m_pid, SIGKILL);
        WaitExit(std::chrono::seconds(10));
    }
}

int ServiceProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (m_exitCode >= 0 || m_pid <= 0) return m_exitCode;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ServiceProcess::Stop(int signal) {
    if (WaitExit(std::chrono::milliseconds(0)) < 0) ::kill(m_pid, signal);
    return WaitExit(std::chrono::seconds(10));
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
        if (auto device = SocketCaptureDevice::Open({socketPath})) return device;
        if (WaitExit(std::chrono::milliseconds(0)) >= 0) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

}  // namespace kestrine::test
