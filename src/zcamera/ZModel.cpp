/*
 * Prepares a camera for use in two stages that share one ZCameraState. SetDefaults reads the
 * configuration, asks for the product identifier, picks the model row and fills in sizes, defaults
 * and logic paths. LoadLogic and LoadVideoLogic then find the files and send them through the
 * transport, falling back on the install folder that SetDefaults stored, so SetDefaults has to run
 * first. Progress of both uploads reaches the library-wide callback through PostStatus.
 */
#include "zcamera/ZModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "zcamera/ZConfig.h"
#include "zcamera/ZPaths.h"
#include "zcamera/ZPause.h"
#include "zcamera/ZPrompt.h"
#include "zcamera.h"

namespace zcam {

namespace {

namespace fs = std::filesystem;

// Products whose video logic LoadVideoLogic hands to the transport as a file. Others, such as
// 0x8640, get it streamed byte by byte as command words.
constexpr uint16_t kTransportVideoLogic[] = {0x080C, 0x140A, 0x140B, 0x8119, 0x8120, 0x8631, 0x8632, 0x8636};

bool Exists(const std::string& libraryPath) {
    // The error_code overload makes a missing or unreadable path answer false instead of throwing;
    // a folder answers false too.
    std::error_code ec;
    return fs::is_regular_file(MapPath(libraryPath), ec);
}

// ".\ttb\ntsc_8640.ttb", or the same below the install folder when that one is missing.
std::string VideoCandidate(const std::string& installDir, const char* standard, uint32_t product) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%x.ttb", standard, product);
    const std::string local = std::string(".\\ttb\\") + name;
    // The install path is returned untested, so the caller must check it again. The %x gives
    // lower-case digits: 0x810A with "ntsc" asks for ntsc_810a.ttb.
    return Exists(local) ? local : installDir + "\\ttb\\" + name;
}

// A simulated camera's bus brings the made-up logic files its cameras take:
// the one of the asked file's name, when the bus has it. A bus of real
// cameras brings none, so a real camera gets only the files of ttb/ and the
// install folder.
std::string StandInLogic(const ZCameraState& c, const std::string& path) {
    if (!c.Transport || !c.Transport->Backend) return {};
    const std::string folder = c.Transport->Backend->StandInLogicFolder();
    if (folder.empty()) return {};
    const std::string name = fs::path(MapPath(path)).filename().string();
    if (name.empty()) return {};
    const std::string standIn = folder + "\\" + name;
    return Exists(standIn) ? standIn : std::string();
}

void ProgressHook(void* user, uint32_t done, uint32_t total) {
    PostStatus(static_cast<ZCameraState*>(user)->ProgressKind, done, total);
}

}  // namespace

// The transport keeps the address of the camera state, so that object must neither move nor be
// destroyed while the transport can still report. ProgressHook reads ProgressKind at each report,
// which is why the kind is set before an upload begins.
void HookProgress(ZCameraState& c, uint32_t kind) {
    c.ProgressKind = kind;
    if (c.Transport) {
        c.Transport->Progress = ProgressHook;
        c.Transport->ProgressUser = &c;
    }
}

bool CmdFPGA(ZCameraState& c, uint16_t word, const char* description) {
    if (!c.Transport) return false;
    // Shortened to 32 bits for the trace text only; the call itself gets the full pointer.
    const auto handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(c.Transport));
    c.Trace.Trace("> ZCC_CmdFPGA(0x%X, 0x%X) (%s)", handle, word, description);
    int32_t r = ZCC_CmdFPGA(c.Transport, word);
    c.Trace.Trace("< ZCC_CmdFPGA(0x%X, 0x%X) (%s) = %d", handle, word, description, r);
    return r == 0;
}

