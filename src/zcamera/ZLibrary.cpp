// The library frame: the open-camera table, the class statics that make
// cameras outside it, the unload that deletes what the table holds before
// the UI thread stops, and the flat exports.
#include <array>
#include <mutex>

#include "ZCameraImpl.h"
#include "ZUiThread.h"

namespace zcam {

namespace {

void DeleteAll(std::array<ZCamera*, 256>& open) {
    for (ZCamera*& c : open) {
        delete c;
        c = nullptr;
    }
}

struct CameraTable {
    std::mutex Lock;
    std::array<ZCamera*, 256> Cameras{};

    // The library's unload: the cameras first, then the UI thread, then the
    // image handlers it added. Made at the first camera, after the UI
    // thread's own state, so it goes before that.
    ~CameraTable() {
        DeleteAll(Cameras);
        StopUiThread();
        ReleaseImageHandlers();
    }
};

CameraTable& Table() {
    static CameraTable table;
    return table;
}

}  // namespace

ZCamera* OpenCamera(uint32_t index) {
    if (index > 255) return nullptr;
    CameraTable& t = Table();
    std::lock_guard lock(t.Lock);
    if (!t.Cameras[index]) {
        StartUiThread();
        t.Cameras[index] = new ZCameraImpl(index, nullptr, 0);
    }
    return t.Cameras[index];
}

void CloseCamera(ZCamera* camera) {
    if (!camera) return;
    {
        CameraTable& t = Table();
        std::lock_guard lock(t.Lock);
        for (ZCamera*& c : t.Cameras)
            if (c == camera) c = nullptr;
    }
    delete camera;
}

void UnloadCameras() {
    CameraTable& t = Table();
    std::array<ZCamera*, 256> open{};
    {
        std::lock_guard lock(t.Lock);
        open.swap(t.Cameras);
    }
    DeleteAll(open);
    StopUiThread();
}

}  // namespace zcam

ZCamera* ZCamera::CreateCamera(uint32_t index, uint32_t version) {
    return CreateCameraEx(nullptr, 0, index, version);
}

ZCamera* ZCamera::CreateCameraEx(ZC_ProgressCallback callback, intptr_t user, uint32_t index, uint32_t version) {
    if (version != ZC_INTERFACE_VERSION) return nullptr;
    zcam::Table();
    zcam::StartUiThread();
    return new zcam::ZCameraImpl(index, callback, user);
}

namespace {
zcam::ZCameraImpl* Impl(ZCamera* camera) { return dynamic_cast<zcam::ZCameraImpl*>(camera); }
}  // namespace

double ZFltGetValue(ZCamera* camera, int32_t id, int32_t first, int32_t second) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltGetValue(c->Chain(), id, first, second) : 0.0;
}

uint32_t ZFltSaveData(ZCamera* camera, int32_t id, const char* fileName) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltSaveData(c->Chain(), id, fileName) : uint32_t(ZC_ERR_FAILED);
}

uint32_t ZFltLoadData(ZCamera* camera, int32_t id, const char* fileName) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltLoadData(c->Chain(), id, fileName) : uint32_t(ZC_ERR_FAILED);
}

uint32_t ZFltADUToTemperature(ZCamera* camera, int32_t id, int32_t raw, double* result) {
    auto* c = Impl(camera);
    return c ? zcam::ZFltADUToTemperature(c->Chain(), id, raw, result) : uint32_t(ZC_ERR_FAILED);
}

