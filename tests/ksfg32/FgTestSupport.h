// Helpers of the camera library's tests: a temporary folder that becomes the
// current folder and the data folder, settings files, and a scripted camera
// kind that the camera list can open.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ksfg32/CameraDevice.h"
#include "ksfg32/CameraList.h"
#include "ksfg32/FrameGrabber.h"
#include "ksfg32.h"

namespace fgtest {

namespace fs = std::filesystem;

// A fresh folder; while it lives it is the current folder and
// $XDG_DATA_HOME, with the data folder Marquell/Kestrova created.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/ksfg-test-XXXXXX";
        path_ = mkdtemp(pattern);
        old_ = fs::current_path();
        fs::current_path(path_);
        if (const char* xdg = std::getenv("XDG_DATA_HOME")) oldXdg_ = xdg;
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
        fs::create_directories(DataFolder());
    }
    ~TempFolder() {
        fs::current_path(old_);
        if (oldXdg_.empty()) {
            unsetenv("XDG_DATA_HOME");
        } else {
            setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        }
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string DataFolder() const { return path_ + "/Marquell/Kestrova"; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    fs::path old_;
    std::string oldXdg_;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The [Camera] section of a local settings file with a 1280 x 1024 sensor.
inline const char* kCameraSection =
    "[Camera]\r\n"
    "DeviceImageSizeHalf=640,512\r\n"
    "DeviceImageSizeLowField=1280,1024\r\n"
    "DeviceImageSizeHighField=1280,1024\r\n"
    "DeviceImageSizeFrame=1280,1024\r\n"
    "FrameRate=30\r\n"
    "TrigOutDivideBy=4\r\n"
    "TrigOutDelay=1000\r\n"
    "TrigOutWidth=100\r\n";

// What a scripted camera does.
struct CameraScript {
    int32_t Present = 1;
    uint16_t ResetStatus = 0;
    uint16_t InitStatus = 0;
    int32_t ModelCode = 170;
    std::string Serial = "FAKE0001";
    std::string ModelName = "Fake";
    std::string MapName = "MAP1";
    uint16_t FirstValue = 100;  // frame n is filled with FirstValue + n
    bool FailGrabs = false;
    uint16_t TableOffset = 0;   // correction table 2 entry i = i + TableOffset
    bool EvenRowsOnly = false;  // only even rows of the frame lit, odd rows 0
    int GrabPauseMs = 0;        // pause of a grab with half the frame written
    int StreamPauseMs = 0;      // pause of EnableStream
};

class FakeCamera : public ksfg::CameraDevice {
public:
    explicit FakeCamera(const CameraScript& script) : CameraDevice(1280, 1024), script_(script) {
        present_ = script.Present;
        modelCode_ = script.ModelCode;
        serial_ = script.Serial;
        mapName_ = script.MapName;
        exposureMin_ = 1000;
        exposureMax_ = 100000;
        optimalExposureLow_ = 5000;
        optimalExposureHigh_ = 20000;
        for (int i = 0; i < ksfg::kCorrectionEntries; ++i) {
            correctionTable1_[size_t(i)] = uint16_t(i);
            correctionTable2_[size_t(i)] = uint16_t(i + script.TableOffset);
        }
    }

    uint16_t Initialize(const std::string&) override {
        ++initializeCalls;
        return script_.InitStatus;
    }
    std::string GetModelName() override { return script_.ModelName; }
    uint16_t ResetAndTest() override { return script_.ResetStatus; }
    uint16_t EnableStream(int32_t on) override {
        inStream.store(true);
        if (script_.StreamPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script_.StreamPauseMs));
        streaming_ = on;
        inStream.store(false);
        return 0;
    }
    uint16_t SelectOutput(int32_t output) override {
        lastOutput = output;
        return 0;
    }
    uint16_t WriteOutput(int32_t value) override {
        lastWrite = value;
        return 0;
    }
    uint32_t GetExposure() override { return exposure_; }
    uint16_t SetExposure(uint32_t us) override {
        streamOverlaps += inStream.load() ? 1 : 0;
        if (us < exposureMin_ || us > exposureMax_) return FG_OUT_OF_RANGE;
        exposure_ = us;
        return 0;
    }
    float GetGain() override { return gain_; }
    uint16_t SetGain(float gain) override {
        streamOverlaps += inStream.load() ? 1 : 0;
        gain_ = gain;
        return 0;
    }
    uint16_t SetTriggerMode(int16_t mode) override {
        streamOverlaps += inStream.load() ? 1 : 0;
        return CameraDevice::SetTriggerMode(mode);
    }
    uint32_t GetTriggerDelay() override { return delay_; }
    uint16_t SetTriggerDelay(uint32_t us) override {
        delay_ = us;
        return 0;
    }
    uint16_t GetAnalogSettings(AnalogSettings* record) override {
        for (int i = 0; i < 7; ++i) record->Values[i] = float(i) * 0.5f;
        return 0;
    }
    uint16_t GrabFrame(uint16_t* frame) override {
        if (script_.FailGrabs) return 1;
        const uint16_t value = uint16_t(script_.FirstValue + grabs.load());
        const size_t half = kWorkFrameSamples / 2;
        std::fill(frame, frame + half, value);
        if (script_.GrabPauseMs > 0) {
            midGrab.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(script_.GrabPauseMs));
            midGrab.store(false);
        }
        std::fill(frame + half, frame + kWorkFrameSamples, value);
        if (script_.EvenRowsOnly) {
            for (int row = 1; row < kWorkFrameHeight; row += 2) {
                std::fill_n(frame + size_t(row) * kWorkFrameWidth, kWorkFrameWidth, uint16_t(0));
            }
        }
        grabs.fetch_add(1);
        return 0;
    }
    int32_t Streaming() const { return streaming_; }
    // The camera leaves the bus: it no longer answers IsPresent.
    void Unplug() { present_ = 0; }

    std::atomic<int> grabs{0};
    std::atomic<bool> midGrab{false};  // inside the pause of a grab
    std::atomic<bool> inStream{false};  // inside EnableStream
    // Stream-switching setters (the maker's camera switches its stream off
    // and on around them) entered while EnableStream ran on another thread.
    std::atomic<int> streamOverlaps{0};
    int initializeCalls = 0;
    int32_t lastOutput = -1;
    int32_t lastWrite = -1;

private:
    CameraScript script_;
    uint32_t exposure_ = 10000;
    float gain_ = 2.0f;
    uint32_t delay_ = 0;
};

