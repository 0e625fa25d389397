// The Capture Resolution dialog (frmRes): the camera's read-out resolution
// and the Y inversion, and the capture window kept on the sensor array and
// on the library's pan steps. The pan frame and the full-array controls are
// created hidden; what they do reaches the camera library all the same.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ks_records.h"
#include "ksfg32.h"

namespace Camera {

// The read-out resolutions a camera model offers; none for models outside
// the table.
std::vector<std::string> ResolutionEntries(int32_t modelCode);

class ResolutionDialog {
public:
    enum Command : int16_t { OK = 0, Cancel = 1, Help = 2 };
    static constexpr int16_t kHelpContext = 329;

    struct Rect {
        int16_t X = 0, Y = 0, Width = 0, Height = 0;
    };

    bool Loaded() const { return loaded_; }
    void Load();
    void Unload();
    void UpdateUI(int16_t tab, bool force);

    void CboResClick(int index);
    void ChkFlipYClick(bool checked);
    void ChkFullArrayClick(bool checked);
    // OK, Cancel or Help; true when the dialog unloaded.
    bool CommandClick(int16_t index);
    void MovePan(int32_t dx, int32_t dy, int32_t width, int32_t height);

    // The thumbnail of the newest frame, and its picture flipped top to
    // bottom (the inversion commands call it after writing the window).
    void CopyImageToPic();
    void resImageFlip();

    // What the controls show.
    const std::vector<std::string>& Entries() const { return entries_; }
    int Selected() const { return selected_; }
    const std::string& SpeedNote() const { return speedNote_; }
    const std::string& PixelNote() const { return pixelNote_; }
    int16_t PixelPicture() const { return pixelPicture_; }  // ImgCrsr index, -1 none
    bool FlipChecked() const { return flipChecked_; }
    bool FullArrayChecked() const { return fullArrayChecked_; }
    int16_t AreaWidth() const { return areaWidth_; }
    int16_t AreaHeight() const { return areaHeight_; }
    const Rect& PanRect() const { return panRect_; }
    bool PanRectShown() const { return panRectShown_; }
    int16_t PictureWidth() const { return pictureWidth_; }
    int16_t PictureHeight() const { return pictureHeight_; }
    const CaptureRoi& WorkRoi() const { return workRoi_; }
    int16_t HelpContext() const { return helpContext_; }
    // The thumbnail as the picture holds it: rows of PictureStride samples;
    // empty while there is no picture.
    const std::vector<uint16_t>& Picture() const { return picture_; }
    int16_t ThumbnailWidth() const { return thumbnail_.Width; }
    int16_t ThumbnailHeight() const { return thumbnail_.Height; }
    int16_t ThumbnailStride() const { return thumbnail_.Stride; }

    void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    void AllocThumbnailBuffer();
    void FreeThumbnailBuffer();
    void SetFlipCheck(bool checked);
    void Notify();

    bool loaded_ = false;
    bool updating_ = false;
    CaptureRoi workRoi_{};
    int16_t savedResolution_ = 1;
    std::array<CaptureRoi, 3> savedRoi_{};
    uint16_t savedCameraResolution_ = 0;
    int16_t savedInvertY_ = 0;
    ImageRecord thumbnail_{};
    FrameTransfer thumbnailTransfer_{};
    std::vector<uint16_t> picture_;

    std::vector<std::string> entries_;
    int selected_ = -1;
    std::string speedNote_, pixelNote_;
    int16_t pixelPicture_ = -1;
    bool flipChecked_ = false;
    bool fullArrayChecked_ = false;
    int16_t areaWidth_ = 0, areaHeight_ = 0;
    Rect panRect_;
    bool panRectShown_ = false;
    int16_t pictureWidth_ = 0, pictureHeight_ = 0;
    int16_t helpContext_ = 0;
    std::function<void()> listener_;
};

ResolutionDialog& frmRes();

// The pan origin of a region moved by (dx, dy), kept inside the pan limits
// and snapped down onto the pan steps (a step of 0 counts as 1); a full
// array's origin is 0, 0. A width or height of 0 is taken as the window's,
// and handed back.
void SnapPanPosition(CaptureRoi& region, int32_t dx, int32_t dy, int32_t& width, int32_t& height);

}  // namespace Camera
