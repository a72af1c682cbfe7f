// SPDX-License-Identifier: Apache-2.0
// Sorting a table of 20,000 rows by each column, an SDES table of 20,000
// CNAMEs chosen by a peer to defeat the quicksort's pivot, and one poll cycle's
// worth of cell updates (5,000 texts) reaching a Qt table of 20,000 rows.
//
//   sort_bench [--benchmark_filter=...]
// Runs without a display (the Qt parts use the offscreen platform).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "listctrl/row_model.h"

#ifdef KESTRINE_BENCH_QT
#include <QApplication>

#include "listctrl/ui/row_table_model.h"
#include "listctrl/ui/sortable_list_ctrl.h"
#endif

using namespace kestrine;

namespace {

constexpr int kRows = 20000;
// Columns as the Sent and Received tables have them, an SDES-like column with
// some empty cells, and a hidden column of random keys used to shuffle the rows.
enum Column { kSender, kReceiver, kFraction, kLost, kJitter, kSparse, kShuffle, kColumns };

std::string Format(const char* format, auto... args) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

void Load(RowModel& m) {
    std::mt19937 random(2024);
    for (int c = 0; c < kColumns; ++c) m.InsertColumn(c, "c" + std::to_string(c), Align::Left, 60);
    for (int r = 0; r < kRows; ++r) {
        m.InsertRow(r, Format("host%u@example.org (%X)", unsigned(random() % 500), unsigned(random())));
        m.SetCellText(r, kReceiver, Format("peer%u (%X)", unsigned(random() % 50), unsigned(random())));
        m.SetCellText(r, kFraction, Format("%d", int(random() % 256)));
        m.SetCellText(r, kLost, Format("%d", int(random() % 100000) - 1000));
        m.SetCellText(r, kJitter, Format("%ld", long(random() % 5000)));
        // SDES PHONE items: open with a digit, so each one goes through the locale's date parser.
        if (random() % 4 != 0)
            m.SetCellText(r, kSparse, Format("%03u-%04u", unsigned(random() % 1000), unsigned(random() % 10000)));
        m.SetCellText(r, kShuffle, Format("%08X", unsigned(random())));
        m.SetRowData(r, uint32_t(r));
    }
}

// Each iteration starts from a shuffled table, as after the poll cycle's updates.
void SortColumn(benchmark::State& state, RowModel& m) {
    const int column = int(state.range(0));
    bool ascending = true;
    for (auto _ : state) {
        state.PauseTiming();
        m.SortByColumn(kShuffle, ascending);
        state.ResumeTiming();
        m.SortByColumn(column, ascending);
        ascending = !ascending;
    }
    state.SetLabel(m.GetCellText(0, column).substr(0, 24));
}

void BM_SortRowModel(benchmark::State& state) {
    RowModel m;
    Load(m);
    SortColumn(state, m);
}
BENCHMARK(BM_SortRowModel)->DenseRange(kSender, kSparse)->Unit(benchmark::kMillisecond);

// The rank each row's CNAME must have so that every partition of the ascending
// sort takes the smallest text of its range as the pivot: the range's middle
// row gets the next rank, and moves to the range's start as the partition
// swaps it there, which leaves a range one row shorter.
std::vector<unsigned> PivotKillerRanks(int rows) {
    std::vector<int> at(static_cast<size_t>(rows));
    for (int p = 0; p < rows; ++p) at[size_t(p)] = p;
    std::vector<unsigned> rank(static_cast<size_t>(rows));
    for (int lo = 0; lo < rows; ++lo) {
        const int mid = (lo + rows - 1) / 2;
        rank[size_t(at[size_t(mid)])] = unsigned(lo);
        std::swap(at[size_t(lo)], at[size_t(mid)]);
    }
    return rank;
}

// An SDES table as a hostile peer fills it: one source per row, its CNAME
// ordered by the ranks above.
void LoadCraftedSdes(RowModel& m) {
    enum { kSsrc, kCname, kTool };
    m.InsertColumn(kSsrc, "SSRC", Align::Left, 60);
    m.InsertColumn(kCname, "CNAME", Align::Left, 60);
    m.InsertColumn(kTool, "TOOL", Align::Left, 60);
    const std::vector<unsigned> rank = PivotKillerRanks(kRows);
    for (int r = 0; r < kRows; ++r) {
        m.InsertRow(r, Format("%08X", 0x10000000u + unsigned(r)));
        m.SetCellText(r, kCname, Format("peer-%05u@198.51.100.%u", rank[size_t(r)], unsigned(r % 250)));
        m.SetCellText(r, kTool, "agent 1.0");
        m.SetRowData(r, uint32_t(r));
    }
}

void BM_SortCraftedCnames(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<RowModel>();
        LoadCraftedSdes(*m);
        state.ResumeTiming();
        m->SortByColumn(1, true);
        state.PauseTiming();
        state.SetLabel(m->GetCellText(0, 1));
        m.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SortCraftedCnames)->Unit(benchmark::kMillisecond);

#ifdef KESTRINE_BENCH_QT
// Through the table control: the user's short date format as the date rule, the
// item model's layout change and the view following it.
void BM_SortTable(benchmark::State& state) {
    CSortableListCtrl table;
    Load(table.rows());
    table.tableModel().FlushChanges();
    SortColumn(state, table.rows());
}
BENCHMARK(BM_SortTable)->DenseRange(kSender, kSparse)->Unit(benchmark::kMillisecond);

// 5,000 cell texts of a poll cycle into a 20,000-row table that a view shows,
// then the changes announced to the view.
void BM_PollCycleUpdates(benchmark::State& state) {
    CSortableListCtrl table;
    table.resize(800, 600);
    RowModel& m = table.rows();
    Load(m);
    table.tableModel().FlushChanges();
    std::mt19937 random(7);
    unsigned cycle = 0;
    for (auto _ : state) {
        ++cycle;
        for (int k = 0; k < 5000; ++k) {
            const int row = int(random() % kRows);
            m.SetCellText(row, kFraction + int(k % 3), Format("%u", cycle * 7 + unsigned(k)));
        }
        table.tableModel().FlushChanges();
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_PollCycleUpdates)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KESTRINE_BENCH_QT
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