extern "C" {

ZCamera* ZC_OpenCamera(uint32_t index) { return zcam::OpenCamera(index); }
void ZC_CloseCamera(ZCamera* camera) { zcam::CloseCamera(camera); }
uint8_t ZC_IsInitialised(ZCamera* c) { return c->IsInitialised(); }
uint8_t ZC_IsCapturing(ZCamera* c) { return c->IsCapturing(); }
void ZC_StartCapture(ZCamera* c) { c->StartCapture(); }
void ZC_StopCapture(ZCamera* c) { c->StopCapture(); }
void ZC_CaptureImage(ZCamera* c) { c->CaptureImage(); }
uint32_t ZC_SetCaptureTimeout(ZCamera* c, int32_t ms) { return c->SetCaptureTimeout(ms); }
uint32_t ZC_GetWidth(ZCamera* c) { return c->GetWidth(); }
uint32_t ZC_GetHeight(ZCamera* c) { return c->GetHeight(); }
uint8_t ZC_GetBitSize(ZCamera* c) { return c->GetBitSize(); }
uint32_t ZC_CopyFrameBuffer(ZCamera* c, void* d, uint32_t n) { return c->CopyFrameBuffer(d, n); }
uint32_t ZC_CopyFrameBuffer8(ZCamera* c, void* d, uint32_t n) { return c->CopyFrameBuffer8(d, n); }
uint32_t ZC_CopyFrameBuffer32(ZCamera* c, void* d, uint32_t n) { return c->CopyFrameBuffer32(d, n); }
uint16_t ZC_GetValue(ZCamera* c, uint32_t x, uint32_t y) { return c->GetValue(x, y); }
double ZC_GetFrameCount(ZCamera* c) { return c->GetFrameCount(); }
double ZC_GetFrameRate(ZCamera* c) { return c->GetFrameRate(); }
int32_t ZC_AddImageFilter(ZCamera* c, ZC_FilterCallback f, intptr_t u) { return c->AddImageFilter(f, u); }
uint32_t ZC_MsgImageFilter(ZCamera* c, int32_t id, uint32_t m, intptr_t p) { return c->MsgImageFilter(id, m, p); }
void ZC_RemImageFilter(ZCamera* c, int32_t id) { c->RemImageFilter(id); }
uint8_t ZC_IsFilterRunning(ZCamera* c, int32_t id) { return c->IsFilterRunning(id); }
void ZC_SetColourMode(ZCamera* c, uint32_t mode) { c->SetColourMode(mode); }
uint32_t ZC_GetColourMode(ZCamera* c) { return c->GetColourMode(); }
uint32_t ZC_GetPaletteNdx(ZCamera* c, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) {
    uint8_t r = 0, g = 0, b = 0;
    const uint32_t result = c->GetPaletteNdx(value, &r, &g, &b);
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    return result;
}
uint32_t ZC_SetIntegrationTime(ZCamera* c, uint32_t us) { return c->SetIntegrationTime(us); }
uint32_t ZC_GetIntegrationTime(ZCamera* c, uint32_t* us) { return c->GetIntegrationTime(us); }
uint32_t ZC_SetTriggerDelay(ZCamera* c, uint32_t d) { return c->SetTriggerDelay(d); }
uint32_t ZC_GetTriggerDelay(ZCamera* c, uint32_t* d) { return c->GetTriggerDelay(d); }
uint32_t ZC_SetCaptureMode(ZCamera* c, int32_t mode) { return c->SetCaptureMode(mode); }
uint32_t ZC_GetTemperature(ZCamera* c, int32_t* k) { return c->GetTemperature(k); }
uint32_t ZC_SetWindowOfInterest(ZCamera* c, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    return c->SetWindowOfInterest(x, y, w, h);
}
uint32_t ZC_SetLowGain(ZCamera* c, uint32_t on) { return c->SetLowGain(on); }
uint32_t ZC_GetLowGain(ZCamera* c, uint32_t* on) { return c->GetLowGain(on); }
uint32_t ZC_SetFan(ZCamera* c, uint32_t on) { return c->SetFan(on); }
uint32_t ZC_SetADCVIN(ZCamera* c, uint32_t v) { return c->SetADCVIN(v); }
uint32_t ZC_SetADCVREF(ZCamera* c, uint32_t v) { return c->SetADCVREF(v); }
uint32_t ZC_SetCoolingTemperature(ZCamera* c, uint32_t k) { return c->SetCoolingTemperature(k); }
uint32_t ZC_SetPID(ZCamera* c, uint32_t p, uint32_t i, uint32_t d) { return c->SetPID(p, i, d); }
uint32_t ZC_SetTriggerOut(ZCamera* c, uint32_t on) { return c->SetTriggerOut(on); }
void ZC_Blit(ZCamera* c, void* window, int32_t x, int32_t y, int32_t w, int32_t h) { c->Blit(window, x, y, w, h, 0); }
void ZC_BlitX(ZCamera* c, void* target, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t isContext) {
    c->Blit(target, x, y, w, h, isContext);
}

}  // extern "C"
