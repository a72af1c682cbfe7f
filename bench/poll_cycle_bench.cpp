// SPDX-License-Identifier: Apache-2.0
// The monitor core's poll cycle cost per record with 200, 20,000 and 200,000
// rows in the tables (streams and sources, as the window would show them):
// the records of a cycle update entries that exist, as in steady traffic,
// and the cost of one must not grow with the rows. Two figures: the drain
// alone (each record read in batches, counted and walked into the tables)
// and the whole cycle (aging too, which passes over every entry once a
// cycle).
// Each is timed over many cycles of 5,000 records; the figures are the
// median, minimum and maximum cycle per record, and the ratios are of medians.
//
// The speed of a virtual machine's CPU changes from one second to the next
// and differs between CPUs, and a size timed all at once took the speed of
// its own fraction of a second. So each size lives in a process of its own,
// alone with its tables as a monitor is, all three on the same CPU, and they
// are timed in turns of a few cycles, each turn after enough untimed cycles
// to bring back into the caches what the other sizes' turns pushed out.
//
//   poll_cycle_bench [--cycles=60] [--cpu=N] [--rows=N]
//     --cycles=N  cycles timed per size and figure, in turns of 5
//     --cpu=N     the CPU the three sizes are timed on (default: the one
//                 the benchmark starts on)
//     --rows=N    only the table of N rows (200, 20000 or 200000), in this
//                 process, for a profile; no ratio is printed

#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rtcpgen/traffic.h"
#include "bench/support/figures.h"
#include "bench/support/model_device.h"
#include "monitor/monitor_core.h"
#include "monitor/poll_cycle.h"

namespace {

using namespace kestrine;

constexpr uint64_t kRecordsPerCycle = 5000;

// 2.5 report rows and one SDES row per stream: 56 streams make 196 rows,
// 5716 make 20,006 and 57,144 make 200,004.
uint32_t StreamsFor(int rows) { return rows <= 200 ? 56 : rows <= 20000 ? 5716 : 57144; }

// Every stream reports every 5 s, as in the captures rtcpgen writes, and the
// timing starts after ten minutes of such traffic: the longest a stream's
// figures look back, so what the monitor keeps per stream (its history, the
// SRs sent) has reached its steady size, as under steady traffic, and the
// tables hold every row.
constexpr double kReportIntervalUs = 5e6;
constexpr uint64_t kWarmRounds = 120;

struct Loaded {
    rtcpgen::TrafficModel model;
    MonitorCore monitor;
    std::vector<std::vector<uint8_t>> records;  // of the cycle queued last
    uint64_t next = 0;                          // the model's next compound

