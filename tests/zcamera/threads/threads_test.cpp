// What cameras on several threads share: the transport's open count and
// the log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>
#include <wx/image.h>

#include "zcamera/ZFilterChain.h"
#include "zcamera/ZImageFilter.h"
#include "zcamera/ZLog.h"
#include "zcamera/ZUiThread.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/usb/ZccTransport.h"

namespace {

namespace fs = std::filesystem;

// Threads 0 and 2 share the first device, 1 and 3 the second, so the same device is opened and
// closed from two threads at once while the shared count changes.
TEST(SharedByCameras, OpensAndClosesOnManyThreadsKeepTheCount) {
    sim::zcam::Scenario s;
    s.Devices = {simtest::CameraOn(0), simtest::CameraOn(0)};
    simtest::SimulatedBus sim(s);
    zcam::usb::SetBackend(&sim.Bus);
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &opened] {
            for (int i = 0; i < 100; ++i) {
                zcam::ZCC_Handle* h = zcam::ZCC_Open(t % 2);
                // A failed open is skipped, not retried, so it shows up as a total below 4 * 100 =
                // 400.
                if (!h) continue;
                ++opened;
                zcam::ZCC_CmdFPGA(h, 0xFFFC);
                zcam::ZCC_Close(h);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(opened, 400);
    EXPECT_EQ(zcam::ZCC_OpenCount(), 0);
    // The backend points into the local bus, so it is reset before that bus is destroyed.
    zcam::usb::SetBackend(nullptr);
}

TEST(SharedByCameras, LogLinesFromManyThreadsStayWhole) {
    const fs::path old = fs::current_path();
    // The process id keeps runs at the same time apart. The log path is relative, so the working
    // directory, which all threads share, is changed before the first thread starts.
    const fs::path folder = fs::temp_directory_path() / ("zcam-threads-" + std::to_string(getpid()));
    fs::create_directories(folder / "data");
    fs::current_path(folder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // Each thread has its own ZTrace, so whole lines depend on what the objects share and
            // not on the state of a single one.
            zcam::ZTrace trace;
            trace.SetDebug(false);
            for (int i = 0; i < 100; ++i) trace.Log("thread %d line %d %s", t, i, std::string(200, 'x').c_str());
        });
    }
    for (auto& th : threads) th.join();
    std::ifstream in("data/camera.log", std::ios::binary);
    std::string line;
    int lines = 0;
    // The pattern must match the entire line, with all 200 x's and the "\r" that getline leaves.
    // Two lines written into each other would fail it.
    const std::regex whole(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d - thread \d line \d+ x{200}\r)");
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(lines, 400);
    // The working directory is restored before its folder is removed, or later tests would run in
    // a folder that no longer exists.
    fs::current_path(old);
    fs::remove_all(folder);
}

// A filter that stays in its message for 20 ms and notes whether it is destroyed meanwhile. The
// flags live in the test, because they are read after the filter is gone.
struct Slow : zcam::ZImgFilterObject {
    std::atomic<bool>* Inside;
    std::atomic<int>* Deaths;
    std::atomic<bool>* FreedWhileInside;
    uint32_t Message(uint32_t, intptr_t) override {
        *Inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *Inside = false;
        return 0;
    }
    ~Slow() override {
        if (*Inside) *FreedWhileInside = true;
        ++*Deaths;
    }
};

TEST(SharedByCameras, AFilterRemovedDuringAMessageIsFreedAfterIt) {
    std::recursive_mutex cameraLock;
    zcam::ZFilterChain chain(nullptr, cameraLock, nullptr);
    std::atomic<bool> inside{false}, freedWhileInside{false};
    std::atomic<int> deaths{0};
    auto* slow = new Slow;
    slow->Inside = &inside;
    slow->Deaths = &deaths;
    slow->FreedWhileInside = &freedWhileInside;
    // The chain takes over the filter: the test never deletes it, yet expects exactly one
    // destruction.
    const int32_t id = chain.Add(zcam::ImageFilterDispatch, reinterpret_cast<intptr_t>(slow));
    std::atomic<bool> started{false};
    std::thread caller([&] {
        started = true;
        chain.Message(id, 100, 0);  // runs without the camera lock
    });
    while (!inside) std::this_thread::yield();
    // The loop above waits until the message is being handled, so the removal falls into its 20
    // ms.
    chain.Remove(id);
    EXPECT_FALSE(chain.IsRunning(id));
    // Joined before the flags are checked, since the filter may be freed only when the message
    // ends.
    caller.join();
    EXPECT_FALSE(freedWhileInside);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(chain.Message(id, 100, 0), uint32_t{ZC_ERR_NOT_FOUND});
}

// The ids of the process's threads.
std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) ids.insert(entry.path().filename().string());
    return ids;
}

// Counts the handlers for one image type; each match adds 1, so a double registration gives 2.
int Handlers(wxBitmapType type) {
    int n = 0;
    for (auto* node = wxImage::GetHandlers().GetFirst(); node; node = node->GetNext())
        n += static_cast<wxImageHandler*>(node->GetData())->GetType() == type;
    return n;
}

TEST(SharedByCameras, TheUiThreadStartsOnceAndStopsInTime) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    zcam::SetTraceSink([&](const char* line) {
        // The sink may be called from the UI thread while the test reads the list, hence the lock.
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    zcam::StopUiThread();
    EXPECT_TRUE(lines.empty()) << "never started: nothing to stop";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);  // the host's own
    // Taken before the start, so that the ids added afterwards belong to threads begun by it.
    const std::set<std::string> threadsBefore = ThreadIds();
    zcam::StartUiThread();
    EXPECT_TRUE(zcam::UiThreadRunning());
    std::set<std::string> started;
    for (const std::string& id : ThreadIds())
        if (!threadsBefore.count(id)) started.insert(id);
    ASSERT_FALSE(started.empty()) << "the thread runs";
    // A second start while the thread runs must not register the handlers again.
    zcam::StartUiThread();
    EXPECT_EQ(Handlers(wxBITMAP_TYPE_PNG), 1) << "registered only when missing";
    EXPECT_EQ(Handlers(wxBITMAP_TYPE_JPEG), 1);
    EXPECT_EQ(Handlers(wxBITMAP_TYPE_TIFF), 1);
    EXPECT_EQ(Handlers(wxBITMAP_TYPE_GIF), 1);
    zcam::StopUiThread();
    EXPECT_FALSE(zcam::UiThreadRunning());
    // In time: the stop ended the thread and joined it, rather than leaving
    // it behind when its wait ran out.
    // (A joined thread's entry goes a moment after the join returns; one
    // left behind stays, and the wait's bound only ends that failure.)
    auto oneEnded = [&] {
        const std::set<std::string> now = ThreadIds();
        return std::any_of(started.begin(), started.end(), [&](const std::string& id) { return !now.count(id); });
    };
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!oneEnded() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(oneEnded());
    {
        std::lock_guard lock(linesMutex);
        // Exactly one line in the whole test so far: the stop before any start and both starts
        // wrote nothing.
        EXPECT_EQ(lines, std::vector<std::string>{"[WXW] closed.\n"});
    }
    zcam::StartUiThread();  // a later camera starts it again
    EXPECT_TRUE(zcam::UiThreadRunning());
    // Stopped before the sink is removed and the local list and its mutex go away.
    zcam::StopUiThread();
    zcam::SetTraceSink(nullptr);
}

}  // namespace
