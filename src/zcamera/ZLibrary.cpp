// The library frame: the open-camera table, the class statics that make
// cameras outside it, the unload that deletes what the table holds before
// the UI thread stops, and the flat exports.
#include <array>
#include <mutex>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZUiThread.h"

namespace zcam {

namespace {

// Each slot is set to null after its camera is deleted, so a second pass over the same array does
// nothing. Takes no lock itself; UnloadCameras hands it a private copy of the table.
void DeleteAll(std::array<ZCamera*, 256>& open) {
    for (ZCamera*& c : open) {
        delete c;
        c = nullptr;
    }
}

// Holds the cameras opened by index and owns them until CloseCamera or an unload. Lock guards the
// slots, null meaning that the index is not open. Cameras from CreateCamera and CreateCameraEx
// never enter it and stay with whoever made them.
struct CameraTable {
    std::mutex Lock;
    std::array<ZCamera*, 256> Cameras{};

    // The library's unload: the cameras first, then the UI thread, then the
    // image handlers it added. Made at the first camera, after the UI
    // thread's own state, so it goes before that.
    ~CameraTable() {
        // After UnloadCameras the slots are null unless a camera was opened since, but
        // StopUiThread is called once more, so it has to bear a repeated call.
        DeleteAll(Cameras);
        StopUiThread();
        ReleaseImageHandlers();
    }
};

CameraTable& Table() {
    // Built once on the first call, even when threads race for it, and destroyed at exit. Statics
    // finished before it outlive it, which is what the order of unloading rests on.
    static CameraTable table;
    return table;
}

}  // namespace

// Gives the one shared camera of an index, making it at the first request: index 5 opened twice
// returns the same pointer. No count of openers is kept, so a single CloseCamera ends it for all
// who hold it. An index above 255 gives null.
ZCamera* OpenCamera(uint32_t index) {
    if (index > 255) return nullptr;
    CameraTable& t = Table();
    // Held until the camera is stored, so two threads asking for the same index cannot make two
    // cameras.
    std::lock_guard lock(t.Lock);
    if (!t.Cameras[index]) {
        // Called ahead of the constructor for each camera made, so it must do no harm when the
        // thread already runs.
        StartUiThread();
        t.Cameras[index] = new ZCameraImpl(index, nullptr, 0);
    }
    return t.Cameras[index];
}

// Takes cameras from OpenCamera and from CreateCamera alike; for the latter no slot matches and
// only the delete happens. Null is ignored.
void CloseCamera(ZCamera* camera) {
    if (!camera) return;
    {
        CameraTable& t = Table();
        std::lock_guard lock(t.Lock);
        // The slot is cleared before the delete, so OpenCamera cannot hand out a pointer to a
        // camera that is going away.
        for (ZCamera*& c : t.Cameras)
            if (c == camera) c = nullptr;
    }
    // Outside the table lock, so a slow destructor does not hold up other cameras, and a callback
    // it sends may open or close cameras without meeting the held lock.
    delete camera;
}

// Deletes the cameras in the table and then stops the UI thread, the same order as in the table's
// destructor. The image handlers stay until that destructor runs, and cameras made by CreateCamera
// are not touched.
void UnloadCameras() {
    CameraTable& t = Table();
    std::array<ZCamera*, 256> open{};
    {
        std::lock_guard lock(t.Lock);
        // The swap empties the table in one step, as open starts with null slots; the deletes then
        // run without the lock.
        open.swap(t.Cameras);
    }
    DeleteAll(open);
    StopUiThread();
}

}  // namespace zcam

ZCamera* ZCamera::CreateCamera(uint32_t index, uint32_t version) {
    return CreateCameraEx(nullptr, 0, index, version);
}

// Makes a new camera at each call, also for an index already in use, and leaves it to the caller
// to end it, for instance with CloseCamera. The version must match exactly and is checked before
// anything else, so a caller with another interface version gets null and no thread is started. No
// table slot is used, so OpenCamera's limit of 255 does not apply.
ZCamera* ZCamera::CreateCameraEx(ZC_ProgressCallback callback, intptr_t user, uint32_t index, uint32_t version) {
    if (version != ZC_INTERFACE_VERSION) return nullptr;
    // The result is not needed: the call makes sure the table exists, as its destructor stops the
    // UI thread at exit even when no camera was opened by index.
    zcam::Table();
    zcam::StartUiThread();
    return new zcam::ZCameraImpl(index, callback, user);
}

