// A device, a readout and a frame grabber that stand in for a camera
// family, registered with the camera's factories for one test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "LogicImage.h"
#include "zcamera/ZCameraImpl.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/ZLog.h"
#include "zcamera/usb/ZccTransport.h"

namespace ztest {

// What every double records, in order, and what the test set up.
struct World {
    std::mutex Lock;
    std::vector<std::string> Calls;
    bool ConnectOk = true;
    bool OpenTransport = false;  // Connect opens the transport (a simulated bus)
    uint32_t InitResult = 0;
    uint32_t RefuseIntegrationAbove = 0xFFFFFFFF;
    double Temperature = 300.0;
    void Record(const std::string& s) {
        std::lock_guard lock(Lock);
        Calls.push_back(s);
    }
    size_t Count(const std::string& s) {
        std::lock_guard lock(Lock);
        size_t n = 0;
        for (auto& c : Calls) n += c == s;
        return n;
    }
};

class TestDevice : public zcam::ZCameraDev {
public:
    TestDevice(zcam::ZCameraImpl* camera, World& w) : ZCameraDev(camera), w_(w) { w_.Record("device"); }
    ~TestDevice() override { w_.Record("~device"); }
    bool Connect() override {
        w_.Record("Connect");
        bool ok = w_.ConnectOk;
        if (ok && w_.OpenTransport) {
            Camera->S.Transport = zcam::ZCC_Open(static_cast<int32_t>(Camera->CameraIndex));
            ok = Camera->S.Transport != nullptr;
        }
        Camera->SetInitialised(ok);
        return ok;
    }
    // With a transport the camera's main logic goes up, as a family's start-up does.
    uint32_t InitCamera() override {
        w_.Record("InitCamera");
        if (Camera->S.Transport && zcam::LoadLogic(Camera->S, Camera->S.LogicPath) != 0) return ZC_ERR_FAILED;
        return w_.InitResult;
    }
    uint32_t CloseCamera() override {
        w_.Record("CloseCamera");
        return 0;
    }
    void StartCapture() override { w_.Record("StartCapture"); }
    void StopCapture() override { w_.Record("StopCapture"); }
    uint32_t SetCaptureMode(int32_t mode) override {
        w_.Record("SetCaptureMode " + std::to_string(mode));
        return 0;
    }
    uint32_t SetImageInvert(bool on) override {
        w_.Record(std::string("SetImageInvert ") + (on ? "1" : "0"));
        return 0;
    }
    uint32_t SetIntegrationTime(uint32_t us) override {
        return us > w_.RefuseIntegrationAbove ? ZC_ERR_RANGE : 0;
    }
    uint32_t GetTemperature(double* kelvin) override {
        *kelvin = w_.Temperature;
        return 0;
    }
    uint32_t SetWindowOfInterest(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override {
        Camera->S.X = x;
        Camera->S.Y = y;
        Camera->S.Width = width;
        Camera->S.Height = height;
        return 0;
    }

private:
    World& w_;
};

class TestReadout : public zcam::ZFPAReadOut {
public:
    TestReadout(zcam::ZCameraImpl* camera, World& w) : ZFPAReadOut(camera), w_(w) { w_.Record("readout"); }
    ~TestReadout() override { w_.Record("~readout"); }
    uint32_t Initialise() override {
        w_.Record("readout Initialise");
        return 0;
    }
    uint32_t SetLowGain(uint32_t on) override {
        low_ = on;
        return 0;
    }
    uint32_t GetLowGain(uint32_t* on) override {
        *on = low_;
        return 0;
    }

private:
    World& w_;
    uint32_t low_ = 0;
};

// Frames are handed over one by one; a fetch waits for the next within its
// time-out. A fetch result queued instead of a frame is answered as it is.
class TestGrabber : public zcam::ZFrameGrabber {
public:
    struct Shared {
        std::mutex Lock;
        std::condition_variable Changed;
        std::deque<std::pair<uint32_t, std::vector<uint16_t>>> Queue;
        std::vector<uint32_t> Timeouts;
        int Fetched = 0;
        bool Endless = false;  // the in-memory grabber: a frame at every fetch
        std::vector<uint16_t> Pattern;
    };
    explicit TestGrabber(Shared& s) : s_(s) {}
    uint32_t Fetch(int32_t, void* destination, uint32_t bytes, uint32_t timeoutMs) override {
        std::unique_lock lock(s_.Lock);
        s_.Timeouts.push_back(timeoutMs);
        if (s_.Endless) {
            std::memcpy(destination, s_.Pattern.data(), std::min<size_t>(bytes, s_.Pattern.size() * 2));
            ++s_.Fetched;
            return 0;
        }
        // A short wait: the thread comes round again, as it would after a camera's time-out.
        if (!s_.Changed.wait_for(lock, std::chrono::milliseconds(std::min<uint32_t>(timeoutMs, 20)),
                                 [&] { return !s_.Queue.empty(); }))
            return ZC_ERR_TIMEOUT;
        auto [result, frame] = std::move(s_.Queue.front());
        s_.Queue.pop_front();
        if (result == 0) std::memcpy(destination, frame.data(), std::min<size_t>(bytes, frame.size() * 2));
        ++s_.Fetched;
        s_.Changed.notify_all();
        return result;
    }

private:
    Shared& s_;
};

// A working folder with a configuration, the doubles registered, and the
// traces collected.
class Rig {
public:
    // Cameras of the given products on a simulated bus (none: an empty bus).
    explicit Rig(const char* name, std::vector<uint16_t> products = {}) {
        sim::zcam::Scenario sc;
        for (uint16_t p : products) sc.Devices.push_back(simtest::CameraOn(0, p));
        Sim = std::make_unique<simtest::SimulatedBus>(sc);
        zcam::usb::SetBackend(&Sim->Bus);
        old_ = std::filesystem::current_path();
        root_ = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "work" / "data");
        std::filesystem::create_directories(root_ / "config" / "Quorix");
        std::filesystem::create_directories(root_ / "work" / "ttb");
        const auto logic = sim::zcam::MakeLogicImage(300);
        std::ofstream(root_ / "work" / "ttb" / "zccvgh19_2.ttb", std::ios::binary)
            .write(reinterpret_cast<const char*>(logic.data()), logic.size());
        std::filesystem::current_path(root_ / "work");
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_ / "none").c_str(), 1);
        std::ofstream(root_ / "config" / "Quorix" / "Z-Api") << "[Z-Api]\r\nDebug=1\r\n";
        zcam::SetTraceSink([this](const char* line) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            std::lock_guard lock(traceLock_);
            traces_.push_back(text);
        });
        for (int family = 0; family <= 3; ++family)
            zcam::RegisterDeviceFactory(family,
                                        [this](zcam::ZCameraImpl* c) { return std::make_unique<TestDevice>(c, W); });
        zcam::RegisterReadoutFactory(0, [this](zcam::ZCameraImpl* c) { return std::make_unique<TestReadout>(c, W); });
        zcam::RegisterGrabberFactory([this](zcam::ZCameraImpl*) { return std::make_unique<TestGrabber>(G); });
        zcam::ZCameraImpl::ResetReconnectClock();
    }
    ~Rig() {
        for (int family = 0; family <= 3; ++family) zcam::RegisterDeviceFactory(family, nullptr);
        zcam::usb::SetBackend(nullptr);
        zcam::RegisterReadoutFactory(0, nullptr);
        zcam::RegisterGrabberFactory(nullptr);
        zcam::SetTraceSink(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(root_);
    }
    std::vector<std::string> Traces() {
        std::lock_guard lock(traceLock_);
        return traces_;
    }
    size_t Traced(const std::string& line) {
        std::lock_guard lock(traceLock_);
        size_t n = 0;
        for (auto& t : traces_) n += t == line;
        return n;
    }
    // Hands a frame (or a failed fetch) to the grabber and waits until it was taken.
    bool Feed(std::vector<uint16_t> frame, uint32_t result = 0) {
        std::unique_lock lock(G.Lock);
        const int before = G.Fetched;
        G.Queue.emplace_back(result, std::move(frame));
        G.Changed.notify_all();
        return G.Changed.wait_for(lock, std::chrono::seconds(5), [&] { return G.Fetched > before; });
    }

    std::unique_ptr<simtest::SimulatedBus> Sim;
    World W;
    TestGrabber::Shared G;

private:
    std::filesystem::path old_, root_;
    std::mutex traceLock_;
    std::vector<std::string> traces_;
};

// Waits until `pred` holds, at most 20 s (sanitizer builds on a loaded
// machine run the camera threads many times slower).
template <typename P>
bool Eventually(P pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace ztest
