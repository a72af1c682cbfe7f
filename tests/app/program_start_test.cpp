// SPDX-License-Identifier: Apache-2.0
// The real program on a display with no capture service: the missing-device
// message comes first, on its own; once it is dismissed the main window
// "Kestrine" shows; SIGTERM ends the program cleanly. --socket PATH picks the
// service on PATH over the default paths, and Qt's own options still reach Qt.
// Runs under xvfb-run.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

// True once a service accepts connections on `path`: the file appears before
// the service listens on it.
bool Answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

// norveld replaying the test capture on `socket`; SIGTERM at the end, so that
// a service started as root ends its serving child too.
struct ReplayService {
    explicit ReplayService(const std::string& socket)
        : process({KESTRINE_NORVELD, "-r", KESTRINE_TEST_CAPTURE, "--loop", "--socket", socket}, {}) {}
    ~ReplayService() { process.Stop(SIGTERM, 30s); }
    ChildProcess process;
};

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

TEST(ProgramStart, SocketOptionChoosesTheServiceAndQtOptionsStillReachQt) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display) << "no X display; run under xvfb-run";
    const char* displayName = std::getenv("DISPLAY");
    ASSERT_TRUE(displayName);
    TemporaryDirectory serviceDir, emptyDir;
    ASSERT_FALSE(serviceDir.path().empty() || emptyDir.path().empty());
    const std::string socket = serviceDir.path() + "/norvel";
    ReplayService service(socket);
    ASSERT_TRUE(WaitFor([&] { return Answers(socket); })) << "norveld did not serve on " << socket;

    // The default paths lead nowhere; the named socket answers: the main
    // window shows at once, with no message before it. Qt takes -display.
    {
        ChildProcess program({KESTRINE_PROGRAM, "-display", displayName, "--socket", socket},
                             {"XDG_RUNTIME_DIR=" + emptyDir.path()});
        std::vector<TopLevel> windows;
        ASSERT_TRUE(WaitFor([&] {
            windows = MappedWindows(display.get(), "Kestrine");
            return !windows.empty() || !program.running();
        }));
        ASSERT_EQ(windows.size(), 1u) << "the program ended early";
        EXPECT_FALSE(windows.front().dialog) << "a message came instead of the main window";
        const int status = program.Stop(SIGTERM, 30s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // The default path answers, the named one does not: the usual message.
    {
        ChildProcess program({KESTRINE_PROGRAM, "--socket=" + emptyDir.path() + "/norvel"},
                             {"XDG_RUNTIME_DIR=" + serviceDir.path()});
        std::vector<TopLevel> windows;
        ASSERT_TRUE(WaitFor([&] {
            windows = MappedWindows(display.get(), "Kestrine");
            return !windows.empty() || !program.running();
        }));
        ASSERT_EQ(windows.size(), 1u) << "the program ended early";
        EXPECT_TRUE(windows.front().dialog) << "the main window came without the missing-service message";
        EXPECT_NE(program.Stop(SIGTERM, 30s), -1);
    }
}
