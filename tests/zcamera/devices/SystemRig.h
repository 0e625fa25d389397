// The library's own families on a simulated bus: a working folder with a
// configuration and stand-in logic files, the traces collected, pauses
// recorded instead of slept, and the conversation rendered as text lines.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "LogicImage.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZLog.h"
#include "zcamera/ZPause.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"

namespace ztest {

// Sets state that belongs to the whole process: the USB backend, the working folder, the
// environment and the hooks. So only one rig may live at a time, and it must be declared before
// the cameras that use it in order to outlive them.
class SystemRig {
public:
    explicit SystemRig(const char* name, std::vector<sim::zcam::DeviceSpec> devices) {
        sim::zcam::Scenario sc;
        sc.Devices = std::move(devices);
        Sim = std::make_unique<simtest::SimulatedBus>(sc);
        zcam::usb::SetBackend(&Sim->Bus);
        old_ = std::filesystem::current_path();
        // The process number keeps test programs that run side by side out of each other's
        // folders.
        root_ = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "work" / "data");
        std::filesystem::create_directories(root_ / "work" / "ttb");
        std::filesystem::create_directories(root_ / "config" / "Quorix");
        // One image serves under all the names below, so a test can tell which file was chosen
        // only by other signs, not by the content.
        const auto logic = sim::zcam::MakeLogicImage(300);
        for (const char* file : {"zccvgh19_2.ttb", "zcsvgh6_1.ttb", "zccvgh6_1.ttb", "zcsvgh10_1.ttb", "zccfgh20.ttb",
                                 "zccvgh14.ttb", "zccfgh15.ttb", "zccfgh5_2.ttb", "zccfgh4_1.ttb", "zccvgh8_1.ttb", "zccvgh1_1.ttb", "zccfgh11_1.ttb"})
            std::ofstream(root_ / "work" / "ttb" / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(logic.data()), static_cast<std::streamsize>(logic.size()));
        // The old folder was saved above and has to be, since the destructor returns to it. From
        // here on relative paths lead into the rig's own work folder.
        std::filesystem::current_path(root_ / "work");
        // Both variables are redirected so that the settings of the user or the machine can't
        // influence a test. The second names a folder that is not created.
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_ / "none").c_str(), 1);
        std::ofstream(root_ / "config" / "Quorix" / "Z-Api") << "[Z-Api]\r\nDebug=1\r\n";
        // Traces can come from several threads, hence the lock. One closing line feed is taken off
        // so that Traced can compare whole lines.
        zcam::SetTraceSink([this](const char* line) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            std::lock_guard lock(lock_);
            traces_.push_back(text);
        });
        zcam::SetPauseHook([this](uint32_t ms) {
            std::lock_guard lock(lock_);
            pauses_.push_back(ms);
        });
        // The clock is shared by all cameras of the process. Without the reset, a scan in an
        // earlier test could suppress the first one in this test.
        zcam::ZCameraImpl::ResetReconnectClock();
    }
    ~SystemRig() {
        // The hooks hold a pointer to this rig and the backend points into Sim, so all are taken
        // back before the members are destroyed. The tick hook is not set by the rig but is
        // cleared for tests that set it.
        zcam::SetPauseHook(nullptr);
        zcam::SetTickHook(nullptr);
        zcam::usb::SetBackend(nullptr);
        zcam::SetTraceSink(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        // The process leaves the folder before it is deleted, or its working folder would no
        // longer exist.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(root_);
    }
    std::vector<std::string> Traces() {
        std::lock_guard lock(lock_);
        return traces_;
    }
    // Counts exact matches of the whole line. A line that merely contains the text does not count.
    size_t Traced(const std::string& line) {
        std::lock_guard lock(lock_);
        size_t n = 0;
        for (auto& t : traces_) n += t == line;
        return n;
    }
    std::vector<uint32_t> Pauses() {
        std::lock_guard lock(lock_);
        return pauses_;
    }
    // Every command word the camera received since the record was cleared.
    std::vector<uint16_t> Words() {
        std::vector<uint16_t> out;
        for (const auto& w : Sim->Bus.Words()) out.push_back(w.Word);
        return out;
    }
    // The conversation as lines: one per vendor request (0xA8 with its words),
    // bulk reads and logic blocks counted in runs.
    std::vector<std::string> Conversation() {
        // Walks two records side by side: the transfers, and the command words, each of which
        // knows the index of its transfer. The position w only moves forward, so both must be in
        // the order of sending.
        std::vector<std::string> lines;
        auto words = Sim->Bus.Words();
        size_t w = 0;
        const auto transfers = Sim->Bus.Transfers();
        for (size_t i = 0; i < transfers.size(); ++i) {
            const auto& t = transfers[i];
            char text[64];
            std::string line;
            if (t.Type == sim::zcam::Transfer::BulkIn) {
                std::snprintf(text, sizeof text, "bulk %d", t.Result);
                line = text;
            } else if (t.Type == sim::zcam::Transfer::BulkOut) {
                line = "out";
            } else {
                std::snprintf(text, sizeof text, "%02X", t.Request);
                line = text;
                if (t.Request == 0xA8) {
                    bool any = false;
                    while (w < words.size() && words[w].Transfer == i) {
                        std::snprintf(text, sizeof text, " %04X", words[w++].Word);
                        line += text;
                        any = true;
                    }
                    // A request 0xA8 from which no words were recorded is shown by its raw bytes,
                    // two digits each instead of four.
                    if (!any) {
                        for (uint8_t b : t.Data) {
                            std::snprintf(text, sizeof text, " %02X", b);
                            line += text;
                        }
                    }
                }
            }
            while (w < words.size() && words[w].Transfer < i) ++w;
            if (!lines.empty()) {
                // A run of the same line is one line with its count.
                std::string& last = lines.back();
                // The count is read back from the text of the last line: a third "bulk 512" turns
                // "bulk 512 x2" into "bulk 512 x3". Reads of different sizes stay apart, and lines
                // other than A5 and bulk reads are listed singly even when they repeat.
                const auto x = last.rfind(" x");
                const std::string base = x == std::string::npos ? last : last.substr(0, x);
                if (base == line && (line == "A5" || line.rfind("bulk", 0) == 0)) {
                    const int n = x == std::string::npos ? 1 : std::stoi(last.substr(x + 2));
                    last = line + " x" + std::to_string(n + 1);
                    continue;
                }
            }
            lines.push_back(line);
        }
        return lines;
    }

    std::unique_ptr<simtest::SimulatedBus> Sim;

private:
    std::filesystem::path old_, root_;
    std::mutex lock_;
    std::vector<std::string> traces_;
    std::vector<uint32_t> pauses_;
};

// Asks every 5 ms, up to 4000 times by default, and once more after the last sleep. With less than
// 5 ms only that final question remains. The time the predicate itself takes is not counted, so
// the wait can last longer than ms.
template <typename P>
bool Eventually(P pred, int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace ztest