uint32_t SetDefaults(ZCameraState& c) {
    auto config = ZConfig::Open();
    // Without an installation folder in the configuration the logic files
    // are looked for beside the library.
    c.InstallDir = InstallDirectory(config ? &*config : nullptr);
    if (!config) return ZC_ERR_NOT_SUPPORTED;

    uint16_t product = 0;
    uint32_t serial = 0;
    const uint32_t found = ZC_RegCam(c.CameraIndex, 0, &product, &serial);
    c.ModelRow = 0;
    c.LogicPath.clear();
    // When no camera answers, row 0 and an empty logic path stay in place and the defaults below
    // are still filled in. A return of 0 therefore does not prove that a model was recognised.
    if (found == 0) {
        FindModelRow(product, &c.ModelRow);
        c.LogicPath = std::string(".\\ttb\\") + c.Row().LogicFile;
        // Row 0 is the table's placeholder, so index 0 after the search means an unknown product.
        // The user is told, and setup goes on with that row's 320 x 256 pixels and 12 bits.
        if (c.ModelRow == 0) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "This camera has an invalid product identifier (0x%X)\r\n\r\nThis camera model might be "
                          "newer than the API installed on your computer.",
                          product);
            Prompt(text, "Z-Camera API");
            c.Trace.Trace("*** This camera has an *INVALID* product identifier!");
            c.LogicPath = ".\\ttb\\unknown.ttb";
        }
    }
    const ZModelRow& row = c.Row();
    c.InterfaceName = row.InterfaceName;
    c.BitsPerPixel = row.BitsPerPixel;
    // The number of bits beyond eight: 12 bits give 4, 14 give 6, 16 give 8, and the 8-bit row
    // gives 0.
    c.Shift = row.BitsPerPixel - 8;
    c.TemperatureConverter = row.TemperatureConverter;
    c.MaxWidth = row.Width;
    c.MaxHeight = row.Height;
    c.ReadoutSelector = row.ReadoutSelector;
    c.Family = row.Family;

    // The configured flag rules only from here; the invalid-identifier trace above went out under
    // the flag as it stood before.
    c.Trace.SetDebug(config->ReadNumber("Debug", 0) != 0);
    c.AutoEndPoint = config->ReadNumber("AutoEndPoint", 0) != 0;

    c.Width = c.MaxWidth;
    c.Height = c.MaxHeight;
    c.CaptureMode = c.DefaultCaptureMode = 2;
    c.CaptureModeSet = false;
    c.TemperatureOffset = 0;
    c.ColourMode = 0;
    c.LastFilterId = 0;
    c.P = c.I = c.D = 0;
    c.CoolingSetPoint = 300;
    c.X = c.Y = 0;
    c.AdcVin = 2650;
    c.AdcVref = 2250;
    c.VdetCom = 4090;
    c.IntegrationTime = (row.ProductId & 0xFFFF) == 0x8121 ? 5 : 1000;
    c.TriggerDelay = 0;
    c.Pwm = 0;
    c.Fan = 0;
    c.Capturing = false;
    c.ImageSource = 0;
    c.SensorFrameRate = 105;
    c.CameraRate = 100000;

    const uint32_t id = row.ProductId & 0xFFFF;
    const std::string ntsc = VideoCandidate(c.InstallDir, "ntsc", id);
    const std::string pal = VideoCandidate(c.InstallDir, "pal", id);
    // NTSC wins when both files exist; the path stays empty when neither does.
    c.VideoLogicPath = Exists(ntsc) ? ntsc : Exists(pal) ? pal : std::string();
    return 0;
}

uint32_t LoadLogic(ZCameraState& c, const std::string& path) {
    if (!c.Initialised) {
        c.Trace.Trace("!LoadLogic! Camera not initialised");
        return ZC_ERR_NOT_INITIALISED;
    }
    const std::string standIn = StandInLogic(c, path);
    c.LogicPath = standIn.empty() ? path : standIn;
    if (!Exists(c.LogicPath)) {
        c.Trace.Trace("Logic not found in %s, looking in z-control installation folder...", path.c_str());
        c.LogicPath = c.InstallDir + "\\" + path;
    }
    if (!Exists(c.LogicPath)) {
        c.Trace.Trace("Logic missing! Aborting!");
        std::error_code ec;
        const std::string absolute = fs::absolute(MapPath(c.LogicPath), ec).lexically_normal().string();
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Camera firmware file not found!\r\n\r\n(%s)\r\n\r\nPlease install the camera pack for the %s.",
                      absolute.c_str(), c.Row().ModelName);
        Prompt(text, "Z-Camera API");
        return ZC_ERR_NOT_FOUND;
    }
    c.Trace.Trace("Loading main camera logic file...");
    HookProgress(c, ZC_PROGRESS_MAIN_LOGIC);
    const auto handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(c.Transport));
    c.Trace.Trace("> ZCC_LoadFile(0x%X, %s);", handle, c.LogicPath.c_str());
    const int32_t r = ZCC_LoadFile(MapPath(c.LogicPath).c_str(), c.Transport, ZDstFPGA_Main);
    if (r != 0) {
        // A logic that did not arrive is not a loaded camera.
        c.Trace.Trace("< ZCC_LoadFile(0x%X, %s) FAILED", handle, c.LogicPath.c_str());
        return ZC_ERR_FAILED;
    }
    c.Trace.Trace("< ZCC_LoadFile(0x%X, %s) SUCCEEDED", handle, c.LogicPath.c_str());
    for (int i = 0; i < 3; ++i) CmdFPGA(c, 0xFFFD, "Resetting FPGA...");
    return 0;
}

