// SPDX-License-Identifier: Apache-2.0
// The live path: norveld capturing on the loopback interface, rtcpgen sending
// RTCP to 127.0.0.1, and monitor cores draining the service every 500 ms
// through the device client, as the window does.
//
// The rate: for one client and then for three at once, the rate rtcpgen is
// asked for starts at 50,000 records/s and grows by a quarter a step (with a
// step just above the target rate where the sweep passes it, asked once more
// with the sender's shortfall added when it achieved less than the target)
// until records are lost: dropped for a client, dropped by the kernel, or
// sent and not received by every client. Each step is judged at the rate it achieved
// (the records the service captured over the seconds rtcpgen took to send
// them), so "zero drops up to N" is the last achieved rate without loss, a
// measured limit rather than the top of a list of rates. The sweep also ends
// when the sender, asked for more, sends no faster. Other programs' RTCP on
// lo is captured and counted as received too: it can hide a loss from the
// sent-against-received check, not from the service's or the kernel's counts.
//
// The sender: on loopback each datagram is delivered and captured inside the
// sender's own system call, so one sending thread is bound by one CPU. rtcpgen
// sends from a thread for every three cores that the clients and the service
// leave, at most four (one on a machine of a few cores), unless --senders
// says how many.
//
// The backlog: clients that start the capture and never read, while rtcpgen
// sends half a second of 300,000 records/s (~130-byte records); the service's
// growth is its peak resident memory (VmHWM) over its resident memory before
// the sending. With three such clients the records are shared, not copied.
//
//   live_bench [--seconds=10] [--start=50000] [--max-rate=2000000] [--senders=K] [--norveld=PATH]
// Needs root (capture on lo); loopback traffic only, bounded in count and time.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/figures.h"
#include "capture/capture_device.h"
#include "capture/captured_packet.h"
#include "monitor/monitor_core.h"
#include "monitor/traffic_counters.h"
#include "replay/live_cycles.h"

namespace {

using namespace std::chrono_literals;
using kestrine::CaptureStats;
using kestrine::ICaptureDevice;
using kestrine::SocketCaptureDevice;

struct Options {
    double seconds = 10;
    double start = 50000;
    double maxRate = 2000000;
    unsigned senders = 0;  // rtcpgen's threads; 0: from the cores
    std::string norveld = KESTRINE_NORVELD_PATH;
};

struct Sent {
    double count = 0, failed = 0, seconds = 0;
};

std::string MakeTempDir() {
    char dir[] = "/tmp/kestrine-live-bench-XXXXXX";
    return ::mkdtemp(dir) ? dir : "";
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    std::fflush(stdout);  // else the child's freopen writes our buffered lines a second time
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Started as root, norveld serves from a child of the process we started.
pid_t ServingProcess(pid_t supervisor) {
    std::ifstream children("/proc/" + std::to_string(supervisor) + "/task/" + std::to_string(supervisor) + "/children");
    pid_t child = 0;
    return children >> child ? child : supervisor;
}

double StatusMiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string name = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::stod(line.substr(name.size())) / 1024.0;
    return 0;
}

std::unique_ptr<SocketCaptureDevice> Connect(const std::string& path) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(50ms)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            if (auto device = SocketCaptureDevice::Open({path})) return device;
    }
    return nullptr;
}

