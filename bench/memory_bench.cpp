// SPDX-License-Identifier: Apache-2.0
// The monitor's memory over an hour of traffic from 10,000 streams, replayed
// as fast as it goes through the same core and reader as kestrine-replay:
// resident memory sampled as the hour goes by. Every stream has its rows
// after its first report and the dump keeps a bounded number of packets, so
// over the second half of the hour the memory must stay level: the growth
// from the middle to the end (MiB and percent) and the slope fitted to the
// second half's samples give the verdict. Then kestrine-replay itself on the
// same file, for its peak.
//
//   memory_bench --capture=HOUR_FILE [--replay=PATH]
// The file: rtcpgen --count 1000000 --streams 10000 --duration 3600 --out FILE

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/capture_file_reader.h"
#include "bench/support/child_run.h"
#include "bench/support/figures.h"
#include "dump/dump_text.h"
#include "replay/file_cycles.h"
#include "monitor/monitor_core.h"

namespace {

using namespace kestrine;

constexpr uint64_t kSampleEvery = 20000;
constexpr double kFlatPercent = 2;

// Passes records through, noting this process's resident memory every `every`.
class SamplingReader final : public CaptureFileReader {
public:
    SamplingReader(std::unique_ptr<CaptureFileReader> inner, uint64_t every)
        : m_inner(std::move(inner)), m_every(every) {}
    bool Next(ExtractedRecord& out) override {
        if (++m_records % m_every == 0) samples.push_back({m_records, bench::OwnRssMiB()});
        return m_inner->Next(out);
    }
    const std::string& error() const override { return m_inner->error(); }
    std::vector<std::pair<uint64_t, double>> samples;

private:
    std::unique_ptr<CaptureFileReader> m_inner;
    uint64_t m_every;
    uint64_t m_records = 0;
};

// Least-squares slope of resident MiB against records, in MiB per record.
double Slope(const std::vector<std::pair<uint64_t, double>>& samples) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : samples)
        n += 1, sx += double(x), sy += y, sxx += double(x) * double(x), sxy += double(x) * y;
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string capture, replay = KESTRINE_REPLAY_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--capture=", 0) == 0)
            capture = arg.substr(10);
        else if (arg.rfind("--replay=", 0) == 0)
            replay = arg.substr(9);
    }
    if (capture.empty()) {
        std::fprintf(stderr, "memory_bench: give --capture=FILE (rtcpgen --duration 3600 --streams 10000)\n");
        return 2;
    }
    // kestrine-replay first, while this process is small: a child's peak as
    // the kernel counts it includes what the process that started it held
    // (its resident pages before the exec), which after the hour through the
    // core would be that core's tens of megabytes.
    const bench::ChildRun replayRun = bench::RunChild({replay, capture});
    const double baseline = bench::OwnRssMiB();
    std::string error;
    auto file = CaptureFileReader::Open(capture, error);
    if (!file) {
        std::fprintf(stderr, "memory_bench: %s\n", error.c_str());
        return 1;
    }
    SamplingReader reader(std::move(file), kSampleEvery);
    auto monitor = std::make_unique<MonitorCore>();
    replay::CycleCount count;
    if (!replay::RunFileCycles(reader, *monitor, 0, count, error)) {
        std::fprintf(stderr, "memory_bench: %s\n", error.c_str());
        return 1;
    }
    const double peak = bench::OwnPeakRssMiB();
    const auto& samples = reader.samples;
    if (samples.size() < 4) {
        std::fprintf(stderr, "memory_bench: too few records for a verdict\n");
        return 1;
    }
    const double hours = double(count.cycles) * kPollIntervalMs / 1000 / 3600;
    std::printf(
        "Memory over %llu records in %llu poll cycles (%.2f hours of cycles), resident memory sampled every "
        "%llu records:\n",
        static_cast<unsigned long long>(count.records), static_cast<unsigned long long>(count.cycles), hours,
        static_cast<unsigned long long>(kSampleEvery));
    std::printf("  at the end: %zu streams sent, %zu received, %zu sources; %zu dump blocks\n",
                monitor->streams(true).size(), monitor->streams(false).size(), monitor->sources().size(),
                monitor->dumpText().BlockCount());
    // Every stream has its rows after its first report, long before the
    // middle of the hour: from there on the memory must stay level.
    const std::vector<std::pair<uint64_t, double>> secondHalf(samples.begin() + long(samples.size() / 2),
                                                              samples.end());
    const double middle = secondHalf.front().second, end = samples.back().second;
    const double growth = end - middle;
    const double growthPct = middle > 0 ? growth * 100 / middle : 0;
    const double perHour = Slope(secondHalf) * double(count.records) / std::max(hours, 1e-9);
    std::printf("  resident %.1f MiB before reading, %.1f MiB at the middle, %.1f MiB at the end, peak %.1f MiB\n",
                baseline, middle, end, peak);
    std::printf("  second half: %+.2f MiB (%+.2f %%); fitted slope %+.2f MiB an hour\n", growth, growthPct, perHour);
    const bool flat = growthPct <= kFlatPercent;
    std::printf("  verdict: %s (at most %.0f %% growth over the second half)\n", flat ? "flat" : "GROWING",
                kFlatPercent);
    bench::PrintFigure("memory.core_peak_mib", peak);
    bench::PrintFigure("memory.second_half_growth_mib", growth);
    bench::PrintFigure("memory.second_half_growth_pct", growthPct, "target at most 2");
    bench::PrintFigure("memory.fitted_mib_per_hour", perHour);
    if (replayRun.ok) {
        std::printf("  kestrine-replay on the same file: peak RSS %.1f MiB (%.2f s)\n", replayRun.peakRssMiB,
                    replayRun.seconds);
        bench::PrintFigure("memory.replay_peak_mib", replayRun.peakRssMiB);
    }
    return 0;
}