// Cameras of kinds 2 and 3 by script; remembers what it created.
class FakeSource : public ksfg::CameraSource {
public:
    std::map<int32_t, std::vector<CameraScript>> Scripts;
    std::vector<std::pair<int32_t, int32_t>> Created;  // kind, index as passed
    std::vector<FakeCamera*> Cameras;                   // owned by the camera list

    int32_t CountCameras(int32_t kind) override {
        auto it = Scripts.find(kind);
        return it == Scripts.end() ? 0 : int32_t(it->second.size());
    }
    std::unique_ptr<ksfg::CameraDevice> CreateCamera(int32_t kind, int32_t index) override {
        Created.emplace_back(kind, index);
        const int32_t slot = kind == ksfg::kKindUsbCamera ? index - 1 : index;
        auto it = Scripts.find(kind);
        if (it == Scripts.end() || slot < 0 || slot >= int32_t(it->second.size())) return nullptr;
        auto camera = std::make_unique<FakeCamera>(it->second[size_t(slot)]);
        Cameras.push_back(camera.get());
        return camera;
    }
};

inline ksfg::FrameGrabber& Fg() { return ksfg::TheFrameGrabber(); }

// The level tables the library handed to the background-map library.
struct LevelTables {
    static inline std::vector<uint16_t> Last;
    static inline int Count = 0;
    static int16_t Handler(int32_t command, intptr_t table, intptr_t) {
        if (command == 18) {
            const auto* entries = reinterpret_cast<const uint16_t*>(table);
            Last.assign(entries, entries + ksfg::kCorrectionEntries);
            ++Count;
        }
        return 0;
    }
};

// A library started in a temporary folder with scripted cameras; closed at
// the end of each test.
class FgFixture : public ::testing::Test {
protected:
    TempFolder temp;
    FakeSource source;
    std::string env = temp.File("ovtwenv.ini");
    std::string settings = temp.File("main.ini");

    void SetUp() override {
        WriteText(temp.File("ovtwin.ini"), kCameraSection);
        Fg().SetCameraSource(&source);
        if (const char* bin = std::getenv("KS_BIN_DIR")) Fg().SetProgramFolder(bin);
        Fg().SetLevelTableHandler(&LevelTables::Handler);
        LevelTables::Count = 0;
    }
    void TearDown() override {
        fgInit(FGM_EXIT, 0, nullptr);
        Fg().SetCameraSource(nullptr);
        Fg().SetLevelTableHandler(nullptr);
    }

    // fgInit 1 in a virtual mode; returns its status, the mode it reported in `reported`.
    uint16_t Init(int32_t virtualMode, int32_t* reported = nullptr) {
        WriteText(env, "[FG Hardware]\r\nVirtualMode=" + std::to_string(virtualMode) + "\r\n");
        int32_t mode = -1;
        const uint16_t status = fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&mode), const_cast<char*>(env.c_str()));
        if (reported) *reported = mode;
        return status;
    }

    uint16_t Load(const std::string& text) {
        WriteText(settings, text);
        return fgConfig(FGM_LOAD_CONFIG, 0, const_cast<char*>(settings.c_str()));
    }

    CaptureConfig GetConfig() {
        CaptureConfig c{};
        c.RecordSize = 44;
        EXPECT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_GET, &c), 0);
        return c;
    }

    // Sets the timing-mode bits of the acquisition record (digital standard).
    uint16_t SetTimingMode(uint32_t mode) {
        CaptureConfig c = GetConfig();
        c.ModeWord = (c.ModeWord & ~(kFgTimingModeMask | kFgVideoStandardMask)) | mode | kFgVideoDigital;
        return fgConfig(FGM_ACQ_CONFIG, FG_SET, &c);
    }

    // Timing-mode bits 0 in the acquisition record: captures do not wait
    // (the stored timing mode of an earlier test stays, as in one process).
    uint16_t NoWaits() { return SetTimingMode(0); }

    // Repeats fgCapture 201 while it answers "not ready".
    uint16_t CaptureFrame(uint32_t* tag, int tries = 400) {
        uint16_t status = FG_NOT_READY;
        for (int i = 0; i < tries && status == FG_NOT_READY; ++i) status = fgCapture(FGM_GRAB, 1, tag);
        return status;
    }
};

}  // namespace fgtest