void StopAndReap(pid_t pid, int signal) {
    ::kill(pid, signal);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// The service and its clients' connections, for one step.
struct Service {
    std::string dir;
    pid_t pid = -1;
    std::vector<std::unique_ptr<SocketCaptureDevice>> devices;

    bool Start(const Options& o, int clients) {
        dir = MakeTempDir();
        pid = Spawn(
            {o.norveld, "-i", "lo", "--socket", dir + "/s", "--max-clients", std::to_string(std::max(clients, 1))},
            "/dev/null", dir + "/norveld.log");
        for (int i = 0; i < clients; ++i) {
            auto device = Connect(dir + "/s");
            if (!device) return false;
            devices.push_back(std::move(device));
        }
        return true;
    }
    ~Service() {
        devices.clear();
        if (pid > 0) StopAndReap(pid, SIGTERM);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

// rtcpgen's threads for a step with `clients` monitors: one for every three
// cores that they and the service leave, from one to four.
unsigned SenderThreads(const Options& o, int clients) {
    if (o.senders > 0) return o.senders;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return unsigned(std::clamp((cores - clients - 1) / 3, 1, 4));
}

// Runs rtcpgen to the end; its own account of what it sent.
Sent SendLoad(const Service& service, double rate, uint64_t count, double seconds, unsigned threads) {
    const std::string out = service.dir + "/sent.txt";
    const pid_t sender =
        Spawn({KESTRINE_RTCPGEN_PATH, "--send", std::to_string(uint64_t(rate)), "--count", std::to_string(count),
               "--seconds", std::to_string(seconds), "--threads", std::to_string(threads)},
              out, "/dev/null");
    int status = 0;
    ::waitpid(sender, &status, 0);
    Sent sent;
    std::ifstream in(out);
    std::string word;
    in >> word >> sent.count >> word >> sent.failed >> word >> sent.seconds;
    return sent;
}

struct Step {
    double asked = 0, achieved = 0;
    Sent sent;
    uint64_t captured = 0, dropped = 0, kernelDropped = 0, fewestReceived = 0;
    // Where the records not received were at the end: still in a client's
    // queue (the client too slow), or never taken from the kernel (the capture
    // behind, or other programs' RTCP making up the count).
    uint64_t mostUnread = 0;
    double uncaptured = 0;
    bool ran = false;
    bool lost() const { return dropped > 0 || kernelDropped > 0 || double(fewestReceived) < sent.count; }
};

Step RunStep(const Options& o, int clients, double rate) {
    Step step;
    step.asked = rate;
    Service service;
    if (!service.Start(o, clients)) return step;
    std::vector<std::unique_ptr<kestrine::MonitorCore>> monitors;
    std::vector<kestrine::replay::LiveCount> counts(size_t(clients), kestrine::replay::LiveCount{});
    std::vector<std::thread> drains;
    for (int i = 0; i < clients; ++i) monitors.push_back(std::make_unique<kestrine::MonitorCore>());
    // The sender stops at the latest kSenderSlack after the step's seconds;
    // the monitors run on past that, long enough to drain what is left, so
    // that a sender falling behind is not taken for records lost.
    constexpr double kSenderSlack = 2, kStartDelay = 0.7, kDrainAfter = 2;
    for (int i = 0; i < clients; ++i)
        drains.emplace_back([&, i] {
            std::string error;
            kestrine::replay::RunLiveCycles(*service.devices[size_t(i)], *monitors[size_t(i)],
                                            kStartDelay + o.seconds + kSenderSlack + kDrainAfter, counts[size_t(i)],
                                            error);
        });
    // The first cycles have started the capture.
    std::this_thread::sleep_for(std::chrono::duration<double>(kStartDelay));
    step.sent =
        SendLoad(service, rate, uint64_t(rate * o.seconds), o.seconds + kSenderSlack, SenderThreads(o, clients));
    for (auto& t : drains) t.join();
    step.fewestReceived = UINT64_MAX;
    for (int i = 0; i < clients; ++i) {
        const auto& c = monitors[size_t(i)]->counters();
        const uint64_t received =
            c.Packets(true, kestrine::TrafficKind::Rtcp) + c.Packets(false, kestrine::TrafficKind::Rtcp);
        step.fewestReceived = std::min(step.fewestReceived, received);
        const CaptureStats s = counts[size_t(i)].service.value_or(CaptureStats{});
        step.mostUnread = std::max(step.mostUnread, s.queued > received ? s.queued - received : 0);
        step.captured = std::max(step.captured, s.captured);
        step.dropped += s.dropped;
        step.kernelDropped = std::max(step.kernelDropped, s.kernelDropped);
    }
    // Other programs' RTCP on lo is captured too; it does not raise the rate achieved.
    step.achieved = step.sent.seconds > 0 ? std::min(double(step.captured), step.sent.count) / step.sent.seconds : 0;
    step.uncaptured = std::max(0.0, step.sent.count - double(step.captured));
    step.ran = step.sent.count > 0;
    return step;
}

// The rate after a step that asked `rate` and achieved `achieved` without
// loss: a quarter more, but the target's own rate first when that step would
// pass it, so that the sweep answers whether the target holds. Asked a little
// above it, since a step achieves slightly less than asked; a step that still
// achieved less than the target has not tried it, and is asked once more,
// raised by what the sender fell short.
double NextRate(double rate, double achieved, double target, bool& retried) {
    const double next = rate * 1.25;
    const double atTarget = target * 1.002;
    if (rate < atTarget && atTarget < next) return atTarget;
    if (rate >= atTarget && achieved > 0 && achieved < target && !retried) {
        retried = true;
        const double raised = rate * atTarget / achieved;
        if (raised < next) return raised;
    }
    return next;
}

// Raises the rate until records are lost; the last achieved rate without loss.
void SweepRates(const Options& o, int clients, const std::string& key, double target) {
    const unsigned senders = SenderThreads(o, clients);
    std::printf("\nLive path, %d client%s, %.0f s a step, rtcpgen on %u thread%s:\n", clients,
                clients > 1 ? "s at once" : "", o.seconds, senders, senders > 1 ? "s" : "");
    std::printf("  %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "asked/s", "achieved/s", "sent", "fewest rcvd",
                "dropped", "kernel", "unread", "uncaptured", "verdict");
    double good = 0, firstLoss = 0, lastSenderRate = 0, lastAsked = 0;
    std::string end = "the largest rate asked";
    bool retried = false;
    double achieved = 0;
    for (double rate = o.start; rate <= o.maxRate; rate = NextRate(rate, achieved, target, retried)) {
        const Step s = RunStep(o, clients, rate);
        achieved = s.achieved;
        if (!s.ran) {
            end = "the service or the sender failed";
            break;
        }
        std::printf("  %10.0f %10.0f %10.0f %10llu %10llu %10llu %10llu %10.0f %10s\n", s.asked, s.achieved,
                    s.sent.count, static_cast<unsigned long long>(s.fewestReceived),
                    static_cast<unsigned long long>(s.dropped), static_cast<unsigned long long>(s.kernelDropped),
                    static_cast<unsigned long long>(s.mostUnread), s.uncaptured, s.lost() ? "loss" : "none lost");
        std::fflush(stdout);
        if (s.lost()) {
            firstLoss = s.achieved;
            end = "records were lost";
            break;
        }
        // Asked for more, the sender got not even a fifth of the increase by
        // its own count: the machine's limit, not the service's.
        const double senderRate = s.sent.seconds > 0 ? s.sent.count / s.sent.seconds : 0;
        const double askedGrowth = lastAsked > 0 ? rate / lastAsked - 1 : 0;
        const bool stalled = lastAsked > 0 && senderRate < lastSenderRate * (1 + 0.2 * askedGrowth);
        lastSenderRate = senderRate;
        lastAsked = rate;
        good = std::max(good, s.achieved);
        if (stalled) {
            end = "rtcpgen could send no faster";
            break;
        }
    }
    std::printf("  the sweep ended because %s\n", end.c_str());
    char note[128];
    std::snprintf(note, sizeof note, "achieved records/s, target at least %.0f", target);
    kestrine::bench::PrintFigure("live." + key + ".zero_drops_up_to", good, note);
    kestrine::bench::PrintFigure("live." + key + ".first_loss_at", firstLoss, "achieved records/s; 0 if none");
    kestrine::bench::PrintFigure("live." + key + ".sender_threads", senders, "rtcpgen's sending threads");
}

// Service memory for a backlog of half a second at 300,000 records/s.
void MeasureBacklog(const Options& o, int clients, const std::string& key) {
    constexpr double kRate = 300000, kSeconds = 0.5;
    Service service;
    if (!service.Start(o, clients)) {
        std::printf("  backlog with %d client(s): the service did not come up\n", clients);
        return;
    }
    uint32_t bytes = 0;
    for (auto& d : service.devices) d->IoControl(kestrine::IOCTL_CAPTURE_START, {}, bytes);
    std::this_thread::sleep_for(500ms);
    const pid_t serving = ServingProcess(service.pid);
    const double idle = StatusMiB(serving, "VmRSS");
    const Sent sent = SendLoad(service, kRate, uint64_t(kRate * kSeconds), kSeconds + 2, 1);
    std::this_thread::sleep_for(300ms);
    const double peak = std::max(StatusMiB(serving, "VmHWM"), StatusMiB(serving, "VmRSS"));
    uint64_t queued = 0, dropped = 0;
    for (auto& d : service.devices) {
        CaptureStats s;
        if (d->ReadStats(s) == ICaptureDevice::StatsRead::Done)
            queued = std::max(queued, s.queued), dropped += s.dropped;
    }
    const double growth = peak - idle;
    std::printf(
        "  %d client%s not reading: %.0f records sent in %.2f s, %llu queued (%llu dropped); resident %.1f MiB "
        "idle, peak %.1f MiB: %.1f MiB for the backlog, %.0f bytes a record\n",
        clients, clients > 1 ? "s" : "", sent.count, sent.seconds, static_cast<unsigned long long>(queued),
        static_cast<unsigned long long>(dropped), idle, peak, growth, queued ? growth * 1048576 / double(queued) : 0.0);
    kestrine::bench::PrintFigure("live.backlog." + key + "_mib", growth,
                                 "service peak RSS over idle RSS; target under 40 MiB");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0)
            o.seconds = std::clamp(std::stod(arg.substr(10)), 1.0, 60.0);
        else if (arg.rfind("--start=", 0) == 0)
            o.start = std::max(1000.0, std::stod(arg.substr(8)));
        else if (arg.rfind("--max-rate=", 0) == 0)
            o.maxRate = std::stod(arg.substr(11));
        else if (arg.rfind("--senders=", 0) == 0)
            o.senders = unsigned(std::clamp(std::stoi(arg.substr(10)), 1, 16));
        else if (arg.rfind("--norveld=", 0) == 0)
            o.norveld = arg.substr(10);
        else {
            std::fprintf(stderr,
                         "usage: live_bench [--seconds=10] [--start=50000] [--max-rate=2000000] "
                         "[--senders=K] [--norveld=PATH]\n");
            return 2;
        }
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "live_bench: needs root to capture on lo\n");
        return 1;
    }
    std::printf("Service memory for half a second of 300,000 records/s (peak RSS over idle RSS of norveld):\n");
    MeasureBacklog(o, 1, "one_client");
    MeasureBacklog(o, 3, "three_clients");
    SweepRates(o, 1, "one_client", 300000);
    SweepRates(o, 3, "three_clients", 200000);
    return 0;
}
