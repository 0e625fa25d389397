/*
 * Lets the operator choose capture resolution, region position, full array and vertical flip, with
 * a thumbnail of the current image. Load reads the library's state into workRoi_ and keeps copies
 * of all it may change. The edit handlers change workRoi_, send it to the library at once and call
 * UpdateUI, which derives the displayed values and notifies the listener. OK saves the settings
 * and discards or rescales what depended on the old region; Cancel sends the copies back. The
 * thumbnail buffer belongs to the view library and lives from Load to Unload.
 */
#include "camsetup/ResolutionDialog.h"

#include <algorithm>
#include <cmath>

#include "analysis/StatusBar.h"
#include "camsetup/Camera.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/FrameGrabber.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/Tools.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksview32.h"

namespace Camera {
namespace {

struct ResolutionNote {
    const char* Speed;
    const char* Pixels;
    int16_t Picture;
};

// Indexed by Decimation, in the same order as the lists from ResolutionEntries.
const ResolutionNote kNotes[] = {
    {"Normal speed capture", "Every pixel captured", 2},
    {"Higher speed capture", "Alternate pixels  captured", 3},
    {"Highest speed capture", "Alternate pixels  captured", 4},
};

// The size and resolution fields must be set before the record goes to the library, because they
// tell it what is being asked for.
CaptureRoi RegionRecord(int resolution) {
    CaptureRoi roi{};
    roi.RecordSize = int32_t(sizeof roi);
    roi.Resolution = uint16_t(resolution);
    return roi;
}

void ShowIfFailed(int16_t status) {
    if (status != 0) FrameGrabber::ShowFrameGrabberError(status);
}

// Halves go away from zero: 2.5 gives 3.
int16_t RoundWhole(double v) { return int16_t(std::lround(v)); }

}  // namespace

// The position in the list is the Decimation value that CboResClick stores, so the order matters.
// An unknown model gives an empty list, which UpdateUI shows as no selection.
std::vector<std::string> ResolutionEntries(int32_t modelCode) {
    auto three = [](const char* depth) {
        return std::vector<std::string>{std::string("1280 x 1024 x ") + depth, std::string("640 x 512 x ") + depth,
                                        "640 x 512 x 8"};
    };
    switch (modelCode) {
        case 170: case 171: case 186: case 187: return three("10");
        case 172: case 188: case 189: return three("12");
        case 173: case 190: case 191: return three("14");
        case kFgInfraredModel: return {"320 x 256 x 14"};
        default: return {};
    }
}

ResolutionDialog& frmRes() {
    static ResolutionDialog dialog;
    return dialog;
}

void ResolutionDialog::Notify() {
    if (listener_) listener_();
}

void ResolutionDialog::Load() {
    loaded_ = true;
    Ports::Ui().SetBusyCursor(true);
    AllocThumbnailBuffer();
    ShowIfFailed(Capture::GetCaptureConfig());
    entries_ = ResolutionEntries(CameraDescription.ModelCode);
    updating_ = true;
    workRoi_ = RegionRecord(1);
    FrameGrabber::GetCaptureGeometry(workRoi_);
    // Read after the call, so it is the resolution the library reports and not the 1 that was
    // requested.
    savedResolution_ = int16_t(workRoi_.Resolution);
    for (int i = 0; i < 3; ++i) {
        // One copy per resolution, because Cancel restores all three and OK compares the new
        // region with the one saved for its resolution.
        savedRoi_[size_t(i)] = RegionRecord(i);
        fgConfig(FGM_ROI_CONFIG, FG_GET, &savedRoi_[size_t(i)]);
    }
    savedCameraResolution_ = Capture::CurrentCaptureConfig.Decimation;
    savedInvertY_ = FrameGrabber::gnInvertY;
    // The handler runs only on a difference, as it sends the region to the library and refreshes
    // the display.
    if (FromBool16(workRoi_.FullArray) != fullArrayChecked_) ChkFullArrayClick(FromBool16(workRoi_.FullArray));
    updating_ = false;
    UpdateUI(1, false);
    // Fetched last: a flip applied by UpdateUI finds no picture yet and reverses nothing, so the
    // new thumbnail is not turned twice.
    CopyImageToPic();
    Ports::Ui().SetBusyCursor(false);
}

void ResolutionDialog::Unload() {
    FreeThumbnailBuffer();
    picture_.clear();
    loaded_ = false;
    // Load and SetFlipCheck compare against these, so each showing starts from unchecked boxes.
    flipChecked_ = fullArrayChecked_ = false;
}

void ResolutionDialog::AllocThumbnailBuffer() {
    // The library writes a quarter of its own Frame geometry into the
    // thumbnail, so the buffer is sized from that geometry rather than from
    // the description's frame size.
    CaptureRoi frame = RegionRecord(2);
    fgConfig(FGM_ROI_CONFIG, FG_GET, &frame);
    const int16_t width = int16_t(std::max<int>(frame.FullWidth, 0) / 4);
    const int16_t height = int16_t(std::max<int>(frame.FullHeight, 0) / 4);
    // Rows are padded to an even number of pixels: a frame width of 1280 gives 320 and stride 320,
    // while 1284 gives 321 and stride 322.
    const int16_t stride = int16_t(width % 2 == 0 ? width : width + 1);
    thumbnail_ = ImageRecord{};
    thumbnailTransfer_ = FrameTransfer{};
    // Both records are already empty here, and a null Buffer makes the copy and free routines do
    // nothing.
    if (width <= 0 || height <= 0) return;
    const int16_t v = int16_t(ZerudeHandler(gnVM_VBUFF_ALLOC, reinterpret_cast<intptr_t>(&thumbnailTransfer_.Buffer),
                                            intptr_t(stride) * 2, height));
    if (v != 0 || !thumbnailTransfer_.Buffer) {
        if (v != 0) Globals::ShowViewError(v);
        thumbnailTransfer_.Buffer = nullptr;
        return;
    }
    // Counted in pixels, not bytes; the allocation above asked for two bytes per pixel.
    // CopyImageToPic uses it as an element count.
    thumbnailTransfer_.Capacity = uint32_t(stride) * uint32_t(height);
    thumbnail_.Width = width;
    thumbnail_.Height = height;
    thumbnail_.Stride = stride;
    thumbnail_.Pixels = thumbnailTransfer_.Buffer;
    thumbnail_.PixelWidth = Image::CurrentImage.PixelWidth;
    thumbnail_.PixelHeight = Image::CurrentImage.PixelHeight;
    thumbnail_.AspectRatio = Image::CurrentImage.AspectRatio;
    thumbnail_.FrameTag = Image::CurrentImage.FrameTag;
}

void ResolutionDialog::FreeThumbnailBuffer() {
    // Makes a second call harmless, since the record is cleared below even when the library
    // reports an error.
    if (!thumbnailTransfer_.Buffer) return;
    const int16_t v =
        int16_t(ZerudeHandler(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&thumbnailTransfer_.Buffer), 0, 0));
    if (v != 0) Globals::ShowViewError(v);
    thumbnailTransfer_ = FrameTransfer{};
    thumbnail_.Pixels = nullptr;
}

