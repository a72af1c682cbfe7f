// SPDX-License-Identifier: Apache-2.0
// The monitor window under load, on a real display (run under xvfb-run): the
// real main frame and view over a capture device that hands out the traffic
// model's records. Times poll cycles that add 5,000 records to tables of
// 20,000 rows, until the window has repainted, with the packet dump window
// hidden and shown; cycles of 20,000 records, more than the dump keeps, with
// the dump window hidden and shown; poll cycles with 20,000 streams in the quality figures,
// with the stream quality window hidden, shown, and shown sorted with a
// stream charted; and sorts of a table of 20,000 rows by each column. The
// longest of these is the longest time the window does not answer the user.
//
//   xvfb-run -a window_bench [--cycles=10]

// The plain core's headers first: Qt's keyword macros (slots, signals, emit)
// would otherwise rewrite names in them.
#include "monitor/monitor_core.h"
#include "quality/stream_quality.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "monitor/ui/kestrine_view.h"
#include "app/main_frame.h"
#include "bench/support/figures.h"
#include "bench/support/model_device.h"
#include "listctrl/ui/sortable_list_ctrl.h"
#include "quality/ui/quality_table_model.h"
#include "quality/ui/stream_quality_window.h"
#include "bench/rtcpgen/traffic.h"
#include "tests/support/device_handle.h"

