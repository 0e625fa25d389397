/*
 * Owns the opened cameras and passes each command to the one selected by current_. Cameras enter
 * through OpenCamera or AddCamera, and both end in Append, which tests, stores, selects and
 * initializes them. Most setters hold lock_ during the device call, while getters and GrabFrame do
 * not. When the list is destroyed, the settings of its cameras are written to camera.ini.
 */
#include "ksfg32/CameraList.h"

#include <optional>

#include "durable.h"

#include "ksfg32/IniValues.h"

namespace ksfg {

CameraList::CameraList(CameraSource& source) : source_(source), folder_(UserDataFolder()) {}

CameraList::~CameraList() {
    // The file holds exactly the sections of the cameras of this run; it is
    // built beside the old one and replaces it whole.
    std::optional<durable::Replacement> file;
    // An empty name means there is no replacement file to write, either for want of a folder or
    // because it could not be set up; the cameras are then released without saving.
    std::string fileName;
    if (!folder_.empty()) {
        file.emplace(JoinPath(folder_, "camera.ini"));
        // SaveCameraSection takes folder and name separately, so only the part after the last
        // slash is kept. Without a slash, npos + 1 wraps to 0 and the whole path is used.
        fileName = file->Error() ? "" : file->TempPath().substr(file->TempPath().rfind('/') + 1);
    }
    for (auto& camera : cameras_) {
        // Saving comes before the reset, since the values are read from the live camera.
        if (!fileName.empty()) camera->SaveCameraSection(folder_, fileName);
        camera.reset();
    }
    // Committed only after the last camera has written its section; an earlier commit would put an
    // incomplete file in place.
    if (!fileName.empty()) file->Commit();
}

int32_t CameraList::CountCameras(int32_t kind) {
    if (kind != kKindUsbCamera && kind != kKindInfraredCamera) return 0;
    return source_.CountCameras(kind);
}

// Callers count from 1 for both kinds, but the source is asked differently: index 1 becomes 1 for
// a USB camera and 0 for an infrared one.
uint16_t CameraList::OpenCamera(int32_t kind, int32_t index) {
    if (index < 1 || index > 32) return FG_CAMERA_FAILED;
    std::unique_ptr<CameraDevice> camera;
    if (kind == kKindUsbCamera) {
        camera = source_.CreateCamera(kind, index);
    } else if (kind == kKindInfraredCamera) {
        camera = source_.CreateCamera(kind, index - 1);
    } else {
        return FG_NO_CAMERA;
    }
    if (!camera) return FG_NO_CAMERA;
    return Append(std::move(camera));
}

uint16_t CameraList::AddCamera(std::unique_ptr<CameraDevice> camera) {
    if (!camera) return FG_NO_CAMERA;
    return Append(std::move(camera));
}

// The checks run before the camera is stored, so a camera that is absent or fails its test leaves
// the list and the selection unchanged. The base class's ResetAndTest answers "not supported", so
// a camera kind must override it to be accepted.
uint16_t CameraList::Append(std::unique_ptr<CameraDevice> camera) {
    if (camera->IsPresent() == 0) return FG_NO_CAMERA;
    if (const uint16_t status = camera->ResetAndTest(); status != 0) return status;
    cameras_.push_back(std::move(camera));
    current_.store(Count() - 1);
    const uint16_t status = cameras_.back()->Initialize(folder_);
    // Only this status removes the camera again; any other non-zero status is returned with the
    // camera kept and selected.
    if (status == FG_CAMERA_FAILED) {
        cameras_.pop_back();
        // The selection goes to the last remaining camera, not back to the earlier one: with three
        // cameras and the first selected, a failed fourth leaves index 2 selected.
        current_.store(Count() > 0 ? Count() - 1 : 0);
    }
    return status;
}

int32_t CameraList::CountPresent() const {
    int32_t n = 0;
    for (const auto& camera : cameras_) n += camera->IsPresent() != 0 ? 1 : 0;
    return n;
}

// An index out of range leaves the selection as it was.
uint16_t CameraList::SelectCamera(int32_t index) {
    if (index < 0 || index >= Count()) return FG_NO_CAMERA;
    current_.store(index);
    return 0;
}

// With an empty list current_ is 0, which the size check turns into a null pointer. The pointer
// stays owned by the list and must not be kept past the camera's removal.
CameraDevice* CameraList::Current() const {
    const int32_t index = current_.load();
    if (index < 0 || index >= static_cast<int32_t>(cameras_.size())) return nullptr;
    return cameras_[size_t(index)].get();
}

// Each forwarder answers `none` with an empty list.
#define KSFG_FORWARD(none, call)        \
    CameraDevice* camera = Current();   \
    if (!camera) return none;           \
    return camera->call
// The lock covers the device call only, not the lookup of the current camera, so cameras must not
// be added or removed while another thread is forwarding. Both macros expand to several statements
// ending in a return, so they have to come last in a function body.
#define KSFG_FORWARD_LOCKED(none, call)               \
    CameraDevice* camera = Current();                 \
    if (!camera) return none;                         \
    std::lock_guard<std::mutex> guard(lock_);         \
    return camera->call

uint16_t CameraList::Initialize() { KSFG_FORWARD(FG_NO_CAMERA, Initialize(folder_)); }
int32_t CameraList::GetModelCode() { KSFG_FORWARD(0, GetModelCode()); }
std::string CameraList::GetModelName() { KSFG_FORWARD(std::string(), GetModelName()); }
std::string CameraList::GetSerial() { KSFG_FORWARD(std::string(), GetSerial()); }
// An empty list answers the text "-1", which keeps it apart from a camera whose map name is empty.
std::string CameraList::GetMapName() { KSFG_FORWARD(std::string("-1"), GetMapName()); }
uint16_t CameraList::SetSerial(std::string_view serial) { KSFG_FORWARD(FG_CAMERA_FAILED, SetSerial(serial)); }
uint16_t CameraList::SelectOutput(int32_t output) { KSFG_FORWARD(FG_CAMERA_FAILED, SelectOutput(output)); }
uint16_t CameraList::WriteOutput(int32_t value) { KSFG_FORWARD(FG_NO_CAMERA, WriteOutput(value)); }
uint16_t CameraList::EnableStream(int32_t on) { KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, EnableStream(on)); }
int32_t CameraList::GetTriggerPolarity() { KSFG_FORWARD(-1, GetTriggerPolarity()); }
uint16_t CameraList::SetTriggerPolarity(int32_t polarity) {
    KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, SetTriggerPolarity(polarity));
}
uint32_t CameraList::GetTriggerDelay() { KSFG_FORWARD(0xFFFFFFFFu, GetTriggerDelay()); }
uint16_t CameraList::SetTriggerDelay(uint32_t microseconds) {
    KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, SetTriggerDelay(microseconds));
}
uint32_t CameraList::GetExposure() { KSFG_FORWARD(0xFFFFFFFFu, GetExposure()); }
uint16_t CameraList::SetExposure(uint32_t microseconds) {
    KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, SetExposure(microseconds));
}
float CameraList::GetGain() { KSFG_FORWARD(-1.0f, GetGain()); }
uint16_t CameraList::SetGain(float gain) { KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, SetGain(gain)); }

