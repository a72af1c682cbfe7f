// Sorting a table of 20,000 rows by each column, and one poll cycle's worth of
// cell updates (5,000 texts) reaching a Qt table of 20,000 rows.
//
//   sort_bench [--benchmark_filter=...]
// Runs without a display (the Qt parts use the offscreen platform).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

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
        if (random() % 4 != 0) m.SetCellText(r, kSparse, Format("%03u-%04u", unsigned(random() % 1000), unsigned(random() % 10000)));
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