namespace {
// The helpers below need Chain() of ZCameraImpl. A null camera, or one that is not a ZCameraImpl,
// gives null, which they turn into their failure answer.
zcam::ZCameraImpl* Impl(ZCamera* camera) { return dynamic_cast<zcam::ZCameraImpl*>(camera); }
}  // namespace

// 0.0 stands for a missing camera, an unknown id and a real value of zero alike.
double ZFltGetValue(ZCamera* camera, int32_t id, int32_t first, int32_t second) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltGetValue(c->Chain(), id, first, second) : 0.0;
}

// The filter's callback runs on the calling thread, and no camera lock is taken on the way.
uint32_t ZFltSaveData(ZCamera* camera, int32_t id, const char* fileName) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltSaveData(c->Chain(), id, fileName) : uint32_t(ZC_ERR_FAILED);
}

// A null file name reaches the filter as an empty name of length 0; it is not refused here.
uint32_t ZFltLoadData(ZCamera* camera, int32_t id, const char* fileName) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltLoadData(c->Chain(), id, fileName) : uint32_t(ZC_ERR_FAILED);
}

uint32_t ZFltADUToTemperature(ZCamera* camera, int32_t id, int32_t raw, double* result) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltADUToTemperature(c->Chain(), id, raw, result) : uint32_t(ZC_ERR_FAILED);
}