    explicit Loaded(int rows) : model(StreamsFor(rows)) {
        bench::ModelDevice device;
        const uint64_t warm = kWarmRounds * model.streams();
        while (next < warm) {
            QueueCycle(device, std::min(kRecordsPerCycle, warm - next));
            while (device.queued() > 0) monitor.RunPollCycle(device, {});
        }
    }
    // The rows the window would show: every stream and every source shown.
    int rows() const {
        return int(monitor.streams(true).size() + monitor.streams(false).size() +
                   monitor.sources().ShownInOrder().size());
    }
    // The next `count` compounds of the traffic; the device must have read the last ones.
    void QueueCycle(bench::ModelDevice& device, uint64_t count = kRecordsPerCycle) {
        if (device.queued() > 0) {
            std::fprintf(stderr, "poll_cycle_bench: a cycle left %zu records unread\n", device.queued());
            std::exit(1);
        }
        records = bench::ModelRecords(model, next, count, kReportIntervalUs / model.streams());
        device.Queue(records, 0, records.size());
        next += count;
    }
};


// Nanoseconds per record of each of `timed` cycles, after `warm` untimed ones.
template <class Cycle>
std::vector<double> TimeCycles(Loaded& l, bench::ModelDevice& device, int warm, int timed, Cycle cycle) {
    std::vector<double> ns;
    for (int i = -warm; i < timed; ++i) {
        l.QueueCycle(device);
        const auto start = std::chrono::steady_clock::now();
        cycle();
        const double took = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (i >= 0) ns.push_back(took / double(kRecordsPerCycle));
    }
    return ns;
}

std::vector<double> TimeDrain(Loaded& l, int warm, int timed) {
    bench::ModelDevice device;
    RecordBuffer buffer{};
    std::vector<uint8_t> batch(kMaxBatchBytes);
    return TimeCycles(l, device, warm, timed, [&] {
        DrainDevice(device, buffer, batch, [&](const CapturedPacket& r) { l.monitor.HandleRecord(r); }, {});
    });
}

std::vector<double> TimeWholeCycle(Loaded& l, int warm, int timed) {
    bench::ModelDevice device;
    return TimeCycles(l, device, warm, timed, [&] { l.monitor.RunPollCycle(device, {}); });
}

constexpr int kCyclesPerTurn = 5;

// Untimed cycles before a turn: enough for every stream to report once, and
// at least two, so that the rows a turn updates are as warm as under steady
// traffic, whatever the turn before it on this CPU touched.
int WarmCyclesFor(int rows) {
    const uint64_t streams = StreamsFor(rows);
    return int(std::max<uint64_t>(2, (streams + kRecordsPerCycle - 1) / kRecordsPerCycle + 1));
}

void PrintSize(int rows, const bench::Spread& d, const bench::Spread& w) {
    std::printf(
        "  %7d rows: drain %8.1f ns/record (min %.1f, max %.1f); whole cycle %8.1f ns/record (min %.1f, "
        "max %.1f)\n",
        rows, d.median, d.min, d.max, w.median, w.min, w.max);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// A size in a process of its own. It loads its tables, says how many rows
// they hold, moves to the timing CPU and then times a turn of the drain ('d')
// or of the whole cycle ('w') each time it is asked, until told to quit ('q').
struct Timer {
    int size = 0;
    pid_t pid = -1;
    int commands = -1;  // to the process
    int results = -1;   // from it
    int rows = 0;
    std::vector<double> drain, whole;
};

[[noreturn]] void ServeTurns(int size, int cpu, int commands, int results) {
    Loaded l(size);
    const int rows = l.rows();
    if (!PinTo(cpu) || !WriteAll(results, &rows, sizeof rows)) _exit(1);
    const int warm = WarmCyclesFor(size);
    for (char command = 0; ReadAll(commands, &command, 1) && command != 'q';) {
        const std::vector<double> ns = command == 'd' ? TimeDrain(l, warm, kCyclesPerTurn)
                                                      : TimeWholeCycle(l, warm, kCyclesPerTurn);
        if (!WriteAll(results, ns.data(), ns.size() * sizeof(double))) _exit(1);
    }
    _exit(0);
}

bool StartTimer(Timer& t, int cpu) {
    int down[2], up[2];
    if (pipe(down) != 0) return false;
    if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        return false;
    }
    std::fflush(stdout);
    t.pid = fork();
    if (t.pid < 0) return false;
    if (t.pid == 0) {
        close(down[1]);
        close(up[0]);
        ServeTurns(t.size, cpu, down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    t.commands = down[1];
    t.results = up[0];
    return true;
}

bool TimeTurn(Timer& t, char command) {
    std::vector<double> ns(kCyclesPerTurn);
    if (!WriteAll(t.commands, &command, 1) || !ReadAll(t.results, ns.data(), ns.size() * sizeof(double)))
        return false;
    auto& into = command == 'd' ? t.drain : t.whole;
    into.insert(into.end(), ns.begin(), ns.end());
    return true;
}

void StopTimer(Timer& t) {
    if (t.commands >= 0) {
        const char quit = 'q';
        WriteAll(t.commands, &quit, 1);
        close(t.commands);
    }
    if (t.results >= 0) close(t.results);
    if (t.pid > 0) waitpid(t.pid, nullptr, 0);
}

int RunOneSize(int size, int cycles) {
    Loaded l(size);
    const bench::Spread d = bench::SpreadOf(TimeDrain(l, 2, cycles));
    const bench::Spread w = bench::SpreadOf(TimeWholeCycle(l, 2, cycles));
    PrintSize(l.rows(), d, w);
    const std::string key = "poll." + std::to_string(size) + "_rows.";
    bench::PrintFigure(key + "drain_ns", d.median);
    bench::PrintFigure(key + "cycle_ns", w.median);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 60;
    int only = 0;
    int cpu = sched_getcpu();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--cycles=", 0) == 0) cycles = std::max(3, std::atoi(arg.c_str() + 9));
        if (arg.rfind("--rows=", 0) == 0) only = std::atoi(arg.c_str() + 7);
        if (arg.rfind("--cpu=", 0) == 0) cpu = std::atoi(arg.c_str() + 6);
    }
    if (only != 0 && only != 200 && only != 20000 && only != 200000) {
        std::fprintf(stderr, "poll_cycle_bench: --rows takes 200, 20000 or 200000\n");
        return 2;
    }
    if (only != 0) {
        std::printf("Poll cycle per record, %llu records a cycle, %d cycles (median, min, max):\n",
                    static_cast<unsigned long long>(kRecordsPerCycle), cycles);
        return RunOneSize(only, cycles);
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || cpu < 0 || cpu >= CPU_SETSIZE ||
        !CPU_ISSET(cpu, &allowed)) {
        std::fprintf(stderr, "poll_cycle_bench: cannot run on CPU %d\n", cpu);
        return 2;
    }
    const int turns = (cycles + kCyclesPerTurn - 1) / kCyclesPerTurn;
    std::printf(
        "Poll cycle per record, %llu records a cycle, %d cycles each in %d turns of %d, the sizes in turns on "
        "CPU %d (median, min, max):\n",
        static_cast<unsigned long long>(kRecordsPerCycle), turns * kCyclesPerTurn, turns, kCyclesPerTurn, cpu);
    std::fflush(stdout);

    // A size's process that died is reported, not met with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // The sizes load at once, each on whichever CPU is free, and only then
    // move to the timing CPU.
    Timer timers[3];
    const int sizes[] = {200, 20000, 200000};
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        timers[i].size = sizes[i];
        ok = StartTimer(timers[i], cpu);
    }
    PinTo(cpu);
    for (int i = 0; i < 3 && ok; ++i) ok = ReadAll(timers[i].results, &timers[i].rows, sizeof(int));
    // Each turn starts with a different size, so that none always follows
    // the same one.
    for (int turn = 0; turn < turns && ok; ++turn)
        for (const char command : {'d', 'w'})
            for (int k = 0; k < 3 && ok; ++k) ok = TimeTurn(timers[(turn + k) % 3], command);
    for (Timer& t : timers) StopTimer(t);
    if (!ok) {
        std::fprintf(stderr, "poll_cycle_bench: a size's process failed\n");
        return 1;
    }

    double drain[3] = {}, whole[3] = {};
    for (int i = 0; i < 3; ++i) {
        const bench::Spread d = bench::SpreadOf(timers[i].drain);
        const bench::Spread w = bench::SpreadOf(timers[i].whole);
        PrintSize(timers[i].rows, d, w);
        const std::string key = "poll." + std::to_string(sizes[i]) + "_rows.";
        bench::PrintFigure(key + "drain_ns", d.median);
        bench::PrintFigure(key + "cycle_ns", w.median);
        drain[i] = d.median;
        whole[i] = w.median;
    }
    bench::PrintFigure("poll.drain_20000_over_200", drain[1] / drain[0], "target at most 1.5");
    bench::PrintFigure("poll.drain_200000_over_20000", drain[2] / drain[1], "target at most 2");
    bench::PrintFigure("poll.cycle_20000_over_200", whole[1] / whole[0], "target at most 1.5");
    bench::PrintFigure("poll.cycle_200000_over_20000", whole[2] / whole[1], "target at most 2");
    bench::PrintFigure("poll.drain_200000_over_200", drain[2] / drain[0], "target at most 2");
    bench::PrintFigure("poll.cycle_200000_over_200", whole[2] / whole[0], "target at most 2");
    return 0;
}
