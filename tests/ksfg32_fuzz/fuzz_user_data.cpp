// Feeds the infrared camera with any user-data file from its camera: the
// file is read (0 or 18), both curves are read, and writing the serial back
// changes line 130 alone, every other byte kept, or leaves a file of fewer
// than 130 lines as it was. The camera library is a stand-in whose stored
// user data is the input.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "ksfg32/QuorixCamera.h"
#include "ks_types.h"

namespace {

// Holds the current input. The fuzz entry fills it before each load, and the load callback, which
// captures nothing, writes it to the path it is given.
std::string gStored;

std::shared_ptr<const ksfg::ZcamApi> StandIn() {
    auto api = std::make_shared<ksfg::ZcamApi>();
    // An opaque non-null handle; no callback here dereferences it.
    api->OpenCamera = [](uint32_t) { return reinterpret_cast<ZCamera*>(0x1000); };
    api->CloseCamera = [](ZCamera*) {};
    api->IsInitialised = [](ZCamera*) -> uint8_t { return 1; };
    api->IsCapturing = [](ZCamera*) -> uint8_t { return 0; };
    api->GetWidth = [](ZCamera*) -> uint32_t { return 320; };
    api->GetHeight = [](ZCamera*) -> uint32_t { return 256; };
    api->GetBitSize = [](ZCamera*) -> uint8_t { return 14; };
    api->StartCapture = [](ZCamera*) {};
    api->StopCapture = [](ZCamera*) {};
    api->SetCaptureMode = [](ZCamera*, int32_t) -> uint32_t { return 0; };
    api->SetCaptureTimeout = [](ZCamera*, int32_t) -> uint32_t { return 0; };
    api->CopyFrameBuffer = [](ZCamera*, void*, uint32_t) -> uint32_t { return 0; };
    api->AddImageFilter = [](ZCamera*, ZC_FilterCallback, intptr_t) -> int32_t { return 1; };
    api->RemImageFilter = [](ZCamera*, int32_t) {};
    api->SetIntegrationTime = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    // The comma expression stores the value first and then returns 0 as the status.
    api->GetIntegrationTime = [](ZCamera*, uint32_t* us) -> uint32_t { return *us = 1000, 0; };
    api->SetLowGain = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->GetLowGain = [](ZCamera*, uint32_t* on) -> uint32_t { return *on = 1, 0; };
    api->SetTriggerDelay = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->GetTriggerDelay = [](ZCamera*, uint32_t* d) -> uint32_t { return *d = 0, 0; };
    api->SetTriggerOut = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetADCVIN = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetADCVREF = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetPID = [](ZCamera*, uint32_t, uint32_t, uint32_t) -> uint32_t { return 10004; };
    api->SetFan = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->SetCoolingTemperature = [](ZCamera*, uint32_t) -> uint32_t { return 0; };
    api->LoadUserDataFromCamera = [](ZCamera*, const char* path) -> uint32_t {
        fuzzsupport::WriteFile(path, reinterpret_cast<const uint8_t*>(gStored.data()), gStored.size());
        return 0;
    };
    // Reports success and stores nothing, so the effect of a save is judged from the file on disk
    // alone.
    api->SaveUserDataToCamera = [](ZCamera*, const char*) -> uint32_t { return 0; };
    return api;
}

// Binary mode keeps "\r\n" as two bytes, which the byte-for-byte comparisons depend on. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first call builds and initialises the camera and later calls return the same object, so its
// state carries over from one input to the next.
ksfg::QuorixCamera& Camera() {
    // Kept for the whole run; its destructor would store the last input.
    static ksfg::QuorixCamera* camera = [] {
        auto* c = new ksfg::QuorixCamera(StandIn(), 0);
        c->Initialize(fuzzsupport::ScratchFolder());
        return c;
    }();
    return *camera;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ksfg::QuorixCamera& camera = Camera();
    gStored.assign(reinterpret_cast<const char*>(data), size);
    const uint16_t status = camera.LoadUserData();
    // Arbitrary bytes need not hold a usable calibration, so that status is as acceptable as 0.
    if (status != 0 && status != FG_NEEDS_CALIBRATION) fuzzsupport::Broken("a user-data read gave another result");
    ksfg::CorrectionPoint points[32];
    // Both curves go into the same array, the second over the first, because just the two statuses
    // matter.
    if (camera.ReadCurvePoints("LUT", points) != 0 || camera.ReadCurvePoints("BLUT", points) != 0)
        fuzzsupport::Broken("a curve of a written file was not read");
    // This equality also lets the code below work out line positions in gStored instead of in the
    // file.
    if (ReadFile(camera.UserDataPath()) != gStored) fuzzsupport::Broken("the file is not what the camera holds");

    // Line 130 and where its text lies.
    size_t begin = 0;
    bool has130 = true;
    for (int line = 1; line < 130 && has130; ++line) {
        const size_t nl = gStored.find('\n', begin);
        if (nl == std::string::npos) has130 = false;
        else begin = nl + 1;
    }
    has130 = has130 && begin < gStored.size();
    const std::string serial = camera.GetSerial();
    const uint16_t saved = camera.SaveUserData();
    const std::string after = ReadFile(camera.UserDataPath());
    // A serial of more than 8 characters does not fit the field, so the save must fail and keep
    // the bytes, just as for a short file.
    if (!has130 || serial.size() > 8) {
        if (saved == 0 || after != gStored) fuzzsupport::Broken("a file without a line 130 was changed");
        return 0;
    }
    size_t end = gStored.find('\n', begin);
    if (end == std::string::npos) end = gStored.size();
    if (end > begin && gStored[end - 1] == '\r') --end;
    std::string padded = serial;
    // The serial has at most 8 characters here, so this pads and does not cut: "AB12" gets four
    // spaces. The old text is replaced whole, so the file's length may change.
    padded.resize(8, ' ');
    if (after != gStored.substr(0, begin) + padded + gStored.substr(end))
        fuzzsupport::Broken("writing the serial changed more than line 130");
    return 0;
}