extern "C" {

// C linkage keeps the exported names unmangled, so a caller can find them by plain name.
ZCamera* ZC_OpenCamera(uint32_t index) { return zcam::OpenCamera(index); }
// The pointer is dead after this call, for other holders too. Null is allowed here, unlike in the
// forwarding exports that follow.
void ZC_CloseCamera(ZCamera* camera) { zcam::CloseCamera(camera); }

// Each export calls the operation of the same name.
uint8_t ZC_IsInitialised(ZCamera* camera) { return camera->IsInitialised(); }
// The forwarding exports use the camera pointer directly, without a look at the table, so it must
// be a live camera from ZC_OpenCamera or one of the CreateCamera functions.
uint32_t ZC_GetWidth(ZCamera* camera) { return camera->GetWidth(); }
uint32_t ZC_GetHeight(ZCamera* camera) { return camera->GetHeight(); }
uint32_t ZC_GetMaxWidth(ZCamera* camera) { return camera->GetMaxWidth(); }
uint32_t ZC_GetMaxHeight(ZCamera* camera) { return camera->GetMaxHeight(); }
// The yes-or-no answer leaves as a byte, a fixed size for callers in other languages.
uint8_t ZC_IsCapturing(ZCamera* camera) { return camera->IsCapturing(); }
void ZC_StartCapture(ZCamera* camera) { camera->StartCapture(); }
void ZC_CaptureImage(ZCamera* camera) { camera->CaptureImage(); }
void ZC_StopCapture(ZCamera* camera) { camera->StopCapture(); }
uint32_t ZC_SetCaptureTimeout(ZCamera* camera, int32_t ms) { return camera->SetCaptureTimeout(ms); }
uint32_t ZC_StartFastCapture(ZCamera* camera) { return camera->StartFastCapture(); }
uint32_t ZC_GetFastCaptureFrameCount(ZCamera* camera) { return camera->GetFastCaptureFrameCount(); }
uint32_t ZC_SetFastCaptureFrameCount(ZCamera* camera, uint32_t frames) { return camera->SetFastCaptureFrameCount(frames); }
uint32_t ZC_SetFastCaptureFrameIndex(ZCamera* camera, int32_t index) { return camera->SetFastCaptureFrameIndex(index); }
uint32_t ZC_WaitFastCapture(ZCamera* camera) { return camera->WaitFastCapture(); }
uint32_t ZC_StopFastCapture(ZCamera* camera) { return camera->StopFastCapture(); }
// user is an integer wide enough for a pointer: a built-in filter object is registered with its
// address as user and ImageFilterDispatch as callback.
int32_t ZC_AddImageFilter(ZCamera* camera, ZC_FilterCallback callback, intptr_t user) { return camera->AddImageFilter(callback, user); }
// What parameter means depends on the message. For FltGetName and FltGetStatus on a built-in
// filter it is the address of a buffer of 256 characters, for FltGetValue that of a
// ZC_FltGetValueRecord, valid until the call returns.
uint32_t ZC_MsgImageFilter(ZCamera* camera, int32_t id, uint32_t message, intptr_t parameter) { return camera->MsgImageFilter(id, message, parameter); }
// When a message is still running on the filter, FltRemove follows only after it, on that
// message's thread, so what user points to may be in use a little longer than this call.
void ZC_RemImageFilter(ZCamera* camera, int32_t id) { camera->RemImageFilter(id); }
uint8_t ZC_IsFilterRunning(ZCamera* camera, int32_t id) { return camera->IsFilterRunning(id); }
void ZC_SetColourMode(ZCamera* camera, uint32_t mode) { camera->SetColourMode(mode); }
uint32_t ZC_GetColourMode(ZCamera* camera) { return camera->GetColourMode(); }
uint32_t ZC_LoadColourProfile(ZCamera* camera, const char* path) { return camera->LoadColourProfile(path); }
uint16_t ZC_GetValue(ZCamera* camera, uint32_t x, uint32_t y) { return camera->GetValue(x, y); }
uint8_t ZC_GetBitSize(ZCamera* camera) { return camera->GetBitSize(); }
// Hands out the address the camera returns, with no copy and no lock in this export, whereas
// ZC_CopyFrameBuffer is given memory of the caller's.
uint16_t* ZC_GetFrame(ZCamera* camera) { return camera->GetFrame(); }
uint32_t ZC_GetFrameSizeInBytes(ZCamera* camera) { return camera->GetFrameSizeInBytes(); }
uint32_t ZC_CopyFrameBuffer(ZCamera* camera, void* destination, uint32_t size) { return camera->CopyFrameBuffer(destination, size); }
uint32_t ZC_CopyFrameBuffer8(ZCamera* camera, void* destination, uint32_t size) { return camera->CopyFrameBuffer8(destination, size); }
uint32_t ZC_CopyFrameBuffer32(ZCamera* camera, void* destination, uint32_t size) { return camera->CopyFrameBuffer32(destination, size); }
double ZC_GetFrameCount(ZCamera* camera) { return camera->GetFrameCount(); }
double ZC_GetFrameRate(ZCamera* camera) { return camera->GetFrameRate(); }
// The extension of file picks the format. With csv or bin the answer is 0 whatever becomes of the
// file; with the image formats 0 means that it was written and put in place.
uint32_t ZC_SaveImageBitmap(ZCamera* camera, const char* file) { return camera->SaveImageBitmap(file); }
uint32_t ZC_SaveImageCSV(ZCamera* camera, const char* file) { return camera->SaveImageCSV(file); }
uint32_t ZC_LoadCorrectionFile(ZCamera* camera, const char* file) { return camera->LoadCorrectionFile(file); }
uint32_t ZC_LoadCorrectionData(ZCamera* camera, const void* data, uint32_t size) { return camera->LoadCorrectionData(data, size); }
uint32_t ZC_LoadFromFile(ZCamera* camera, const char* file) { return camera->LoadFromFile(file); }
uint32_t ZC_SaveToFile(ZCamera* camera, const char* file) { return camera->SaveToFile(file); }
uint32_t ZC_LoadFromCamera(ZCamera* camera, uint32_t mode) { return camera->LoadFromCamera(mode); }
uint32_t ZC_SaveToCamera(ZCamera* camera, uint32_t mode) { return camera->SaveToCamera(mode); }
uint32_t ZC_EraseCamera(ZCamera* camera, uint32_t first, uint32_t second) { return camera->EraseCamera(first, second); }
uint32_t ZC_SaveUserDataToCamera(ZCamera* camera, const char* file) { return camera->SaveUserDataToCamera(file); }
uint32_t ZC_LoadUserDataFromCamera(ZCamera* camera, const char* file) { return camera->LoadUserDataFromCamera(file); }
uint32_t ZC_SetImageSource(ZCamera* camera, int32_t source) { return camera->SetImageSource(source); }
// Here the return value is a code and the figure comes through the pointer, which is handed on as
// it is; unlike in ZC_GetPaletteNdx, no local stands in for a null one.
uint32_t ZC_GetImageSource(ZCamera* camera, int32_t* source) { return camera->GetImageSource(source); }
uint32_t ZC_GetTemperature(ZCamera* camera, int32_t* kelvin) { return camera->GetTemperature(kelvin); }
uint32_t ZC_SetIntegrationTime(ZCamera* camera, uint32_t us) { return camera->SetIntegrationTime(us); }
uint32_t ZC_GetIntegrationTime(ZCamera* camera, uint32_t* us) { return camera->GetIntegrationTime(us); }
uint32_t ZC_SetTriggerDelay(ZCamera* camera, uint32_t delay) { return camera->SetTriggerDelay(delay); }
uint32_t ZC_GetTriggerDelay(ZCamera* camera, uint32_t* delay) { return camera->GetTriggerDelay(delay); }
// The switch travels as a uint32_t and is handed on unchanged: a value such as 2 is not folded to
// 1 here.
uint32_t ZC_SetFan(ZCamera* camera, uint32_t on) { return camera->SetFan(on); }
uint32_t ZC_GetFan(ZCamera* camera, uint32_t* on) { return camera->GetFan(on); }
uint32_t ZC_SetCaptureMode(ZCamera* camera, int32_t mode) { return camera->SetCaptureMode(mode); }
uint32_t ZC_GetCaptureMode(ZCamera* camera, int32_t* mode) { return camera->GetCaptureMode(mode); }
// The origin is signed and the size unsigned; both go on without a range check in this export.
uint32_t ZC_SetWindowOfInterest(ZCamera* camera, int32_t x, int32_t y, uint32_t width, uint32_t height) { return camera->SetWindowOfInterest(x, y, width, height); }
uint32_t ZC_GetWindowOfInterest(ZCamera* camera, int32_t* x, int32_t* y, uint32_t* width, uint32_t* height) { return camera->GetWindowOfInterest(x, y, width, height); }
uint32_t ZC_SetADCVIN(ZCamera* camera, uint32_t value) { return camera->SetADCVIN(value); }
uint32_t ZC_GetADCVIN(ZCamera* camera, uint32_t* value) { return camera->GetADCVIN(value); }
// An operation of its own, with its own getter; this export does not call SetADCVIN as well.
uint32_t ZC_SetADCVIN16BitADC(ZCamera* camera, uint32_t value) { return camera->SetADCVIN16BitADC(value); }
uint32_t ZC_GetADCVIN16BitADC(ZCamera* camera, uint32_t* value) { return camera->GetADCVIN16BitADC(value); }
uint32_t ZC_SetADCVREF(ZCamera* camera, uint32_t value) { return camera->SetADCVREF(value); }
uint32_t ZC_GetADCVREF(ZCamera* camera, uint32_t* value) { return camera->GetADCVREF(value); }
uint32_t ZC_SetADCVREF16BitADC(ZCamera* camera, uint32_t value) { return camera->SetADCVREF16BitADC(value); }
uint32_t ZC_GetADCVREF16BitADC(ZCamera* camera, uint32_t* value) { return camera->GetADCVREF16BitADC(value); }
uint32_t ZC_SetVDETCOM(ZCamera* camera, uint32_t value) { return camera->SetVDETCOM(value); }
uint32_t ZC_GetVDETCOM(ZCamera* camera, uint32_t* value) { return camera->GetVDETCOM(value); }
uint32_t ZC_SetCoolingTemperature(ZCamera* camera, uint32_t kelvin) { return camera->SetCoolingTemperature(kelvin); }
uint32_t ZC_GetCoolingTemperature(ZCamera* camera, uint32_t* kelvin) { return camera->GetCoolingTemperature(kelvin); }
uint32_t ZC_LoadVideoLogic(ZCamera* camera, const char* file) { return camera->LoadVideoLogic(file); }
uint32_t ZC_GetLogic(ZCamera* camera, char* destination, uint32_t size) { return camera->GetLogic(destination, size); }
uint32_t ZC_SetPWM(ZCamera* camera, uint32_t value) { return camera->SetPWM(value); }
uint32_t ZC_GetPWM(ZCamera* camera, uint32_t* value) { return camera->GetPWM(value); }
// The three go over in one call, so a change to one of them needs the other two as well; ZC_GetPID
// reads all three back.
uint32_t ZC_SetPID(ZCamera* camera, uint32_t p, uint32_t i, uint32_t d) { return camera->SetPID(p, i, d); }
uint32_t ZC_GetPID(ZCamera* camera, uint32_t* p, uint32_t* i, uint32_t* d) { return camera->GetPID(p, i, d); }
uint32_t ZC_SetXInvert(ZCamera* camera, uint32_t on) { return camera->SetXInvert(on); }
uint32_t ZC_SetYInvert(ZCamera* camera, uint32_t on) { return camera->SetYInvert(on); }
uint32_t ZC_SetLineRepeatEnabled(ZCamera* camera, uint32_t on) { return camera->SetLineRepeatEnabled(on); }
uint32_t ZC_SetRefOutEnabled(ZCamera* camera, uint32_t on) { return camera->SetRefOutEnabled(on); }
uint32_t ZC_SetResetEnabled(ZCamera* camera, uint32_t on) { return camera->SetResetEnabled(on); }
uint32_t ZC_SetSkimEnabled(ZCamera* camera, uint32_t on) { return camera->SetSkimEnabled(on); }
uint32_t ZC_SetPower(ZCamera* camera, uint32_t value) { return camera->SetPower(value); }
uint32_t ZC_SetCurrent(ZCamera* camera, uint32_t value) { return camera->SetCurrent(value); }
uint32_t ZC_SetOutputFactor(ZCamera* camera, uint32_t value) { return camera->SetOutputFactor(value); }
uint32_t ZC_SetBias(ZCamera* camera, uint32_t value) { return camera->SetBias(value); }
uint32_t ZC_SetITR(ZCamera* camera, uint32_t on) { return camera->SetITR(on); }
uint32_t ZC_SetLowGain(ZCamera* camera, uint32_t on) { return camera->SetLowGain(on); }
uint32_t ZC_SetMultipleReadouts(ZCamera* camera, uint32_t on) { return camera->SetMultipleReadouts(on); }
uint32_t ZC_SetNonDestructiveReadout(ZCamera* camera, uint32_t on) { return camera->SetNonDestructiveReadout(on); }
uint32_t ZC_SetBandwidth(ZCamera* camera, uint32_t value) { return camera->SetBandwidth(value); }
uint32_t ZC_SetPixelCorrection(ZCamera* camera, uint32_t on) { return camera->SetPixelCorrection(on); }
uint32_t ZC_SetGain(ZCamera* camera, uint32_t value) { return camera->SetGain(value); }
uint32_t ZC_SetColumnBuffer(ZCamera* camera, uint32_t on) { return camera->SetColumnBuffer(on); }
uint32_t ZC_GetXInvert(ZCamera* camera, uint32_t* on) { return camera->GetXInvert(on); }
uint32_t ZC_GetYInvert(ZCamera* camera, uint32_t* on) { return camera->GetYInvert(on); }
uint32_t ZC_GetLineRepeatEnabled(ZCamera* camera, uint32_t* on) { return camera->GetLineRepeatEnabled(on); }
uint32_t ZC_GetRefOutEnabled(ZCamera* camera, uint32_t* on) { return camera->GetRefOutEnabled(on); }
uint32_t ZC_GetResetEnabled(ZCamera* camera, uint32_t* on) { return camera->GetResetEnabled(on); }
uint32_t ZC_GetSkimEnabled(ZCamera* camera, uint32_t* on) { return camera->GetSkimEnabled(on); }
uint32_t ZC_GetPower(ZCamera* camera, uint32_t* value) { return camera->GetPower(value); }
uint32_t ZC_GetCurrent(ZCamera* camera, uint32_t* value) { return camera->GetCurrent(value); }
uint32_t ZC_GetOutputFactor(ZCamera* camera, uint32_t* value) { return camera->GetOutputFactor(value); }
uint32_t ZC_GetBias(ZCamera* camera, uint32_t* value) { return camera->GetBias(value); }
uint32_t ZC_GetITR(ZCamera* camera, uint32_t* on) { return camera->GetITR(on); }
uint32_t ZC_GetLowGain(ZCamera* camera, uint32_t* on) { return camera->GetLowGain(on); }
uint32_t ZC_GetMultipleReadouts(ZCamera* camera, uint32_t* on) { return camera->GetMultipleReadouts(on); }
uint32_t ZC_GetNonDestructiveReadout(ZCamera* camera, uint32_t* on) { return camera->GetNonDestructiveReadout(on); }
uint32_t ZC_GetBandwidth(ZCamera* camera, uint32_t* value) { return camera->GetBandwidth(value); }
uint32_t ZC_GetPixelCorrection(ZCamera* camera, uint32_t* on) { return camera->GetPixelCorrection(on); }
uint32_t ZC_GetGain(ZCamera* camera, uint32_t* value) { return camera->GetGain(value); }
uint32_t ZC_GetColumnBuffer(ZCamera* camera, uint32_t* on) { return camera->GetColumnBuffer(on); }
uint32_t ZC_SetShutter(ZCamera* camera, uint32_t on) { return camera->SetShutter(on); }
uint32_t ZC_GetShutter(ZCamera* camera, uint32_t* on) { return camera->GetShutter(on); }
uint32_t ZC_QUNOSetOffset(ZCamera* camera, uint32_t value) { return camera->QUNOSetOffset(value); }
uint32_t ZC_QUNOGetOffset(ZCamera* camera, uint32_t* value) { return camera->QUNOGetOffset(value); }
uint32_t ZC_QUNOSetFID(ZCamera* camera, uint32_t value) { return camera->QUNOSetFID(value); }
uint32_t ZC_QUNOGetFID(ZCamera* camera, uint32_t* value) { return camera->QUNOGetFID(value); }
uint32_t ZC_QUNOSetEBAS(ZCamera* camera, uint32_t value) { return camera->QUNOSetEBAS(value); }
uint32_t ZC_QUNOGetEBAS(ZCamera* camera, uint32_t* value) { return camera->QUNOGetEBAS(value); }
// Takes a double, as does ZC_SetGainCamera, while ZC_SetGain takes a uint32_t: three distinct
// operations, not to be swapped for each other.
uint32_t ZC_QUNOSetGain(ZCamera* camera, double gain) { return camera->QUNOSetGain(gain); }
uint32_t ZC_QUNOGetGain(ZCamera* camera, double* gain) { return camera->QUNOGetGain(gain); }
uint32_t ZC_SetGainCamera(ZCamera* camera, double gain) { return camera->SetGainCamera(gain); }
uint32_t ZC_GetGainCamera(ZCamera* camera, double* gain) { return camera->GetGainCamera(gain); }
uint32_t ZC_SetOffset(ZCamera* camera, uint32_t value) { return camera->SetOffset(value); }
uint32_t ZC_GetOffset(ZCamera* camera, uint32_t* value) { return camera->GetOffset(value); }
uint32_t ZC_DRUMELSetPrecharge(ZCamera* camera, uint32_t value) { return camera->DRUMELSetPrecharge(value); }
uint32_t ZC_DRUMELGetPrecharge(ZCamera* camera, uint32_t* value) { return camera->DRUMELGetPrecharge(value); }
uint32_t ZC_DRUMELSetUnityGain(ZCamera* camera, uint32_t value) { return camera->DRUMELSetUnityGain(value); }
uint32_t ZC_DRUMELGetUnityGain(ZCamera* camera, uint32_t* value) { return camera->DRUMELGetUnityGain(value); }
uint32_t ZC_DRUMELSetFlash(ZCamera* camera, uint32_t value) { return camera->DRUMELSetFlash(value); }
uint32_t ZC_DRUMELGetFlash(ZCamera* camera, uint32_t* value) { return camera->DRUMELGetFlash(value); }
uint32_t ZC_LoadCalibrationPack(ZCamera* camera, const char* file) { return camera->LoadCalibrationPack(file); }
uint32_t ZC_SetCalibrationPack(ZCamera* camera, const char* file) { return camera->SetCalibrationPack(file); }
uint32_t ZC_SetVrefTopBottom(ZCamera* camera, uint32_t top, uint32_t bottom) { return camera->SetVrefTopBottom(top, bottom); }
uint32_t ZC_GetVrefTopBottom(ZCamera* camera, uint32_t* top, uint32_t* bottom) { return camera->GetVrefTopBottom(top, bottom); }
uint32_t ZC_SetSampleTime(ZCamera* camera, uint32_t value) { return camera->SetSampleTime(value); }
uint32_t ZC_GetSampleTime(ZCamera* camera, uint32_t* value) { return camera->GetSampleTime(value); }
uint32_t ZC_SetClockTime(ZCamera* camera, uint32_t value) { return camera->SetClockTime(value); }
uint32_t ZC_GetClockTime(ZCamera* camera, uint32_t* value) { return camera->GetClockTime(value); }
uint32_t ZC_SetResetTime(ZCamera* camera, uint32_t value) { return camera->SetResetTime(value); }
uint32_t ZC_GetResetTime(ZCamera* camera, uint32_t* value) { return camera->GetResetTime(value); }
uint32_t ZC_SetAutoZeroTime(ZCamera* camera, uint32_t value) { return camera->SetAutoZeroTime(value); }
uint32_t ZC_GetAutoZeroTime(ZCamera* camera, uint32_t* value) { return camera->GetAutoZeroTime(value); }
uint32_t ZC_SetShortWaitTime(ZCamera* camera, uint32_t value) { return camera->SetShortWaitTime(value); }
uint32_t ZC_GetShortWaitTime(ZCamera* camera, uint32_t* value) { return camera->GetShortWaitTime(value); }
uint32_t ZC_SetVCommon16BitADC(ZCamera* camera, uint32_t value) { return camera->SetVCommon16BitADC(value); }
uint32_t ZC_GetVCommon16BitADC(ZCamera* camera, uint32_t* value) { return camera->GetVCommon16BitADC(value); }
uint32_t ZC_SetPixelSelection(ZCamera* camera, uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return camera->SetPixelSelection(a, b, c, d); }
uint32_t ZC_GetPixelSelection(ZCamera* camera, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) { return camera->GetPixelSelection(a, b, c, d); }
uint32_t ZC_SetSelectedADC(ZCamera* camera, uint32_t adc) { return camera->SetSelectedADC(adc); }
uint32_t ZC_GetSelectedADC(ZCamera* camera, uint32_t* adc) { return camera->GetSelectedADC(adc); }
uint32_t ZC_SetNumberOfLines(ZCamera* camera, int32_t lines) { return camera->SetNumberOfLines(lines); }
uint32_t ZC_GetNumberOfLines(ZCamera* camera, int32_t* lines) { return camera->GetNumberOfLines(lines); }
uint32_t ZC_SetDoubleSamplingNoiseDeduction(ZCamera* camera, uint32_t on) { return camera->SetDoubleSamplingNoiseDeduction(on); }
uint32_t ZC_GetDoubleSamplingNoiseDeduction(ZCamera* camera, uint32_t* on) { return camera->GetDoubleSamplingNoiseDeduction(on); }
uint32_t ZC_SetCameraRate(ZCamera* camera, uint32_t rate) { return camera->SetCameraRate(rate); }
uint32_t ZC_GetCameraRate(ZCamera* camera, uint32_t* rate) { return camera->GetCameraRate(rate); }
// No getter goes with it among these exports: ZC_GetTriggerModeOut belongs to
// ZC_SetTriggerModeOut.
uint32_t ZC_SetTriggerOut(ZCamera* camera, uint32_t on) { return camera->SetTriggerOut(on); }
uint32_t ZC_SetTriggerModeOut(ZCamera* camera, uint32_t mode) { return camera->SetTriggerModeOut(mode); }
uint32_t ZC_GetTriggerModeOut(ZCamera* camera, uint32_t* mode) { return camera->GetTriggerModeOut(mode); }

uint32_t ZC_GetPaletteNdx(ZCamera* camera, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) {
    // The operation gets valid addresses in any case, so the caller may pass null for a channel it
    // does not want. Started at 0, the colours come out black if the operation writes nothing.
    uint8_t r = 0, g = 0, b = 0;
    const uint32_t result = camera->GetPaletteNdx(value, &r, &g, &b);
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    return result;
}
void ZC_Blit(ZCamera* camera, void* window, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The 0 is isContext: the handle is taken as a window, not as a context. ZC_BlitX leaves that
    // choice to the caller.
    camera->Blit(window, x, y, w, h, 0);
}
void ZC_BlitX(ZCamera* camera, void* target, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t isContext) {
    // A void pointer does not tell what target is, so isContext has to agree with the handle
    // passed.
    camera->Blit(target, x, y, w, h, isContext);
}

}  // extern "C"
