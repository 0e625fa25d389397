// The grab pass with frames of any length and marker bits: a frame that
// arrives short is counted and dropped, and the frame callers copy stays
// the last whole one; status words of every value through every conversion.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "Scenario.h"
#include "SystemRig.h"
#include "zcamera/devices/ZCameraDevFPA.h"
#include "zcamera.h"

namespace {

using sim::zcam::Fault;
using zcam::ZCameraImpl;
using ztest::Eventually;
using ztest::SystemRig;

constexpr uint32_t kBytes = 320 * 256 * 2;

struct Delivery {
    uint32_t Bytes;  // how much of the frame arrives
    uint16_t Value;
    bool First, Last;  // the camera's marker bits
};

// Hands out the scripted deliveries, then nothing (time-outs).
class ScriptGrabber : public zcam::ZFrameGrabber {
public:
    struct Shared {
        std::mutex Lock;
        std::deque<Delivery> Script;
        int Served = 0;
    };
    explicit ScriptGrabber(Shared& s) : s_(s) {}
    uint32_t Fetch(int32_t, void* destination, uint32_t bytes, uint32_t) override {
        std::unique_lock lock(s_.Lock);
        if (s_.Script.empty()) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return ZC_ERR_TIMEOUT;
        }
        const Delivery d = s_.Script.front();
        s_.Script.pop_front();
        ++s_.Served;
        auto* p = static_cast<uint16_t*>(destination);
        const uint32_t n = std::min(d.Bytes, bytes) / 2;
        for (uint32_t i = 0; i < n; ++i) p[i] = d.Value;
        if (n > 0 && d.First) p[0] |= 0x8000;
        if (n == bytes / 2 && d.Last) p[n - 1] |= 0x4000;
        return d.Bytes >= bytes ? 0 : zcam::ZC_ERR_SHORT_FRAME;
    }

private:
    Shared& s_;
};

struct Counts {
    std::atomic<int> Process{0}, Timeout{0};
};

uint32_t Count(ZCamera*, intptr_t user, uint32_t message, intptr_t) {
    if (message == FltProcess) ++reinterpret_cast<Counts*>(user)->Process;
    if (message == FltTimeout) ++reinterpret_cast<Counts*>(user)->Timeout;
    return 0;
}

TEST(GrabPass, AShortUsbFrameIsDroppedNotHandedOn) {
    SystemRig rig("zcam-short", {simtest::CameraOn(0, 0x8640)});
    ZCameraImpl camera(0, nullptr, 0);
    ASSERT_TRUE(camera.IsInitialised());
    // The single frame arrives with half its bytes: dropped, and the pass
    // asks for the next, which comes whole.
    rig.Sim->Bus.FailBulkRead(0, Fault::Short, 1);
    camera.SetCaptureMode(4);
    camera.StartCapture();
    ASSERT_TRUE(Eventually([&] { return camera.DroppedFrames() == 1u && !camera.IsCapturing(); }));
    EXPECT_EQ(rig.Traced("*** Short frame dropped"), 1u);
}

TEST(GrabPass, TheCopyStaysTheLastWholeFrame) {
    SystemRig rig("zcam-torn", {simtest::CameraOn(0, 0x8640)});
    ScriptGrabber::Shared shared;
    zcam::RegisterGrabberFactory([&](ZCameraImpl*) { return std::make_unique<ScriptGrabber>(shared); });
    {
        ZCameraImpl camera(0, nullptr, 0);
        camera.SetCaptureTimeout(2000);
        camera.SetCaptureMode(1);
        camera.StartCapture();
        {
            std::lock_guard lock(shared.Lock);
            shared.Script = {{kBytes, 7, false, false}, {kBytes / 2, 9, false, false}};
        }
        ASSERT_TRUE(Eventually([&] { return camera.DroppedFrames() == 1u; }));
        std::vector<uint16_t> frame(kBytes / 2);
        ASSERT_EQ(camera.CopyFrameBuffer(frame.data(), kBytes), 0u);
        EXPECT_EQ(std::count(frame.begin(), frame.end(), 7), long(frame.size()));
        EXPECT_EQ(camera.GetValue(0, 0), 7);
        camera.StopCapture();
    }
    zcam::RegisterGrabberFactory(nullptr);
}

