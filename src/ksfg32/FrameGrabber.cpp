// Initialisation, close and the fgInit commands.
#include "ksfg32/FrameGrabber.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ksfg32/DemoCamera.h"
#include "ksfg32/IniValues.h"
#include "ksimg32.h"
#include "profile.h"

namespace ksfg {

namespace {

// The folder of the module that holds this code: the program folder when
// the library is loaded from it.
std::string ModuleFolder() {
    Dl_info info{};
    // The address of a function in this library tells dladdr which module to report. A failure
    // gives an empty folder, which JoinPath turns into the bare file name, so the demo frame path
    // becomes relative to the current folder.
    if (dladdr(reinterpret_cast<void*>(&TheFrameGrabber), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    const auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return {};
    return path.parent_path().string();
}

// The local settings file: the current folder and "ovtwin.ini", at most 200
// characters.
std::string LocalSettingsPath() {
    std::error_code ec;
    const std::string path = JoinPath(std::filesystem::current_path(ec).string(), "ovtwin.ini");
    // If current_path failed, the join above produced only the bare file name, so ec is checked
    // here along with the length.
    if (ec || path.size() > 200) return {};
    return path;
}

void FillText(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    // Copies at most size - 1 characters, so the last zero from the memset stays as the
    // terminator; size must be at least 1.
    std::strncpy(field, text, size - 1);
}

}  // namespace

FrameGrabber& TheFrameGrabber() {
    static FrameGrabber instance;
    return instance;
}

FrameGrabber::FrameGrabber() : programFolder_(ModuleFolder()) {
    config_.RecordSize = kCaptureConfigExchanged;
    config_.Reserved0 = 529;
    std::memset(config_.Serial, ' ', sizeof config_.Serial);
    geometry_.RebuildRoiDefaults();
    acquisition_.Attach(nullptr, nullptr, &geometry_.Parity());
}

FrameGrabber::~FrameGrabber() { Close(); }

// Null goes back to the system cameras. The source is not owned, and a change reaches the camera
// list at the next Initialise, which builds the list from it.
void FrameGrabber::SetCameraSource(CameraSource* source) { source_ = source ? source : &systemCameras_; }

// The listed cameras that still answer: an unplugged camera stays in the
// list until the close (its section is still written) but is not counted.
int32_t FrameGrabber::NumOpenCameras() const { return cameras_ ? cameras_->CountPresent() : 0; }

uint16_t FrameGrabber::Init(int32_t command, intptr_t mode, void* record) {
    // Only the low 16 bits select the command: 0x10007 is handled as 7.
    switch (command & 0xFFFF) {
        case FGM_INIT:
            return Initialise(mode, static_cast<const char*>(record));
        case FGM_EXIT:
            Close();
            return 0;
        case FGM_VIDEO_STANDARD:
            return VideoStandardCommand(mode, record);
        case FGM_BOARD_INFO:
            return BoardInfoCommand(mode, record);
        case 7:
            return 0;
        case FGM_OPEN_LIMIT:
            openLimit_ = static_cast<int32_t>(mode);
            return 0;
        case FGM_VIRTUAL_MODE:
            return VirtualModeCommand(mode, static_cast<const char*>(record));
        default:
            return FG_NOT_SUPPORTED;
    }
}

uint16_t FrameGrabber::Initialise(intptr_t modeAddress, const char* envPath) {
    // A second start without a close first closes what the first one opened.
    Close();
    // Close returns at once when the grabber is already closed, so the workers are stopped here
    // for that case too.
    acquisition_.StopAllWorkers();
    closed_ = false;
    localSettingsPath_ = LocalSettingsPath();
    const std::string environment = envPath ? envPath : "ovtwenv.ini";

    systemCameras_.SetProgramFolder(programFolder_);
    cameras_ = std::make_unique<CameraList>(*source_);
    ReadCameraSection(localSettingsPath_);

    geometry_.SetResolution(CaptureGeometry::kNone);
    geometry_.SetFieldAlign(CaptureGeometry::kNone);
    grabMode_ = -1;
    ring_.SetCurrent(BufferRing::kNone);
    ring_.SetPosition(0);
    whiteLevel_ = 255;
    blackLevel_ = 238;

    // The virtual mode decides which cameras there are: Demo has its own.
    ReadHardwareSection(environment, 0);
    // The frame gets its full size before Attach hands its address to the acquisition below;
    // resizing it while attached could move the samples under the workers.
    workingFrame_.assign(kWorkFrameSamples, 0);
    const uint16_t status = OpenCameras();
    cameraProblem_ = source_->Problems();
    PrepareCurrentCamera();

    channel_ = 0;
    geometry_.SelectTable(kTableDigital);
    geometry_.SetRow(1);
    previewLine_.fill(0);
    blackLevel_ = 238;
    whiteLevel_ = 255;
    acquisition_.Attach(cameras_.get(), workingFrame_.data(), &geometry_.Parity());

    // A warning goes back to the caller but is not kept in sticky_; any other status is.
    sticky_ = status == FG_INIT_WARNING ? 0 : status;
    // The mode argument serves as an address here: 0 skips the output, anything else must point to
    // a writable int32_t.
    if (modeAddress != 0) *reinterpret_cast<int32_t*>(modeAddress) = virtualMode_;
    return status;
}

// Demo mode adds the demo camera alone; the other modes go through the USB cameras and then the
// infrared ones. There the result is the status of the last open attempt, or 0 when no camera was
// counted.
uint16_t FrameGrabber::OpenCameras() {
    config_.CameraNumber = 0;
    virtualFramePath_.clear();
    if (virtualMode_ == FG_VIRTUAL_DEMO) {
        const std::string path = JoinPath(programFolder_, KSFG_DEMO_FRAME_FILE);
        const uint16_t status = cameras_->AddCamera(std::make_unique<DemoCamera>(path));
        if (cameras_->Count() > 0) virtualFramePath_ = path;
        return status;
    }
    systemCameras_.SetLive(virtualMode_ == FG_VIRTUAL_LIVE);
    uint16_t status = 0;
    int32_t cameraNumber = 0;
    for (int32_t kind : {kKindUsbCamera, kKindInfraredCamera}) {
        const int32_t n = cameras_->CountCameras(kind);
        bool stopped = false;
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t before = cameras_->Count();
            status = cameras_->OpenCamera(kind, i);
            // Any positive openLimit_, whatever its size, ends this kind after its first added
            // camera; the next kind still gets its turn.
            if (openLimit_ > 0 && cameras_->Count() > before) {
                stopped = true;
                break;
            }
        }
        // Each kind with cameras adds its count less one: 3 USB and 2 infrared cameras give 2 + 1
        // = 3. A kind stopped by the limit adds 0.
        if (n > 0) cameraNumber += (stopped ? 1 : n) - 1;
    }
    config_.CameraNumber = static_cast<int16_t>(cameraNumber);
    return status;
}

void FrameGrabber::PrepareCurrentCamera() {
    cameras_->Initialize();
    cameras_->EnableStream(0);
    modelCodeAtInit_ = cameras_->GetModelCode();
    const std::string serial = cameras_->GetSerial();
    // The serial field is padded with blanks and gets no terminator; a longer serial is cut to the
    // field size.
    std::memset(config_.Serial, ' ', sizeof config_.Serial);
    std::memcpy(config_.Serial, serial.data(), std::min<size_t>(serial.size(), sizeof config_.Serial));
    HandOverLevelTable(cameras_->Current());
    cameras_->EnableStream(1);
}

void FrameGrabber::HandOverLevelTable(CameraDevice* camera) {
    localTable1_.assign(kCorrectionEntries, 0);
    localTable2_.assign(kCorrectionEntries, 0);
    // Without a camera, or when its copy reports failure, both tables become the identity (entry
    // 100 holds 100), which also overwrites anything a failed copy left behind. Only the second
    // table is handed on.
    if (!camera || camera->CopyCorrectionTables(localTable1_.data(), localTable2_.data()) != 0) {
        for (int i = 0; i < kCorrectionEntries; ++i) {
            localTable1_[size_t(i)] = static_cast<uint16_t>(i);
            localTable2_[size_t(i)] = static_cast<uint16_t>(i);
        }
    }
    const LevelTableHandler handler = levelTableHandler_ ? levelTableHandler_ : &bgmHandler;
    handler(kBgmSetLevelTable, reinterpret_cast<intptr_t>(localTable2_.data()), 0);
}

// The workers stop first and the acquisition then drops its pointers, because the frame and the
// camera list they point to are freed afterwards. A repeated call does nothing, so Initialise and
// the destructor can both call it freely.
void FrameGrabber::Close() {
    if (closed_) return;
    acquisition_.StopAllWorkers();
    acquisition_.Attach(nullptr, nullptr, &geometry_.Parity());
    // The frame file of virtual mode is the shipped demo file: it stays.
    virtualFramePath_.clear();
    // Swapping with an empty vector releases the memory; clear() would keep the capacity.
    std::vector<uint16_t>().swap(workingFrame_);
    cameras_.reset();
    closed_ = true;
    sticky_ = FG_NO_CAMERA;
}

uint16_t FrameGrabber::VideoStandardCommand(intptr_t mode, void* record) {
    if (!record) return FG_BAD_RECORD;
    uint32_t& standard = *static_cast<uint32_t*>(record);
    switch (mode) {
        case FG_GET:
            standard = config_.ModeWord & kFgVideoStandardMask;
            return 0;
        case FG_QUERY:
            return standard == kFgVideoDigital ? 0 : FG_NOT_SUPPORTED;
        case FG_SET:
            config_.ModeWord = (config_.ModeWord & kFgVideoStandardMask) | standard;
            return ApplyVideoStandard(standard) ? 0 : FG_NO_CAMERA;
        default:
            return FG_BAD_MODE;
    }
}

uint16_t FrameGrabber::BoardInfoCommand(intptr_t mode, void* record) {
    // A query needs no record, so it is answered before the record check.
    if (mode == FG_QUERY) return 0;
    if (mode != FG_GET) return FG_BAD_MODE;
    if (!record) return FG_BAD_RECORD;
    BoardInfo& info = *static_cast<BoardInfo*>(record);
    const char* name = virtualMode_ == FG_VIRTUAL_DEMO       ? "Demo"
                       : virtualMode_ == FG_VIRTUAL_ANALYSIS ? "Analysis"
                                                             : "Tarnovelle Digital";
    FillText(info.BoardName, sizeof info.BoardName, name);
    FillText(info.BoardVersion, sizeof info.BoardVersion, "4.1");
    FillText(info.DriverVersion, sizeof info.DriverVersion, "3.0.0");
    info.MemoryBase = virtualMode_ == FG_VIRTUAL_LIVE ? 0xD0000000u : 0u;
    info.MemoryEnd = info.MemoryBase;
    info.Width = static_cast<int16_t>(geometry_.CurrentRow().Width);
    info.Reserved0 = 0;
    info.Reserved1 = 64;
    info.Reserved2 = 4;
    return 0;
}

uint16_t FrameGrabber::VirtualModeCommand(intptr_t mode, const char* path) {
    const std::string file = path ? path : "ovtwenv.ini";
    switch (mode) {
        case FG_GET:
            // The current mode is passed as the default here, while Initialise passes 0.
            ReadHardwareSection(file, virtualMode_);
            return 0;
        case FG_SET:
            WriteHardwareSection(file);
            return 0;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

}  // namespace ksfg
