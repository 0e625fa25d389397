// The shared library as a caller binds it: the exported functions by name,
// nothing of its inside, and the simulator found beside it when
// ZCAMERA_SIMULATOR names a scenario.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zcamera.h"

namespace {

namespace fs = std::filesystem;

// These are the names as dlsym sees them. The ZC_ ones are plain C names, while those starting
// with _Z are C++ names mangled with their parameter types: _Z14QueueAveragingP7ZCamerai is
// QueueAveraging(ZCamera*, int). Changing a parameter type of such a function therefore changes
// its entry here, even when its readable name stays.
const char* const kExports[] = {
    "ZC_RegCam",
    "ZC_CPUID",
    "ZC_OpenCamera",
    "ZC_CloseCamera",
    "ZC_IsInitialised",
    "ZC_GetWidth",
    "ZC_GetHeight",
    "ZC_GetMaxWidth",
    "ZC_GetMaxHeight",
    "ZC_IsCapturing",
    "ZC_StartCapture",
    "ZC_CaptureImage",
    "ZC_StopCapture",
    "ZC_SetCaptureTimeout",
    "ZC_StartFastCapture",
    "ZC_GetFastCaptureFrameCount",
    "ZC_SetFastCaptureFrameCount",
    "ZC_SetFastCaptureFrameIndex",
    "ZC_WaitFastCapture",
    "ZC_StopFastCapture",
    "ZC_AddImageFilter",
    "ZC_MsgImageFilter",
    "ZC_RemImageFilter",
    "ZC_IsFilterRunning",
    "ZC_SetColourMode",
    "ZC_GetColourMode",
    "ZC_LoadColourProfile",
    "ZC_GetValue",
    "ZC_GetBitSize",
    "ZC_GetFrame",
    "ZC_GetFrameSizeInBytes",
    "ZC_CopyFrameBuffer",
    "ZC_CopyFrameBuffer8",
    "ZC_CopyFrameBuffer32",
    "ZC_GetFrameCount",
    "ZC_GetFrameRate",
    "ZC_SaveImageBitmap",
    "ZC_SaveImageCSV",
    "ZC_LoadCorrectionFile",
    "ZC_LoadCorrectionData",
    "ZC_LoadFromFile",
    "ZC_SaveToFile",
    "ZC_LoadFromCamera",
    "ZC_SaveToCamera",
    "ZC_EraseCamera",
    "ZC_SaveUserDataToCamera",
    "ZC_LoadUserDataFromCamera",
    "ZC_SetImageSource",
    "ZC_GetImageSource",
    "ZC_GetTemperature",
    "ZC_SetIntegrationTime",
    "ZC_GetIntegrationTime",
    "ZC_SetTriggerDelay",
    "ZC_GetTriggerDelay",
    "ZC_SetFan",
    "ZC_GetFan",
    "ZC_SetCaptureMode",
    "ZC_GetCaptureMode",
    "ZC_SetWindowOfInterest",
    "ZC_GetWindowOfInterest",
    "ZC_SetADCVIN",
    "ZC_GetADCVIN",
    "ZC_SetADCVIN16BitADC",
    "ZC_GetADCVIN16BitADC",
    "ZC_SetADCVREF",
    "ZC_GetADCVREF",
    "ZC_SetADCVREF16BitADC",
    "ZC_GetADCVREF16BitADC",
    "ZC_SetVDETCOM",
    "ZC_GetVDETCOM",
    "ZC_SetCoolingTemperature",
    "ZC_GetCoolingTemperature",
    "ZC_LoadVideoLogic",
    "ZC_GetLogic",
    "ZC_SetPWM",
    "ZC_GetPWM",
    "ZC_SetPID",
    "ZC_GetPID",
    "ZC_SetXInvert",
    "ZC_SetYInvert",
    "ZC_SetLineRepeatEnabled",
    "ZC_SetRefOutEnabled",
    "ZC_SetResetEnabled",
    "ZC_SetSkimEnabled",
    "ZC_SetPower",
    "ZC_SetCurrent",
    "ZC_SetOutputFactor",
    "ZC_SetBias",
    "ZC_SetITR",
    "ZC_SetLowGain",
    "ZC_SetMultipleReadouts",
    "ZC_SetNonDestructiveReadout",
    "ZC_SetBandwidth",
    "ZC_SetPixelCorrection",
    "ZC_SetGain",
    "ZC_SetColumnBuffer",
    "ZC_GetXInvert",
    "ZC_GetYInvert",
    "ZC_GetLineRepeatEnabled",
    "ZC_GetRefOutEnabled",
    "ZC_GetResetEnabled",
    "ZC_GetSkimEnabled",
    "ZC_GetPower",
    "ZC_GetCurrent",
    "ZC_GetOutputFactor",
    "ZC_GetBias",
    "ZC_GetITR",
    "ZC_GetLowGain",
    "ZC_GetMultipleReadouts",
    "ZC_GetNonDestructiveReadout",
    "ZC_GetBandwidth",
    "ZC_GetPixelCorrection",
    "ZC_GetGain",
    "ZC_GetColumnBuffer",
    "ZC_SetShutter",
    "ZC_GetShutter",
    "ZC_QUNOSetOffset",
    "ZC_QUNOGetOffset",
    "ZC_QUNOSetFID",
    "ZC_QUNOGetFID",
    "ZC_QUNOSetEBAS",
    "ZC_QUNOGetEBAS",
    "ZC_QUNOSetGain",
    "ZC_QUNOGetGain",
    "ZC_SetGainCamera",
    "ZC_GetGainCamera",
    "ZC_SetOffset",
    "ZC_GetOffset",
    "ZC_DRUMELSetPrecharge",
    "ZC_DRUMELGetPrecharge",
    "ZC_DRUMELSetUnityGain",
    "ZC_DRUMELGetUnityGain",
    "ZC_DRUMELSetFlash",
    "ZC_DRUMELGetFlash",
    "ZC_LoadCalibrationPack",
    "ZC_SetCalibrationPack",
    "ZC_SetVrefTopBottom",
    "ZC_GetVrefTopBottom",
    "ZC_SetSampleTime",
    "ZC_GetSampleTime",
    "ZC_SetClockTime",
    "ZC_GetClockTime",
    "ZC_SetResetTime",
    "ZC_GetResetTime",
    "ZC_SetAutoZeroTime",
    "ZC_GetAutoZeroTime",
    "ZC_SetShortWaitTime",
    "ZC_GetShortWaitTime",
    "ZC_SetVCommon16BitADC",
    "ZC_GetVCommon16BitADC",
    "ZC_SetPixelSelection",
    "ZC_GetPixelSelection",
    "ZC_SetSelectedADC",
    "ZC_GetSelectedADC",
    "ZC_SetNumberOfLines",
    "ZC_GetNumberOfLines",
    "ZC_SetDoubleSamplingNoiseDeduction",
    "ZC_GetDoubleSamplingNoiseDeduction",
    "ZC_SetCameraRate",
    "ZC_GetCameraRate",
    "ZC_SetTriggerOut",
    "ZC_SetTriggerModeOut",
    "ZC_GetTriggerModeOut",
    "ZC_GetPaletteNdx",
    "ZC_Blit",
    "ZC_BlitX",
    "_ZN7ZCamera12CreateCameraEjj",
                                "_ZN7ZCamera14CreateCameraExEPFjljllEljj",
                                "_Z12ZFltGetValueP7ZCameraiii",
                                "_Z12ZFltSaveDataP7ZCameraiPKc",
                                "_Z12ZFltLoadDataP7ZCameraiPKc",
                                "_Z20ZFltADUToTemperatureP7ZCameraiiPd",
                                "ZC_FLT_QueueSoftwareCorrection",
                                "ZC_FLT_QueueFPNRemoval",
                                "ZC_FLT_QueueAveraging",
                                "ZC_FLT_QueueDeviation",
                                "ZC_FLT_QueueTemperatureCorrection",
                                "ZC_FLT_QueueFreeze",
                                "ZC_FLT_QueueGamma",
                                "ZC_FLT_QueueHistoStretch",
                                "ZC_FLT_QueueSmoothing",
                                "_Z26QueueTemperatureCorrectionP7ZCamerai",
                                "_Z15QueueFPNRemovalP7ZCamera",
                                "_Z23QueueSoftwareCorrectionP7ZCamera",
                                "_Z14QueueAveragingP7ZCamerai",
                                "_Z14QueueDeviationP7ZCamera",
                                "_Z11QueueFreezeP7ZCameraPti",
                                "_Z10QueueGammaP7ZCamera",
                                "_Z17QueueHistoStretchP7ZCamera",
                                "_Z14QueueSmoothingP7ZCamera",
                                "_Z15ZC_PeakDetectorPKiPbRiS2_S2_iii"};

// KS_BIN_DIR has to be set to the directory that holds the library, because a std::string cannot
// be built from the null that getenv returns for an unset variable.
std::string LibraryPath() { return std::string(std::getenv("KS_BIN_DIR")) + "/libzcamera.so"; }

TEST(Exports, TheExportedFunctionsAndNothingElse) {
    // RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency
    // fails here with dlerror's text and not at some later call. RTLD_LOCAL keeps its symbols out
    // of the global scope, and the lookups below go through the handle.
    void* lib = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // EXPECT lets the loop run on after a missing name, so one run reports all of them.
    for (const char* name : kExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // This is the mangled form of zcam::ZCC_Open(int). A null result means that the function
    // cannot be looked up through the library's handle.
    EXPECT_EQ(dlsym(lib, "_ZN4zcam8ZCC_OpenEi"), nullptr) << "the transport stays inside";
    dlclose(lib);
}

TEST(Exports, RegCamOnTheSimulatedBusBesideTheLibrary) {
    // The process id keeps test processes running side by side from sharing one scenario file.
    const fs::path scenario = fs::temp_directory_path() / ("zcam-exports-" + std::to_string(getpid()));
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the library is asked for a camera.
    std::ofstream(scenario) << "clock = virtual\n[camera]\nproduct = 0x8108\n[camera]\nproduct = 0x8640\n"
                               "serial = 1234567\nserial_block = quorix\n";
    // The variable has to be set before the first ZC_RegCam call below, which is to find the
    // simulated cameras and no real bus.
    setenv("ZCAMERA_SIMULATOR", scenario.c_str(), 1);
    uint16_t product = 0;
    uint32_t serial = 0;
    // The caller counts its cameras by index; the system's model is 0x8640.
    EXPECT_EQ(ZC_RegCam(0, 0, &product, &serial), 0u);
    // The first camera section gives no serial, so just the product is compared for index 0.
    EXPECT_EQ(product, 0x8108);
    EXPECT_EQ(ZC_RegCam(1, 0, &product, &serial), 0u);
    EXPECT_EQ(product, 0x8640);
    EXPECT_EQ(serial, 1234567u);
    // The scenario describes two cameras, so index 2 is the first one past the end. Index 31 shows
    // that an index far beyond it gets the same code, 10005.
    EXPECT_EQ(ZC_RegCam(2, 0, &product, &serial), 10005u);
    EXPECT_EQ(ZC_RegCam(31, 0, &product, &serial), 10005u);
    fs::remove(scenario);
}

}  // namespace

namespace {

// Through the flat exports as the camera library binds them: the camera's
// object exists without a camera, and the table hands out one object per index.
TEST(Exports, OpenCameraWithoutACamera) {
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end.
    const fs::path old = fs::current_path();
    const fs::path folder = fs::temp_directory_path() / ("zcam-exports-open-" + std::to_string(getpid()));
    fs::create_directories(folder / "data");
    // From here on relative paths resolve inside the test's own folder, and the next line moves
    // the per-user configuration there as well. Files of the person running the test neither
    // influence the result nor get changed.
    fs::current_path(folder);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    // The two calls mark the edge of the index range: 256 gives null, 255 still gives an object.
    EXPECT_EQ(ZC_OpenCamera(256), nullptr);
    ZCamera* c = ZC_OpenCamera(255);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ZC_OpenCamera(255), c);
    EXPECT_EQ(ZC_IsInitialised(c), 0);
    // A missing camera shows as 10001 here, while the calls below that need a camera family answer
    // 10004. A caller can tell the two apart, so the codes must not be merged.
    EXPECT_EQ(ZC_SetIntegrationTime(c, 100), 10001u);
    uint8_t red = 1, green = 1, blue = 1;
    // A null pointer for one colour part is accepted: the call still succeeds and writes red,
    // which goes from 1 to 0.
    EXPECT_EQ(ZC_GetPaletteNdx(c, 0, &red, nullptr, &blue), 0u);
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 1);
    // The start reports nothing that is checked here; what counts is that without a camera the
    // capturing state stays 0.
    ZC_StartCapture(c);
    EXPECT_EQ(ZC_IsCapturing(c), 0);
    // No family answers here: the offset under both its names, and no ring.
    uint32_t offset = 3, qunoOffset = 3;
    // Both variables start at 3, a value no call here sets, so a getter that wrote something
    // despite its error would show in the comparisons below.
    EXPECT_EQ(ZC_SetOffset(c, 7), 10004u);
    EXPECT_EQ(ZC_QUNOSetOffset(c, 7), 10004u);
    EXPECT_EQ(ZC_GetOffset(c, &offset), 10004u);
    EXPECT_EQ(ZC_QUNOGetOffset(c, &qunoOffset), 10004u);
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(qunoOffset, 3u);
    EXPECT_EQ(ZC_GetFastCaptureFrameCount(c), 0u);
    EXPECT_EQ(ZC_SetFastCaptureFrameIndex(c, -2), 10004u);
    EXPECT_EQ(ZC_SetTriggerOut(c, 1), 10004u);
    ZC_CloseCamera(c);
    EXPECT_EQ(ZCamera::CreateCamera(0, 0x30303030), nullptr);
    // Null is accepted as the argument. SSE2 is part of the x86-64 baseline, so its bit has to be
    // set on such a machine whatever the processor model.
    EXPECT_NE(ZC_CPUID(nullptr) & ZC_CPU_SSE2, 0u);
    unsetenv("XDG_CONFIG_HOME");
    // The process leaves the folder before the folder is deleted, and later tests start from the
    // directory they expect.
    fs::current_path(old);
    fs::remove_all(folder);
}

}  // namespace