// Fetches the preview into the library buffer and copies it to picture_, so that a later flip
// reverses only the copy. A failed transfer empties the picture instead of leaving the old one.
void ResolutionDialog::CopyImageToPic() {
    if (!thumbnailTransfer_.Buffer) return;
    thumbnailTransfer_.FrameTag = Image::CurrentTransfer.FrameTag;
    const int16_t s = int16_t(fgXfr(FGM_XFR_PREVIEW, FG_GET, &thumbnailTransfer_));
    if (s == 0)
        picture_.assign(thumbnailTransfer_.Buffer, thumbnailTransfer_.Buffer + thumbnailTransfer_.Capacity);
    else
        picture_.clear();
    Notify();
}

// Mirrors the picture top to bottom in place by swapping whole rows from both ends. With 5 rows it
// swaps 0 with 4 and 1 with 3, and row 2 stays.
void ResolutionDialog::resImageFlip() {
    if (picture_.empty() || thumbnail_.Height <= 0) return;
    const size_t stride = size_t(thumbnail_.Stride);
    for (int top = 0, bottom = thumbnail_.Height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(picture_.begin() + long(size_t(top) * stride), picture_.begin() + long(size_t(top + 1) * stride),
                         picture_.begin() + long(size_t(bottom) * stride));
    Notify();
}

void ResolutionDialog::UpdateUI(int16_t tab, bool /*force*/) {
    if (tab != 1) {
        View::DebugTrace("BUG invalid Resolution tab:" + std::to_string(tab));
        return;
    }
    updating_ = true;
    helpContext_ = kHelpContext;
    // A reference, so the limit below also corrects the shared configuration: with the single
    // infrared entry, a Decimation of 2 becomes 0.
    uint16_t& resolution = Capture::CurrentCaptureConfig.Decimation;
    if (!entries_.empty()) {
        if (resolution >= entries_.size()) resolution = uint16_t(entries_.size() - 1);
        selected_ = resolution;
        const ResolutionNote& note = kNotes[std::min<size_t>(resolution, 2)];
        speedNote_ = note.Speed;
        pixelNote_ = note.Pixels;
        pixelPicture_ = note.Picture;
    } else {
        selected_ = -1;
        speedNote_.clear();
        pixelNote_.clear();
        pixelPicture_ = -1;
    }
    Capture::Links().SetStatusPanel(StatusBar::Resolution, std::monostate{});
    const bool full = FromBool16(workRoi_.FullArray);
    areaWidth_ = full ? workRoi_.FullWidth : workRoi_.WinWidth;
    areaHeight_ = full ? workRoi_.FullHeight : workRoi_.WinHeight;

    // An aspect ratio that is zero or negative would spoil the division below, so it counts as 1.
    const float aspect = Image::CurrentImage.AspectRatio > 0 ? Image::CurrentImage.AspectRatio : 1.0f;
    pictureWidth_ = RoundWhole(gnFrameWidth / 4.0);
    pictureHeight_ = RoundWhole(gnFrameHeight / 4.0 * aspect);
    // When the corrected height is too tall, the ratio is divided out of the width instead. A 1280
    // x 1024 frame with ratio 1.25 first gives 320 x 320, then 256 x 256.
    if (pictureHeight_ > 192) {
        pictureWidth_ = RoundWhole(gnFrameWidth / 4.0 / aspect);
        pictureHeight_ = RoundWhole(gnFrameHeight / 4.0);
    }
    if (full) {
        // A move by nothing still snaps the position, recomputes panRect_ and sends the region to
        // the library.
        MovePan(0, 0, workRoi_.FullWidth, workRoi_.FullHeight);
    } else {
        MovePan(0, 0, workRoi_.WinWidth, workRoi_.WinHeight);
        panRectShown_ = true;
    }
    SetFlipCheck(FromBool16(int16_t(workRoi_.FlipY)));
    updating_ = false;
    Notify();
}

void ResolutionDialog::SetFlipCheck(bool checked) {
    // Ends the recursion: ChkFlipYClick sets flipChecked_ before it calls UpdateUI, which comes
    // back here and finds the states equal.
    if (flipChecked_ == checked) return;
    ChkFlipYClick(checked);
}

// Moves the region by (dx, dy), keeping it on the step grid and inside the limits. A width or
// height of 0 is replaced by the window's, and the caller sees the result. For the full array the
// position becomes 0, 0.
void SnapPanPosition(CaptureRoi& w, int32_t dx, int32_t dy, int32_t& width, int32_t& height) {
    if (width == 0) width = w.WinWidth;
    if (height == 0) height = w.WinHeight;
    // A step of zero or less counts as 1, which keeps the divisions and remainders below defined.
    const int32_t stepX = w.StepX > 0 ? w.StepX : 1;
    const int32_t stepY = w.StepY > 0 ? w.StepY : 1;
    dx = int32_t(std::lround(double(dx) / stepX)) * stepX;
    dy = int32_t(std::lround(double(dy) / stepY)) * stepY;
    // A flipped image is shown upside down, so a downward drag moves the region up in the array.
    if (w.FlipY != 0) dy = -dy;
    int32_t x = 0, y = 0;
    if (!FromBool16(w.FullArray)) {
        // With WinX 600, dx 100, step 8, width 640 and MaxX 1280, dx becomes 104 and x 704; 704 +
        // 640 passes the limit, so x is set to 640.
        x = w.WinX + dx;
        if (x + width > w.MaxX)
            x = w.MaxX - width;
        else if (x < w.MinX)
            x = w.MinX;
        y = w.WinY + dy;
        if (y + height > w.MaxY)
            y = w.MaxY - height;
        else if (y < w.MinY)
            y = w.MinY;
        // The limits need not be multiples of the step, so the clamped position is cut down to the
        // grid again.
        x -= x % stepX;
        y -= y % stepY;
    }
    w.WinX = int16_t(x);
    w.WinY = int16_t(y);
}

void ResolutionDialog::MovePan(int32_t dx, int32_t dy, int32_t width, int32_t height) {
    CaptureRoi& w = workRoi_;
    SnapPanPosition(w, dx, dy, width, height);
    const int32_t y = w.WinY;
    // The frame is drawn in display coordinates: with full height 1024, window height 512 and y =
    // 100, a flipped image shows it at 512 - 100 = 412.
    const int32_t shownY = w.FlipY != 0 ? (w.FullHeight - w.WinHeight) - y : y;
    panRect_ = {w.WinX, int16_t(shownY), int16_t(width), int16_t(height)};
    ShowIfFailed(int16_t(fgConfig(FGM_ROI_CONFIG, FG_SET, &workRoi_)));
}

void ResolutionDialog::CboResClick(int index) {
    // Setting the list from code while the display is being updated must not count as a choice by
    // the operator.
    if (updating_) return;
    Capture::CurrentCaptureConfig.Decimation = uint16_t(index);
    int16_t resolution = 2;
    ShowIfFailed(int16_t(fgConfig(FGM_RESOLUTION, FG_SET, &resolution)));
    // Read back after setting, so workRoi_ is loaded for the resolution the library reports.
    ShowIfFailed(int16_t(fgConfig(FGM_RESOLUTION, FG_GET, &resolution)));
    workRoi_.Resolution = uint16_t(resolution);
    ShowIfFailed(int16_t(fgConfig(FGM_ROI_CONFIG, FG_GET, &workRoi_)));
    UpdateUI(1, true);
}

void ResolutionDialog::ChkFlipYClick(bool checked) {
    flipChecked_ = checked;
    const int16_t flip = checked ? 1 : 0;
    // Compared before gnInvertY is overwritten below. Only a real change of polarity while
    // subtraction is on drops the background map.
    if (backgnd::IsSubtractionOn() && FrameGrabber::gnInvertY != flip) {
        backgnd::SetBackgroundMap(false);
        Sample::gBuffer.BufferFull = true;
        Ports::MsgBox("Y Polarity Change Invalidates Background Map", Ports::vbOKCancel, "Invalid Background map");
    }
    FrameGrabber::gnInvertY = flip;
    workRoi_.FlipY = uint16_t(flip);
    ShowIfFailed(int16_t(fgConfig(FGM_ROI_CONFIG, FG_SET, &workRoi_)));
    UpdateUI(1, true);
    // Reverses the thumbnail already held, which was fetched with the previous polarity.
    resImageFlip();
}

void ResolutionDialog::ChkFullArrayClick(bool checked) {
    fullArrayChecked_ = checked;
    if (checked) {
        workRoi_.FullArray = kTrue16;
        workRoi_.WinX = workRoi_.MinX;
        workRoi_.WinY = workRoi_.MinY;
        panRectShown_ = false;
    } else {
        // The window position is left as it is; UpdateUI then snaps it and shows the pan frame
        // again.
        workRoi_.FullArray = kFalse16;
    }
    ShowIfFailed(int16_t(fgConfig(FGM_ROI_CONFIG, FG_SET, &workRoi_)));
    UpdateUI(1, true);
}

bool ResolutionDialog::CommandClick(int16_t index) {
    // With locked settings, an OK that is not authorized becomes a Cancel, so edits already sent
    // to the library are taken back.
    if (index == OK && gbSettingsLocked && !Tools::AuthorizeProtectedAction()) index = Cancel;
    switch (index) {
        case OK: {
            const int r = workRoi_.Resolution;
            fgConfig(FGM_ACQ_CONFIG, FG_SET, &Capture::CurrentCaptureConfig);
            int16_t categories = 0;
            calcHandler(gnCM_SET_MODE, Capture::CurrentCaptureConfig.Decimation, 0, &categories);
            ShowIfFailed(
                int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str()))));
            if (fullArrayChecked_) {
                // The full array's limits come from the camera description for the chosen
                // resolution and must be in workRoi_ before it is sent.
                const RegionSize extent = RegionPanArray(CameraDescription, r);
                workRoi_.MaxX = extent.Width;
                workRoi_.MaxY = extent.Height;
                ShowIfFailed(int16_t(fgConfig(FGM_ROI_CONFIG, FG_SET, &workRoi_)));
            }
            SetPanPosition(workRoi_);
            const CaptureRoi& saved = savedRoi_[size_t(std::clamp(r, 0, 2))];
            // A new resolution or array mode changes the image geometry, so the sequence is
            // applied and the inclusion region rescaled. A mere shift or flip keeps the size, but
            // the background map and samples no longer match the pixels and are dropped.
            if (r != savedResolution_ || workRoi_.FullArray != saved.FullArray) {
                ApplySequence();
                Image::RescaleInclusionRegion(savedResolution_, int16_t(r), View::Inclusion);
            } else if (workRoi_.WinX != saved.WinX || workRoi_.WinY != saved.WinY || workRoi_.FlipY != saved.FlipY) {
                backgnd::InvalidateBackgroundMap();
                Sample::gBuffer.BufferFull = true;
                Capture::ClearAllSamples();
            }
            backgnd::UpdateMapRegion();
            // The buffer is limited again for the new frame size.
            Sample::SetBufferSize(Sample::GetBufferSize());
            Unload();
            return true;
        }
        case Cancel: {
            // Passed as a copy, since the call takes a non-const address. The resolution goes back
            // first, then the three saved regions.
            int16_t resolution = savedResolution_;
            ShowIfFailed(int16_t(fgConfig(FGM_RESOLUTION, FG_SET, &resolution)));
            for (CaptureRoi& roi : savedRoi_) ShowIfFailed(int16_t(fgConfig(FGM_ROI_CONFIG, FG_SET, &roi)));
            // Edits to Decimation reach the library only through OK, so here it is enough to put
            // the old value back in the shared configuration.
            Capture::CurrentCaptureConfig.Decimation = savedCameraResolution_;
            FrameGrabber::gnInvertY = savedInvertY_;
            Capture::Links().SetStatusPanel(StatusBar::Resolution, std::monostate{});
            Unload();
            return true;
        }
        case Help:
            Ports::Ui().ShowHelp("Resolution_Command.htm");
            return false;
        default:
            return false;
    }
}

}  // namespace Camera
