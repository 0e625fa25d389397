// The camera object: its order of building and freeing, the open-camera
// table, the state checks of its operations and the reconnect.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "zcamera/ZPause.h"
#include "ZTestDoubles.h"

namespace {

using ztest::Eventually;
using ztest::Rig;

// The positions of `lines` in `all`, each after the one before; -1 when missing.
bool InOrder(const std::vector<std::string>& all, const std::vector<std::string>& lines) {
    // Each search resumes just past the previous match, so other traces may lie between the wanted
    // lines, and a line listed twice must occur twice. An empty list always passes.
    auto at = all.begin();
    for (const auto& l : lines) {
        at = std::find(at, all.end(), l);
        if (at == all.end()) return false;
        ++at;
    }
    return true;
}

TEST(CameraObject, BuildsAndFreesItsPartsInOrder) {
    Rig rig("zcam-order");
    {
        // The inner scope ends the camera's life while the rig still stands, so the traces and
        // calls of the destructor can be read after it.
        zcam::ZCameraImpl camera(0, nullptr, 0);
        EXPECT_TRUE(camera.IsInitialised());
        EXPECT_TRUE(InOrder(rig.Traces(), {"Creating critical section", "Setting defaults", "Allocating buffers",
                                           "Frame buffers allocated", "Spawning readout chip instance",
                                           "Spawning camera device instance", "Connecting to the camera",
                                           "Initialising the camera", "Initialising camera",
                                           "Automatically enabling software trigger mode.",
                                           "Spawning frame grabber thread", "Camera object created."}));
    }
    EXPECT_TRUE(InOrder(rig.Traces(), {"Thread exiting...", "--- Close camera", "Closing camera", "Close: Finished",
                                       "--- Free readout impl", "--- Free device impl", "Deleted camera object"}));
    // Unlike InOrder, this compares the whole list: one extra, missing or repeated call to the
    // doubles fails the test. The readout part is built before the device part and also freed
    // before it.
    EXPECT_EQ(rig.W.Calls, (std::vector<std::string>{"readout", "device", "Connect", "readout Initialise",
                                                      "InitCamera", "CloseCamera", "~readout", "~device"}));
}

TEST(CameraObject, NeverConnectedIsUninitialisedAndDestroyedCleanly) {
    Rig rig("zcam-none");
    // Must be set before the camera is built, because the constructor itself connects.
    rig.W.ConnectOk = false;
    {
        zcam::ZCameraImpl camera(3, nullptr, 0);
        EXPECT_FALSE(camera.IsInitialised());
        // The refusal returns an error and also leaves a trace that names the method, which the
        // next line counts.
        EXPECT_EQ(camera.SetIntegrationTime(500), uint32_t(ZC_ERR_NOT_INITIALISED));
        EXPECT_EQ(rig.Traced("!SetIntegrationTime! Camera not initialised"), 1u);
        int32_t t = 0;
        EXPECT_EQ(camera.GetTemperature(&t), uint32_t(ZC_ERR_NOT_INITIALISED));
        // Display mode sizes a camera without hardware.
        EXPECT_EQ(camera.SetWindowOfInterest(0, 0, 64, 32), uint32_t(ZC_ERR_NOT_INITIALISED));
        // The window call answered with an error, yet its size was taken over: 64 by 32 pixels of
        // two bytes each give 4096 bytes.
        EXPECT_EQ(camera.GetWidth(), 64u);
        EXPECT_EQ(camera.GetMaxHeight(), 32u);
        EXPECT_EQ(camera.GetFrameSizeInBytes(), 64u * 32 * 2);
    }
    // The failed connect stops the constructor short of InitCamera, but the destructor still runs
    // to its last trace.
    EXPECT_EQ(rig.W.Count("InitCamera"), 0u);
    EXPECT_EQ(rig.Traced("Deleted camera object"), 1u);
}

TEST(CameraObject, IntegrationTimeZeroAndRefusedValuesAreNotKept) {
    Rig rig("zcam-integration");
    // The simulated device refuses anything above 100000. So 2000 is taken and 200000 is turned
    // down by the device, while 0 is refused whatever this limit says.
    rig.W.RefuseIntegrationAbove = 100000;
    zcam::ZCameraImpl camera(0, nullptr, 0);
    EXPECT_EQ(camera.SetIntegrationTime(0), uint32_t(ZC_ERR_RANGE));
    // A refused value must not reach the stored state: the 1000 from before the call is still
    // there.
    EXPECT_EQ(camera.S.IntegrationTime, 1000u);
    EXPECT_EQ(camera.SetIntegrationTime(2000), 0u);
    EXPECT_EQ(camera.S.IntegrationTime, 2000u);
    EXPECT_EQ(rig.Traced("Integration time set to 2000"), 1u);
    EXPECT_EQ(camera.SetIntegrationTime(200000), uint32_t(ZC_ERR_RANGE));
    // The last accepted value stays, so the stored time keeps matching what the device was really
    // given.
    EXPECT_EQ(camera.S.IntegrationTime, 2000u);
}

TEST(CameraObject, TemperatureBusyWhileVideoLogicStreamsAndWhileReconnecting) {
    Rig rig("zcam-temperature");
    zcam::ZCameraImpl camera(0, nullptr, 0);
    int32_t t = 0;
    rig.W.Temperature = 301.9;
    EXPECT_EQ(camera.GetTemperature(&t), 0u);
    // The fraction is cut off, not rounded: 301.9 reads as 301.
    EXPECT_EQ(t, 301);
    // The flag is set by hand here, so no logic file has to be loaded to reach the busy answer.
    camera.S.LogicLoading = true;
    EXPECT_EQ(camera.GetTemperature(&t), uint32_t(ZC_ERR_BUSY));
    camera.S.LogicLoading = false;
    // Averaged over the last readings.
    rig.W.Temperature = 303.9;
    EXPECT_EQ(camera.GetTemperature(&t), 0u);
    // The mean of 301.9 and 303.9 is 302.9, cut to 302. The newest reading alone would have given
    // 303, and so would rounding the mean.
    EXPECT_EQ(t, 302);
}

TEST(CameraObject, TemperatureOffsetOfTheModelsWithoutOne) {
    // These two products accept the setter with a success code but store nothing. Only the getter
    // tells the caller that the offset is not supported.
    for (uint16_t product : {0x8500, 0x8615}) {
        Rig rig("zcam-offset", {product});
        zcam::ZCameraImpl camera(0, nullptr, 0);
        ASSERT_TRUE(camera.IsInitialised());
        EXPECT_EQ(camera.SetTemperatureOffset(7), 0u);
        // A start value that the getter would not produce by itself shows below that the output is
        // left untouched on an error.
        int32_t offset = -1;
        EXPECT_EQ(camera.GetTemperatureOffset(&offset), uint32_t(ZC_ERR_NOT_SUPPORTED)) << std::hex << product;
        EXPECT_EQ(offset, -1);
        EXPECT_EQ(camera.S.TemperatureOffset, 0);
    }
    // The same calls on a product that has the offset, as the counterpart to the loop: here the 7
    // is stored and read back.
    Rig rig("zcam-offset", {0x8640});
    zcam::ZCameraImpl camera(0, nullptr, 0);
    EXPECT_EQ(camera.SetTemperatureOffset(7), 0u);
    int32_t offset = 0;
    EXPECT_EQ(camera.GetTemperatureOffset(&offset), 0u);
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(camera.GetTemperatureOffset(nullptr), uint32_t(ZC_ERR_FAILED));
}

TEST(CameraObject, PassOnsAnswerWhatTheFamilyLacks) {
    Rig rig("zcam-passon");
    zcam::ZCameraImpl camera(0, nullptr, 0);
    EXPECT_EQ(camera.SetFan(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.SetADCVIN(2650), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.SetCoolingTemperature(280), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.S.CoolingSetPoint, 280);  // kept all the same
    EXPECT_EQ(camera.SetLowGain(1), 0u);
    uint32_t low = 0;
    EXPECT_EQ(camera.GetLowGain(&low), 0u);
    EXPECT_EQ(low, 1u);
    int32_t mode = 0;
    EXPECT_EQ(camera.GetCaptureMode(nullptr), uint32_t(ZC_ERR_FAILED));
    EXPECT_EQ(camera.SetCaptureMode(1), 0u);
    EXPECT_EQ(camera.GetCaptureMode(&mode), 0u);
    EXPECT_EQ(mode, 1);
}

TEST(CameraObject, FpgaWordsAndValueReadThroughTheTransport) {
    Rig rig("zcam-fpga", {0x8640});
    // Without this the camera has no transport, and every command word below would be refused.
    rig.W.OpenTransport = true;
    zcam::ZCameraImpl camera(0, nullptr, 0);
    ASSERT_NE(camera.S.Transport, nullptr);
    // Building the camera may already have sent words. The record is emptied so that the list
    // below holds only what this test sends.
    rig.Sim->Bus.ClearRecord();
    EXPECT_TRUE(camera.CmdFPGA(0xFFFC, "Abort"));
    EXPECT_TRUE(camera.CaptureArm());
    EXPECT_EQ(rig.Traced("CC_CaptureArm(0);"), 1u);
    camera.ReadFPGAValue(0x12);
    std::vector<uint16_t> words;
    for (auto& w : rig.Sim->Bus.Words()) words.push_back(w.Word);
    // The command word goes out as given, and the argument 0x12 of the value read appears in the
    // low byte of 0xFD12. The order is part of the check, as the two lists are compared whole.
    const std::vector<uint16_t> expected{0xFFFC, 0xFF80, 0xFCFF, 0xFD12, 0xFCFF, 0xFD00};
    EXPECT_EQ(words, expected);
    // With tracing on, the transport's own lines join the camera's trace.
    EXPECT_GE(rig.Traced("[ZCCAPI] ZCC_Flush successfully sent 2 bytes"), 1u);
    camera.SetInitialised(false);
    // An uninitialised camera answers 0 instead of an error code, so a caller can't tell this from
    // a value that is really 0.
    EXPECT_EQ(camera.ReadFPGAValue(0x12), 0);
}

TEST(CameraObject, CommandLogKeepsTheFirst256WordsSwapped) {
    Rig rig("zcam-cmdlog", {0x8640});
    rig.W.OpenTransport = true;
    zcam::ZCameraImpl camera(0, nullptr, 0);
    // The next lines write through this pointer, so the test has to stop here when it is null.
    ASSERT_NE(camera.S.Transport, nullptr);
    camera.ClearCommandLog();
    // The hook receives its camera through TapUser. Both must be set before the first word is
    // sent, or the log misses the start.
    camera.S.Transport->Tap = zcam::ZCameraImpl::CommandLogHook;
    camera.S.Transport->TapUser = &camera;
    // The words run from 0xE000 to 0xE12B, which is 44 more than the log can hold.
    for (uint16_t i = 0; i < 300; ++i) camera.CmdFPGA(static_cast<uint16_t>(0xE000 | i), "word");
    camera.S.Transport->Tap = nullptr;
    ASSERT_EQ(camera.CommandLogCount(), 256);
    // The bytes of a word are swapped in the log: the first word, 0xE000, is kept as 0x00E0, and
    // the 256th, 0xE0FF, as 0xFFE0. The later words are dropped and overwrite nothing.
    EXPECT_EQ(camera.CommandLog()[0], 0x00E0);
    EXPECT_EQ(camera.CommandLog()[255], 0xFFE0);
    EXPECT_GE(rig.Sim->Bus.Camera(0).ReceivedWords().size(), 300u) << "every word still went out";
}

TEST(CameraObject, CmdFpgaWithoutTransportIsRefused) {
    Rig rig("zcam-notransport");
    zcam::ZCameraImpl camera(0, nullptr, 0);
    EXPECT_FALSE(camera.CmdFPGA(0xFFFC, "Abort"));
    EXPECT_FALSE(camera.CaptureArm());
}

TEST(Reconnect, ASecondScanWithinFiveSecondsDoesNothing) {
    Rig rig("zcam-rescan");
    // A hook that does nothing makes pauses return at once, so the second call follows the first
    // well within the five seconds.
    zcam::SetPauseHook([](uint32_t) {});
    rig.W.ConnectOk = false;
    zcam::ZCameraImpl camera(2, nullptr, 0);
    const size_t connects = rig.W.Count("Connect");
    camera.Reconnect();  // nothing on the bus: a failed scan of indices 0 to 12
    // A scan that finds nothing leaves the index as it was and the camera still marked as
    // reconnecting, so a later attempt can go on from there.
    EXPECT_EQ(camera.CameraIndex, 2u);
    EXPECT_TRUE(camera.Reconnecting());
    const size_t after = rig.W.Count("Connect");
    camera.Reconnect();
    EXPECT_EQ(rig.W.Count("Connect"), after);
    EXPECT_EQ(after, connects);  // no camera of the product answered, so none was reattached
    // The hook is global and would otherwise stay in force for the tests that follow.
    zcam::SetPauseHook(nullptr);
}

// Fetches that time out on a capturing camera with the full frame, in
// continuous mode and without a capture timeout, mark it lost (as when it is
// unplugged); the capture loop then finds it again and captures on.
TEST(Reconnect, ALostCameraIsReconnectedAndCapturesAgain) {
    Rig rig("zcam-lost", {0x8640});
    rig.W.OpenTransport = true;
    zcam::ZCameraImpl camera(0, nullptr, 0);
    ASSERT_TRUE(camera.IsInitialised());
    // No frame has been supplied yet, so the fetches run into their timeout and the loop takes the
    // camera for lost.
    camera.StartCapture();
    ASSERT_TRUE(camera.IsCapturing());
    EXPECT_TRUE(Eventually([&] { return rig.Traced("Camera rebooted!") >= 1; }));
    {
        // The capture thread reads the grabber's data at the same time, so the pattern and the
        // flag are changed together under its lock.
        std::lock_guard lock(rig.G.Lock);
        rig.G.Pattern.assign(320 * 256, 11);
        rig.G.Endless = true;
    }
    // The reconnect runs on the capture thread, so the state is polled. Pixel value 11 proves that
    // a new frame came through, not just that the flags were set again.
    EXPECT_TRUE(Eventually([&] { return camera.IsInitialised() && camera.IsCapturing() && camera.GetValue(0, 0) == 11; }));
    // One call came from the constructor, so a second one can only belong to the reconnect.
    EXPECT_GE(rig.W.Count("InitCamera"), 2u);
    camera.StopCapture();
    EXPECT_FALSE(camera.IsCapturing());
}

TEST(Reconnect, WithACaptureTimeoutAFailedFetchIsNotALoss) {
    Rig rig("zcam-notlost", {0x8640});
    rig.W.OpenTransport = true;
    zcam::ZCameraImpl camera(0, nullptr, 0);
    // This is the one setting that differs from the test above: with a timeout chosen by the
    // caller, a fetch that fails is an expected event.
    camera.SetCaptureTimeout(2000);
    camera.StartCapture();
    ASSERT_TRUE(rig.Feed({}, ZC_ERR_FAILED));
    // A good frame after the failed fetch shows that the loop went on fetching.
    ASSERT_TRUE(rig.Feed(std::vector<uint16_t>(320 * 256, 5)));
    EXPECT_TRUE(camera.IsInitialised());
    EXPECT_TRUE(camera.IsCapturing());
    EXPECT_EQ(rig.W.Count("InitCamera"), 1u);
    camera.StopCapture();
}

TEST(Library, OpenTableCreateAndVersion) {
    Rig rig("zcam-table");
    // The table takes indices 0 to 255, so 256 is the first one refused.
    EXPECT_EQ(ZC_OpenCamera(256), nullptr);
    ZCamera* c = ZC_OpenCamera(255);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->CameraIndex, 255u);
    EXPECT_EQ(ZC_OpenCamera(255), c);
    EXPECT_TRUE(zcam::UiThreadRunning());
    ZC_CloseCamera(c);
    // Closing frees the table entry, so the same index can be opened again.
    ZCamera* again = ZC_OpenCamera(255);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetInterfaceVersion(), 0x30313031u);
    ZC_CloseCamera(again);

