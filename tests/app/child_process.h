// SPDX-License-Identifier: Apache-2.0
#pragma once
// A program started by a test, ended with a signal, never left behind.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kestrine::test {

class ChildProcess {
public:
    // Starts `argv` with `environment` entries ("NAME=value") added to ours.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    ~ChildProcess();  // kills it if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    bool running();
    // Sends `signal` and waits for the end; the wait status, or -1 when it
    // did not end within `limit`.
    int Stop(int signal, std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// A new empty directory, removed with what it holds when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace kestrine::test