namespace {

using namespace kestrine;
using Clock = std::chrono::steady_clock;

constexpr size_t kRecordsPerCycle = 5000;
int g_cycles = 10;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Runs the event loop until nothing is left to do: the tables' change
// signals, the layout and the repaint of every window that needs one.
void SettleEvents() {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

struct Window {
    std::shared_ptr<bench::ModelDevice> device = std::make_shared<bench::ModelDevice>();
    rtcpgen::TrafficModel model;
    std::unique_ptr<CMainFrame> frame;
    uint64_t next = 0;  // the next compound of the model

    explicit Window(uint32_t streams) : model(streams) {
        CKestrineView::Services services;
        services.openDevice = [this] { return std::make_unique<test::DeviceHandle>(device); };
        services.showMessage = [](QWidget*, const QString& text) {
            std::fprintf(stderr, "window_bench: message \"%s\"\n", qPrintable(text));
        };
        frame = std::make_unique<CMainFrame>(services);
        frame->InitialUpdateFrame();
        frame->show();
        if (!QTest::qWaitForWindowExposed(frame.get(), 5000))
            std::fprintf(stderr, "window_bench: window not exposed\n");
        SettleEvents();
    }
    CKestrineView& view() { return *frame->view(); }
    int rows() {
        return view().sentList()->rows().rowCount() + view().receivedList()->rows().rowCount() +
               view().sdesList()->rows().rowCount();
    }
    // One poll cycle over `count` new records, as the timer would run it; the
    // times of the cycle itself and of the event processing after it.
    std::pair<double, double> Cycle(size_t count) {
        const auto records = bench::ModelRecords(model, next, count);
        next += count;
        device->Queue(records, 0, records.size());
        const auto t0 = Clock::now();
        view().OnTimer();
        const auto t1 = Clock::now();
        SettleEvents();
        const auto t2 = Clock::now();
        return {Ms(t0, t1), Ms(t1, t2)};
    }
};

struct Stats {
    std::vector<double> cycle, events;
    double Worst() const {
        double w = 0;
        for (size_t i = 0; i < cycle.size(); ++i) w = std::max(w, cycle[i] + events[i]);
        return w;
    }
    double Median() const {
        std::vector<double> total;
        for (size_t i = 0; i < cycle.size(); ++i) total.push_back(cycle[i] + events[i]);
        std::sort(total.begin(), total.end());
        return total.empty() ? 0 : total[total.size() / 2];
    }
};

Stats TimeCycles(Window& w, int cycles, size_t records = kRecordsPerCycle) {
    Stats s;
    for (int i = 0; i < cycles; ++i) {
        const auto [cycle, events] = w.Cycle(records);
        s.cycle.push_back(cycle);
        s.events.push_back(events);
    }
    return s;
}

void PrintCycles(const char* what, const Stats& s) {
    double cycle = 0, events = 0;
    for (size_t i = 0; i < s.cycle.size(); ++i) cycle += s.cycle[i], events += s.events[i];
    const double n = double(s.cycle.size());
    std::printf("  %-40s cycle %7.1f ms + events and repaint %7.1f ms: median %7.1f ms, worst %7.1f ms\n", what,
                cycle / n, events / n, s.Median(), s.Worst());
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--cycles=", 0) == 0) g_cycles = std::max(1, std::stoi(argv[i] + 9));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "window_bench: no display; run it under xvfb-run -a (falling back to offscreen)\n");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::printf("Window benchmark on platform '%s'\n", qPrintable(QGuiApplication::platformName()));

    // 5716 streams fill the three live tables with 20,006 rows.
    double worst = 0;
    {
        Window w(5716);
        w.Cycle(w.model.streams());
        std::printf("Poll cycles adding %zu records to %d rows shown (%d cycles each):\n", kRecordsPerCycle, w.rows(),
                    g_cycles);
        const Stats hidden = TimeCycles(w, g_cycles);
        PrintCycles("packet dump window hidden", hidden);
        w.view().OnPacketDump();  // shows the dump window
        SettleEvents();
        const Stats shown = TimeCycles(w, g_cycles);
        PrintCycles("packet dump window shown", shown);
        std::printf("WINDOW_CYCLE median %.1f ms, worst %.1f ms (the period is %d ms)\n", hidden.Median(),
                    std::max(hidden.Worst(), shown.Worst()), kPollIntervalMs);
        bench::PrintFigure("window.cycle_5000_median_ms", hidden.Median(), "dump window hidden");
        bench::PrintFigure("window.cycle_5000_worst_ms", std::max(hidden.Worst(), shown.Worst()));
        worst = std::max({worst, hidden.Worst(), shown.Worst()});
    }
    // Cycles of 20,000 packets, more than the dump keeps: with the dump window
    // shown every retained block is new each cycle.
    {
        constexpr size_t kBigCycle = 20000;
        Window w(5716);
        w.Cycle(w.model.streams());
        std::printf("Poll cycles adding %zu records to %d rows shown (%d cycles each):\n", kBigCycle, w.rows(),
                    g_cycles);
        const Stats hidden = TimeCycles(w, g_cycles, kBigCycle);
        PrintCycles("packet dump window hidden", hidden);
        w.view().OnPacketDump();  // shows the dump window
        SettleEvents();
        const Stats shown = TimeCycles(w, g_cycles, kBigCycle);
        PrintCycles("packet dump window shown", shown);
        bench::PrintFigure("window.dump_20000_hidden_ms", hidden.Median(), "median cycle until repainted");
        bench::PrintFigure("window.dump_20000_shown_ms", shown.Median(), "median cycle until repainted");
        bench::PrintFigure("window.dump_20000_shown_over_hidden", shown.Median() / hidden.Median(), "target at most 2");
        worst = std::max({worst, hidden.Worst(), shown.Worst()});
    }
    // 8000 streams of the model report on 20,000 streams (sender -> receiver).
    {
        Window w(8000);
        w.Cycle(w.model.streams());
        const StreamQuality& quality = w.view().core().quality();
        std::printf("Poll cycles adding %zu records with %zu streams in the quality figures (%d cycles each):\n",
                    kRecordsPerCycle, quality.streamCount(), g_cycles);
        const Stats hidden = TimeCycles(w, g_cycles);
        PrintCycles("stream quality window hidden", hidden);
        auto t0 = Clock::now();
        w.view().OnStreamQuality();  // shows it, catching up with every stream
        SettleEvents();
        const double show = Ms(t0, Clock::now());
        StreamQualityWindow& window = *w.view().qualityWindow();
        std::printf("  %-40s %7.1f ms for %d rows\n", "showing it, until repainted", show,
                    window.tableModel()->rowCount());
        const Stats shown = TimeCycles(w, g_cycles);
        PrintCycles("stream quality window shown", shown);
        // Sorted by a figure that every report moves, so each cycle sorts
        // again, and a stream charted.
        t0 = Clock::now();
        window.table()->sortByColumn(int(QualityColumn::Jitter), Qt::DescendingOrder);
        window.table()->setCurrentIndex(window.tableModel()->index(0, 0));
        SettleEvents();
        const double sort = Ms(t0, Clock::now());
        std::printf("  %-40s %7.1f ms\n", "sorting by jitter and charting a stream", sort);
        const Stats sorted = TimeCycles(w, g_cycles);
        PrintCycles("shown, sorted by jitter, a stream charted", sorted);
        const double worstShown = std::max({show, sort, shown.Worst(), sorted.Worst()});
        std::printf("QUALITY_CYCLE median %.1f ms shown, %.1f ms sorted; worst %.1f ms (the period is %d ms)\n",
                    shown.Median(), sorted.Median(), worstShown, kPollIntervalMs);
        bench::PrintFigure("window.quality_shown_median_ms", shown.Median());
        worst = std::max({worst, hidden.Worst(), worstShown});
    }
    // 13336 streams give the Sent table 20,004 rows.
    {
        Window w(13336);
        w.Cycle(w.model.streams());
        CSortableListCtrl& sent = *w.view().sentList();
        std::printf("Sorting the Sent table of %d rows (%d rows shown in all), until repainted:\n",
                    sent.rows().rowCount(), w.rows());
        double worstSort = 0;
        for (int column = 0; column < sent.rows().ColumnCount(); ++column) {
            for (const bool ascending : {true, false}) {
                const auto t0 = Clock::now();
                sent.SortByColumn(column, ascending);
                const auto t1 = Clock::now();
                SettleEvents();
                const auto t2 = Clock::now();
                std::printf("  column %d %-10s sort %7.1f ms + repaint %6.1f ms\n", column,
                            ascending ? "ascending" : "descending", Ms(t0, t1), Ms(t1, t2));
                worstSort = std::max(worstSort, Ms(t0, t2));
            }
        }
        const Stats big = TimeCycles(w, 3);
        PrintCycles("cycle with these 46,676 rows", big);
        std::printf("WINDOW_SORT worst %.1f ms\n", worstSort);
        bench::PrintFigure("window.sort_20000_worst_ms", worstSort);
        worst = std::max({worst, worstSort});
    }
    std::printf("WINDOW_BLOCKED longest time the window did not answer: %.1f ms\n", worst);
    bench::PrintFigure("window.longest_blocked_ms", worst);
    return 0;
}