    // The version asked for is one below the 0x30313031 reported above, and a mismatch gives null
    // instead of an object.
    EXPECT_EQ(ZCamera::CreateCameraEx(nullptr, 0, 0, 0x30313030), nullptr);
    ZCamera* own = ZCamera::CreateCamera(4, ZC_INTERFACE_VERSION);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(ZC_OpenCamera(4), own);  // not entered in the table
    // The comparison above opened a second object for index 4. Opening it again returns that same
    // object, which is closed here, while the one made directly belongs to the test and is deleted
    // by it.
    ZC_CloseCamera(ZC_OpenCamera(4));
    delete own;
}

TEST(Library, NoCameraGivesAnUninitialisedObject) {
    Rig rig("zcam-nocam");
    rig.W.ConnectOk = false;
    ZCamera* c = ZC_OpenCamera(0);
    // A missing camera is not reported by a null pointer. The caller gets an object, must ask
    // whether it is initialised, and still has to close it.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ZC_IsInitialised(c), 0);
    ZC_CloseCamera(c);
}

TEST(Library, UnloadDeletesTheCamerasBeforeTheUiThreadStops) {
    Rig rig("zcam-unload");
    // The pointers are dropped on purpose: the table holds both cameras, and unloading has to find
    // and delete them.
    ZC_OpenCamera(7);
    ZC_OpenCamera(9);
    ASSERT_TRUE(zcam::UiThreadRunning());
    zcam::UnloadCameras();
    EXPECT_EQ(rig.Traced("Deleted camera object"), 2u);
    EXPECT_FALSE(zcam::UiThreadRunning());
}

TEST(Library, AnyThreadMayDeleteACamera) {
    Rig rig("zcam-otherthread");
    ZCamera* c = ZC_OpenCamera(1);
    // Joining at once makes sure that the deletion is complete before its trace is counted.
    std::thread([c] { ZC_CloseCamera(c); }).join();
    EXPECT_EQ(rig.Traced("Deleted camera object"), 1u);
}

}  // namespace
