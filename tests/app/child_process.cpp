// SPDX-License-Identifier: Apache-2.0
#include "tests/app/child_process.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrine::test {

// Runs a test's program with fork and execv and collects its end with waitpid. The reaping happens
// in running(): once the child is gone it keeps the wait status and sets m_pid to -1, so that
// Stop, which polls it, does not signal a process id that may have been reused.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null; it takes args[0] as a path, without searching PATH.
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (running()) Stop(SIGKILL, std::chrono::seconds(10));
}

bool ChildProcess::running() {
    if (m_pid <= 0) return false;
    const pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
    if (done == m_pid) {
        m_pid = -1;
        return false;
    }
    return done == 0;
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds limit) {
    if (running()) ::kill(m_pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The raw wait status, to be taken apart with WIFEXITED and the like; a failed execv shows as
    // exit code 127.
    return m_status;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrine-test-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure m_path stays empty and the destructor removes
    // nothing.
    if (::mkdtemp(pattern.data())) m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

}  // namespace kestrine::test
