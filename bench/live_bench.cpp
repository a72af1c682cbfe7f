// SPDX-License-Identifier: Apache-2.0
// The live path at increasing rates: norveld capturing on the loopback
// interface, rtcpgen sending RTCP to 127.0.0.1 at a fixed rate for a fixed
// time, and the monitor core draining the service every 500 ms through the
// device client, as the window does. Reports, per rate, the records sent and
// received (drops are the difference), the peak memory of the service and of
// the monitor, and whether the service used batched reads.
//
//   live_bench [--seconds=10] [--rates=50000,100000,200000,300000] [--queue=N]
//              [--norveld=PATH]   (another build of the service, e.g. one without batches)
// Needs root (capture on lo); loopback traffic only, bounded in count and time.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_device.h"
#include "bench/support/child_run.h"
#include "replay/live_cycles.h"
#include "monitor/headless_monitor.h"
#include "monitor/traffic_counters.h"

namespace {

using namespace std::chrono_literals;

double g_seconds = 10;
std::vector<double> g_rates = {50000, 100000, 200000, 300000};
std::string g_queue;
std::string g_norveld = KESTRINE_NORVELD_PATH;

struct Row {
    double rate = 0, sent = 0, received = 0, seconds = 0, serviceMiB = 0, monitorMiB = 0;
    bool batched = false;
};
std::vector<Row> g_rows;

std::string MakeTempDir() {
    char dir[] = "/tmp/kestrine-live-bench-XXXXXX";
    return ::mkdtemp(dir) ? dir : "";
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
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

double PeakMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::unique_ptr<kestrine::SocketCaptureDevice> Connect(const std::string& path) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(50ms)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            if (auto device = kestrine::SocketCaptureDevice::Open({path})) return device;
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

void BM_LiveRate(benchmark::State& state) {
    const double rate = g_rates[size_t(state.range(0))];
    if (::geteuid() != 0) {
        state.SkipWithError("needs root to capture on lo");
        return;
    }
    for (auto _ : state) {
        const std::string dir = MakeTempDir();
        std::vector<std::string> service = {g_norveld, "-i", "lo", "--socket", dir + "/s", "-v"};
        if (!g_queue.empty()) service.insert(service.end(), {"--queue", g_queue});
        const pid_t norveld = Spawn(service, "/dev/null", dir + "/norveld.log");
        auto device = Connect(dir + "/s");
        if (!device) {
            StopAndReap(norveld, SIGTERM);
            state.SkipWithError("norveld did not come up");
            return;
        }
        kestrine::HeadlessMonitor monitor;
        kestrine::replay::LiveCount count;
        std::string error;
        // The monitor runs on past the sender, long enough to drain what is left.
        const double monitorSeconds = g_seconds + 3;
        std::thread drain(
            [&] { kestrine::replay::RunLiveCycles(*device, monitor.core, monitorSeconds, count, error); });
        std::this_thread::sleep_for(700ms);  // the first cycle has started the capture
        const auto start = std::chrono::steady_clock::now();
        const pid_t sender =
            Spawn({KESTRINE_RTCPGEN_PATH, "--send", std::to_string(uint64_t(rate)), "--count",
                   std::to_string(uint64_t(rate * g_seconds)), "--seconds", std::to_string(g_seconds + 2)},
                  dir + "/sent.txt", "/dev/null");
        int status = 0;
        ::waitpid(sender, &status, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const pid_t serving = ServingProcess(norveld);
        drain.join();
        Row row;
        row.rate = rate;
        row.seconds = seconds;
        row.serviceMiB = PeakMiB(serving);
        row.monitorMiB = kestrine::bench::OwnPeakRssMiB();
        uint32_t batchCount = 0;
        std::vector<uint8_t> probe(kestrine::kMaxBatchBytes);
        row.batched = device->ReadBatch(probe, batchCount) == kestrine::ICaptureDevice::BatchRead::Done;
        device.reset();
        StopAndReap(norveld, SIGTERM);
        std::ifstream sent(dir + "/sent.txt");
        std::string word;
        sent >> word >> row.sent;
        const auto& c = monitor.core.counters();
        row.received =
            double(c.Packets(true, kestrine::TrafficKind::Rtcp) + c.Packets(false, kestrine::TrafficKind::Rtcp));
        state.SetIterationTime(seconds);
        state.counters["sent"] = row.sent;
        state.counters["received"] = row.received;
        state.counters["dropped"] = row.sent - row.received;
        state.counters["service_MiB"] = row.serviceMiB;
        g_rows.push_back(row);
        if (count.ioErrors > 0) std::fprintf(stderr, "live_bench: %u cycles ended on a failed read\n", count.ioErrors);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
}

void PrintSummary() {
    std::printf("\nLive path, %.0f s at each rate (norveld -i lo, rtcpgen to 127.0.0.1, the monitor core draining):\n",
                g_seconds);
    std::printf("  %10s %10s %10s %10s %12s %12s %12s %8s\n", "rate/s", "sent", "received", "dropped", "achieved/s",
                "service MiB", "monitor MiB", "batched");
    double best = 0;
    for (const Row& r : g_rows) {
        const double dropped = r.sent - r.received;
        std::printf("  %10.0f %10.0f %10.0f %10.0f %12.0f %12.1f %12.1f %8s\n", r.rate, r.sent, r.received, dropped,
                    r.sent / r.seconds, r.serviceMiB, r.monitorMiB, r.batched ? "yes" : "no");
        if (dropped <= 0 && r.sent >= r.rate * g_seconds * 0.99) best = std::max(best, r.rate);
    }
    std::printf("LIVE highest rate with zero drops: %.0f records/s (target at least 200000)\n", best);
}

std::vector<double> ParseRates(const std::string& text) {
    std::vector<double> rates;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) rates.push_back(std::stod(item));
    return rates;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0)
            g_seconds = std::min(60.0, std::stod(arg.substr(10)));
        else if (arg.rfind("--rates=", 0) == 0)
            g_rates = ParseRates(arg.substr(8));
        else if (arg.rfind("--queue=", 0) == 0)
            g_queue = arg.substr(8);
        else if (arg.rfind("--norveld=", 0) == 0)
            g_norveld = arg.substr(10);
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    auto* bench = benchmark::RegisterBenchmark("BM_LiveRate", BM_LiveRate);
    for (size_t i = 0; i < g_rates.size(); ++i) bench->Arg(int64_t(i));
    bench->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