TEST(GrabPass, FramesOfAnyLengthAndMarkers) {
    SystemRig rig("zcam-grabfuzz", {simtest::CameraOn(0, 0x8640)});
    ScriptGrabber::Shared shared;
    zcam::RegisterGrabberFactory([&](ZCameraImpl*) { return std::make_unique<ScriptGrabber>(shared); });
    std::mt19937 random(20261214);
    std::vector<Delivery> script;
    for (int i = 0; i < 300; ++i) {
        const int kind = random() % 4;
        const uint32_t bytes = kind == 0 ? random() % kBytes : kind == 1 ? (random() % 2) * 2 : kBytes;
        script.push_back({bytes, static_cast<uint16_t>(1 + random() % 0x3FFF), (random() % 2) == 1,
                          (random() % 2) == 1});
    }
    {
        ZCameraImpl camera(0, nullptr, 0);
        Counts counts;
        // With a capture timeout the script's pauses are no lost camera.
        camera.SetCaptureTimeout(2000);
        camera.SetCaptureMode(1);
        camera.StartCapture();
        ASSERT_TRUE(camera.IsCapturing());
        const int32_t id = camera.AddImageFilter(Count, reinterpret_cast<intptr_t>(&counts));
        // An idle pass begun before the start may still pass by: count from
        // the first grab pass (a time-out, the script being empty) on.
        ASSERT_TRUE(Eventually([&] { return counts.Timeout.load() > 0; }));
        counts.Process = 0;
        {
            std::lock_guard lock(shared.Lock);
            shared.Script.assign(script.begin(), script.end());
        }
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard lock(shared.Lock);
            return shared.Served == 300;
        }, 20000));
        camera.RemImageFilter(id);
        camera.StopCapture();
        size_t shortOnes = 0;
        const Delivery* lastWhole = nullptr;
        for (const auto& d : script) {
            if (d.Bytes < kBytes) ++shortOnes;
            else lastWhole = &d;
        }
        EXPECT_EQ(camera.DroppedFrames(), shortOnes);
        EXPECT_EQ(size_t(counts.Process.load()), script.size() - shortOnes);
        ASSERT_NE(lastWhole, nullptr);
        std::vector<uint16_t> frame(kBytes / 2);
        ASSERT_EQ(camera.CopyFrameBuffer(frame.data(), kBytes), 0u);
        const bool both = lastWhole->First && lastWhole->Last;
        EXPECT_EQ(frame[0], both || !lastWhole->First ? lastWhole->Value : (lastWhole->Value | 0x8000));
        EXPECT_EQ(frame.back(), both || !lastWhole->Last ? lastWhole->Value : (lastWhole->Value | 0x4000));
        EXPECT_EQ(frame[1000], lastWhole->Value);
    }
    zcam::RegisterGrabberFactory(nullptr);
}

TEST(Temperature, EveryStatusWordThroughEveryConversion) {
    // Kinds 0 to 4 and one beyond; the products whose kind-3 formulas differ.
    for (int32_t kind = 0; kind <= 5; ++kind)
        for (uint32_t product : {0x8640u, 0x8610u, 0x8711u, 0x8105u}) {
            uint32_t low = 0xFFFFFFFF, high = 0;
            for (uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
                const uint32_t k = zcam::ZCameraDevFPA::ConvertTemperature(kind, product, uint16_t(raw));
                low = std::min(low, k), high = std::max(high, k);
            }
            if (kind == 4) {
                EXPECT_EQ(low, 0u);  // raw 0: no signal
                EXPECT_LT(high, 5000u);
            }
            if (kind == 2) {
                EXPECT_EQ(high, 0xFFFFu);
            }
        }
}

}  // namespace

namespace {

// The simulator's sensor read through each converter kind comes back as the
// temperature it was set to (within the converters' one-kelvin steps), and
// follows the cooler's drive.
TEST(Temperature, TheSimulatedSensorOfEachKind) {
    struct Case {
        int32_t Kind;
        uint16_t Product;
    };
    for (const Case& c : {Case{0, 0x8110}, Case{1, 0x8110}, Case{2, 0x8612}, Case{3, 0x8610}, Case{3, 0x8711},
                          Case{4, 0x8640}})
        for (double kelvin : {240.0, 273.0, 301.0}) {
            const uint16_t raw = sim::zcam::SimCamera::RawForKelvin(c.Kind, c.Product, kelvin);
            const double read = zcam::ZCameraDevFPA::ConvertTemperature(c.Kind, c.Product, raw);
            EXPECT_NEAR(read, kelvin, 1.0) << c.Kind << " " << std::hex << c.Product << " " << kelvin;
        }
    // A scenario names the kind, the ambient temperature and the cooling at full drive.
    const auto path = std::filesystem::temp_directory_path() / ("zcam-kind-" + std::to_string(getpid()));
    std::ofstream(path) << "[camera]\nproduct = 0x8110\ntemperature_kind = 0, 300, 40\n";
    std::string error;
    const auto scenario = sim::zcam::ReadScenario(path.string(), &error);
    std::filesystem::remove(path);
    ASSERT_TRUE(scenario) << error;
    const auto& spec = *scenario->Devices.at(0).Camera;
    EXPECT_EQ(spec.TemperatureKind, 0);
    EXPECT_EQ(spec.TemperatureProduct, 0x8110);
    EXPECT_EQ(spec.AmbientKelvin, 300);
    EXPECT_EQ(spec.CoolingAtFullDrive, 40);
    SystemRig rig("zcam-simtemp", {simtest::CameraOn(0, 0x8110)});
    ZCameraImpl camera(0, nullptr, 0);
    camera.S.TemperatureConverter = 0;
    {
        auto lock = rig.Sim->Bus.Lock();
        rig.Sim->Bus.Camera(0).SetTemperature(0, 300, 40);
    }
    double t = 0;
    ASSERT_EQ(camera.Device()->GetTemperature(&t), 0u);
    EXPECT_NEAR(t, 300, 1.0);
    zcam::SetTickHook([] { return 0u; });  // no regulation step meanwhile
    ASSERT_EQ(camera.SetPWM(4095), 0u);
    ASSERT_EQ(camera.Device()->GetTemperature(&t), 0u);
    EXPECT_NEAR(t, 260, 1.0);
    camera.SetPWM(0);
    zcam::SetTickHook(nullptr);
}

}  // namespace
