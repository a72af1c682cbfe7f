// SPDX-License-Identifier: Apache-2.0
#include "bench/support/child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace kestrine::bench {
namespace {

// `field` includes its colon, and n + 1 also skips the character after it; stod stops at the unit.
// A value of 2048 kB gives 2.0.
double StatusFieldMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::stod(line.substr(n + 1)) / 1024.0;  // "kB"
    return 0;
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& argv, const std::string& stdoutPath) {
    ChildRun run;
    // The pointers borrow argv's strings, which outlive the call. The list is built before the
    // fork, so the child only has to open, redirect and exec.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    // If exec fails, the child leaves with 127 through _exit, which doesn't flush stdio buffers
    // copied from the parent; the caller sees an ordinary failed status.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        const int out = stdoutPath.empty() ? null : ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, because it also returns this one child's resource usage. A signal
    // to the parent only restarts the wait.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakRssMiB = double(usage.ru_maxrss) / 1024.0;
    // A child killed by signal 9 gives 137, so ok is false for it too.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.ok = run.status == 0;
    return run;
}

double OwnPeakRssMiB() { return StatusFieldMiB("VmHWM:"); }
double OwnRssMiB() { return StatusFieldMiB("VmRSS:"); }

}  // namespace kestrine::bench
