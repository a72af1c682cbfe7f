// SPDX-License-Identifier: Apache-2.0
// The real program on a display with no capture service: the missing-device
// message comes first, on its own; once it is dismissed the main window
// "Kestrine" shows; SIGTERM ends the program cleanly.
// Runs under xvfb-run.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/wait.h>

#include "tests/app/child_process.h"
#include "tests/app/x11_windows.h"

using namespace std::chrono_literals;
using kestrine::test::ChildProcess;
using kestrine::test::MappedWindows;
using kestrine::test::TemporaryDirectory;
using kestrine::test::TopLevel;

namespace {

// Waits for `ready` to hold; a guard against hanging, not a measurement.
bool WaitFor(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

TEST(ProgramStart, MissingServiceMessageComesBeforeTheMainWindow) {
    if (std::filesystem::exists("/run/norvel")) GTEST_SKIP() << "a system-wide capture service is running here";
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display) << "no X display; run under xvfb-run";
    TemporaryDirectory runtime;
    ASSERT_FALSE(runtime.path().empty());

    ChildProcess program({KESTRINE_PROGRAM}, {"XDG_RUNTIME_DIR=" + runtime.path()});
    ASSERT_TRUE(program.started());

    std::vector<TopLevel> windows;
    const auto titled = [&] {
        windows = MappedWindows(display.get(), "Kestrine");
        return !windows.empty();
    };
    ASSERT_TRUE(WaitFor(titled)) << "nothing titled Kestrine appeared";
    ASSERT_EQ(windows.size(), 1u);
    const TopLevel box = windows.front();
    EXPECT_TRUE(box.dialog);
    EXPECT_LT(box.width, 800);
    // The main window waits for the message; give it every chance to show early.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(MappedWindows(display.get(), "Kestrine").size(), 1u);

    kestrine::test::RequestClose(display.get(), box.id);
    const auto mainWindowOnly = [&] {
        windows = MappedWindows(display.get(), "Kestrine");
        return windows.size() == 1 && windows.front().id != box.id;
    };
    ASSERT_TRUE(WaitFor(mainWindowOnly)) << "the main window did not take the message's place";
    EXPECT_FALSE(windows.front().dialog);
    // As large as its form needs, within the screen.
    EXPECT_GT(windows.front().width, 600);
    EXPECT_LE(windows.front().width, DisplayWidth(display.get(), DefaultScreen(display.get())));
    EXPECT_LE(windows.front().height, DisplayHeight(display.get(), DefaultScreen(display.get())));

    const int status = program.Stop(SIGTERM, 30s);
    ASSERT_NE(status, -1) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
