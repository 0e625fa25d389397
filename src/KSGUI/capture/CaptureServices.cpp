#include "capture/CaptureServices.h"

#include <cstring>

#include "core/EventPump.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksview32.h"
#include "mainwin/MainWindow.h"

namespace Capture {
namespace {

CaptureServices gDefault;
CaptureServices* gServices = &gDefault;

}  // namespace

CaptureServices& Services() { return *gServices; }

void SetServices(CaptureServices* services) { gServices = services ? services : &gDefault; }

void CaptureServices::SetMenuChecked(const std::string& array, int index, bool checked) {
    MainWindow::State().SetMenuChecked(array, index, checked);
}

void CaptureServices::SetMenuCaption(const std::string& array, int index, const std::string& caption) {
    MainWindow::State().SetMenuCaption(array, index, caption);
}

void CaptureServices::SetToolbarButtonState(const std::string& key, int16_t state) {
    MainWindow::State().SetButtonPressed(key, state == 2);
}

void CaptureServices::SetStatusPanel(int16_t messageId, const StatusValue& value) {
    Neighbours().SetStatusPanel(messageId, value);
}

int16_t CaptureServices::InitViewPlot(ImageRecord& image) {
    return int16_t(ZerudeHandler(gnVM_VIEW_INIT, kPlotContour, reinterpret_cast<intptr_t>(&image), 0));
}

void CaptureServices::SetViewTitle(const std::string& text, int16_t x, int16_t y, bool shown) {
    ViewTextSpec title{};
    Globals::StringToBytes(title.Text, text + std::string(1, '\0'), sizeof title.Text);
    title.X = x;
    title.Y = y;
    // The block's last word is the title's hidden flag.
    title.ShowGraphics = shown ? 0 : 1;
    ZerudeHandler(gnVM_TITLE_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&title));
}

int16_t CaptureServices::RunCalculations(int16_t groupKey, bool tracking, ImageRecord& image) {
    return calcHandler(tracking ? gnCM_GROUP_CALC : gnCM_GROUP_CALC_FIXED, 0, groupKey, &image);
}

PolarSummary* CaptureServices::PolarStatisticsRecord() { return &polar_; }

const CameraFacts& CaptureServices::CameraDescription() {
    if (!cameraKnown_) GetCameraInfo();
    return camera_;
}

void CaptureServices::GetCameraInfo() {
    cameraKnown_ = true;
    int32_t model = 0;
    if (fgConfig(FGM_MODEL_CODE, FG_GET, &model) == 0) camera_.ModelCode = model;
    PixelPitch pitch{};
    if (fgConfig(FGM_PIXEL_PITCH, camera_.ModelCode, &pitch) == 0) {
        camera_.PixelSizeX = pitch.PixelWidth;
        camera_.PixelSizeY = pitch.PixelHeight;
    }
    CaptureRoi full{};
    full.RecordSize = int32_t(sizeof full);
    full.Resolution = 1;
    if (fgConfig(FGM_ROI_CONFIG, FG_GET, &full) == 0) {
        camera_.MaxPixelsX = full.FullWidth;
        camera_.MaxPixelsY = full.FullHeight;
    }
}

int16_t CaptureServices::ShowMessageAt(const std::string& text, const std::string& title, int16_t, int16_t) {
    return Ports::MsgBox(text, Ports::vbOKCancel, title) == Ports::vbCancel ? 2 : 1;
}

void CaptureServices::PumpEvents() { EventPump::Pump(); }

}  // namespace Capture