uint16_t CameraList::GetAnalogSettings(AnalogSettings* record) {
    if (!record) return FG_CAMERA_FAILED;
    KSFG_FORWARD(FG_CAMERA_FAILED, GetAnalogSettings(record));
}

// Runs without the lock, so a setting can be changed while a grab is in progress. Whatever a
// device's GrabFrame shares with its setters therefore needs its own protection.
uint16_t CameraList::GrabFrame(uint16_t* frame) {
    if (!frame) return FG_CAMERA_FAILED;
    KSFG_FORWARD(FG_CAMERA_FAILED, GrabFrame(frame));
}

int32_t CameraList::GetResolution() { KSFG_FORWARD(-1, GetResolution()); }
uint16_t CameraList::SetResolution(int32_t mode) { KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, SetResolution(mode)); }
// The error code doubles as the answer here; at 19 it lies outside the trigger modes 1 to 6.
int16_t CameraList::GetTriggerMode() { KSFG_FORWARD(int16_t(FG_CAMERA_FAILED), GetTriggerMode()); }

// Only the async mode counts as external; sync and gated answer 0 as well, and -1 means there is
// no camera.
int32_t CameraList::IsTriggerModeExternal() {
    CameraDevice* camera = Current();
    if (!camera) return -1;
    return camera->GetTriggerMode() == FG_TIMING_ASYNC ? 1 : 0;
}

uint16_t CameraList::SetTriggerMode(int16_t mode) { KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, SetTriggerMode(mode)); }
int32_t CameraList::GetAutoTrigLevel() { KSFG_FORWARD(-1, GetAutoTrigLevel()); }
uint16_t CameraList::SetAutoTrigLevel(int32_t level) {
    KSFG_FORWARD_LOCKED(FG_CAMERA_FAILED, SetAutoTrigLevel(level));
}
int16_t CameraList::GetIntervalKind() { KSFG_FORWARD(int16_t(FG_CAMERA_FAILED), GetIntervalKind()); }
uint16_t CameraList::SetIntervalKind(int16_t kind) { KSFG_FORWARD(FG_CAMERA_FAILED, SetIntervalKind(kind)); }
int32_t CameraList::GetFlipY() { KSFG_FORWARD(-1, GetFlipY()); }
uint16_t CameraList::SetFlipY(int32_t flip) { KSFG_FORWARD(FG_CAMERA_FAILED, SetFlipY(flip)); }
uint16_t CameraList::SetApplyCorrection(int32_t apply) { KSFG_FORWARD(FG_CAMERA_FAILED, SetApplyCorrection(apply)); }

uint16_t CameraList::CopyCorrectionTables(uint16_t* table1, uint16_t* table2) {
    // Checked before the camera is looked up, so a missing buffer gives the same code as an empty
    // list and the device's own answer of 1 for it is not reached from here.
    if (!table1 || !table2) return FG_NEEDS_CALIBRATION;
    KSFG_FORWARD(FG_NEEDS_CALIBRATION, CopyCorrectionTables(table1, table2));
}

int32_t CameraList::IsExposureOptimal() { KSFG_FORWARD(0, IsExposureOptimal()); }
uint32_t CameraList::GetExposureMin() { KSFG_FORWARD(0u, GetExposureMin()); }
uint32_t CameraList::GetExposureMax() { KSFG_FORWARD(0u, GetExposureMax()); }
uint32_t CameraList::GetOptimalExposureLow() { KSFG_FORWARD(0u, GetOptimalExposureLow()); }
uint32_t CameraList::GetOptimalExposureHigh() { KSFG_FORWARD(0u, GetOptimalExposureHigh()); }

#undef KSFG_FORWARD
#undef KSFG_FORWARD_LOCKED

}  // namespace ksfg