uint32_t LoadVideoLogic(ZCameraState& c, const std::string& file) {
    const uint16_t product = static_cast<uint16_t>(c.Row().ProductId);
    if (std::find(std::begin(kTransportVideoLogic), std::end(kTransportVideoLogic), product) !=
        std::end(kTransportVideoLogic)) {
        // On this route the file argument plays no part: the transport gets the path SetDefaults
        // chose.
        HookProgress(c, ZC_PROGRESS_VIDEO_LOGIC);
        c.Trace.Trace("ZCC_LoadFile(m_hTransport, ZDstFPGA_Video, '%s');", c.VideoLogicPath.c_str());
        const int32_t r = ZCC_LoadFile(MapPath(c.VideoLogicPath).c_str(), c.Transport, ZDstFPGA_Video);
        c.Trace.Trace("ZCC_LoadFile(m_hTransport, ZDstFPGA_Video, '%s') = %d", c.VideoLogicPath.c_str(), r);
        PauseMs(100);
        return 0;
    }
    std::string path = c.InstallDir + "\\ttb\\" + file;
    if (!Exists(path)) path = file;
    std::ifstream in(MapPath(path), std::ios::binary);
    if (!in) return ZC_ERR_NOT_FOUND;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    c.VideoLogicPath = path;
    const bool tracing = c.Trace.Debug();
    // The stream sends one command per byte, so tracing is silenced for its length and the former
    // flag is put back at the end. An early return added in between would have to restore the
    // flag, LogicLoading, the packet size and the batch.
    c.Trace.SetDebug(false);
    c.LogicLoading = true;
    ZCC_Handle* h = c.Transport;
    if (h && h->Endpoint6Present) h->PacketSize = 512;
    ZCC_BeginBatch(h);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    PostStatus(ZC_PROGRESS_VIDEO_LOGIC, 0, length);
    ZCC_CmdFPGA(h, 0xFCE7);
    // Rounds up to the next multiple of four, adding one to four words even when the size already
    // is one: 10 bytes give 12 words, 8 bytes also give 12, and an empty file gives 4. Past the
    // end of the data the last byte is repeated, or zero for an empty file.
    const size_t words = (bytes.size() / 4 + 1) * 4;
    uint8_t last = 0;
    for (size_t i = 0; i < words; ++i) {
        if (i < bytes.size()) last = bytes[i];
        // The data byte travels in the low half of the word: 0x3C is sent as 0xFD3C.
        ZCC_CmdFPGA(h, static_cast<uint16_t>(0xFD00 | last));
        // One report per 256 words. The count includes the padding, so the closing report after
        // the loop is the one that states the exact length.
        if ((i + 1) % (64 * 4) == 0) PostStatus(ZC_PROGRESS_VIDEO_LOGIC, static_cast<intptr_t>(i + 1), length);
    }
    for (int i = 0; i < 40; ++i) ZCC_CmdFPGA(h, 0xFD00);
    ZCC_CmdFPGA(h, 0xFCE8);
    ZCC_CmdFPGA(h, 0xFCFF);
    ZCC_CmdFPGA(h, 0xFD00);
    PostStatus(ZC_PROGRESS_VIDEO_LOGIC, length, length);
    ZCC_EndBatch(h);
    if (h) h->PacketSize = kDefaultPacketSize;
    c.Trace.SetDebug(tracing);
    c.LogicLoading = false;
    return 0;
}

uint32_t GetLogic(const ZCameraState& c, char* destination, uint32_t size) {
    if (!destination) return ZC_ERR_FAILED;
    const size_t n = std::min<size_t>(size, c.LogicPath.size());
    std::memcpy(destination, c.LogicPath.data(), n);
    // The terminator is written only when there is room left. For a five-character path, size 6
    // gives a terminated string, size 5 gives all five characters without a terminator and still
    // returns 0, and size 4 gives four characters and ZC_ERR_RANGE.
    if (n < size) destination[n] = '\0';
    return size < c.LogicPath.size() ? ZC_ERR_RANGE : 0;
}

}  // namespace zcam
