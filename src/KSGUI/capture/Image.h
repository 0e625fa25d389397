// The image records and their frames: building a record from the capture
// geometry, its pixel buffer, the analysis window and the power
// calibration; bringing one camera frame into the current image by its
// interval rule; putting a loaded image in as a new frame; the camera tag of
// file names.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "ks_records.h"
#include "ksimg32.h"
#include "ksfg32.h"

namespace Image {

enum CaptureResolution : int16_t { ResHalf = 0, ResFull = 1, ResFrame = 2 };

// Capture statuses beyond the camera library's.
constexpr int16_t kPromptCancelled = 99;
// A capture status that ends a capture without a message.
constexpr int16_t kUnshownStatus = 10;

// The image being captured, shown and measured, and its transfer record.
extern ImageRecord CurrentImage;
extern FrameTransfer CurrentTransfer;

// The capture prompt's position (left, top).
extern int16_t gnPromptX;
extern int16_t gnPromptY;
// The stored place could not be read: the prompt shows centred instead.
extern bool gbPromptCentred;

// ---- records ----
int16_t InitImageRecord(ImageRecord& image, FrameTransfer* transfer = nullptr);
int16_t AttachImageBuffer(ImageRecord& image, FrameTransfer& transfer);
int16_t ReleaseImageBuffer(ImageRecord& image);
void ApplyInclusionBounds(ImageRecord& image, const ApertureSpec& inclusion);
void RescaleInclusionRegion(int16_t oldResolution, int16_t newResolution, ApertureSpec& inclusion);
void ClearProfileArrays();
int16_t LoadPowerSettings(const std::string& file);
int16_t SavePowerSettings(const std::string& file);

// ---- capture ----
int16_t CaptureImage();
int16_t CaptureLiveFrame();
void CaptureAndShowFrame();
// With this capture mode (bit 0 background subtraction).
void CaptureAndShowFrame(int16_t captureMode);
int16_t AddImageToBuffer(const std::string& path, FrameTransfer& transfer, ImageRecord& image);
int16_t CheckCameraTypeMismatch(int32_t modelCode);
std::string GetCameraTypePrefix();
void LoadCapturePromptPosition();
void SaveCapturePromptPosition(int16_t left, int16_t top);

// The capture stamps: "mmm. d, yyyy" and "hh:mm:ss AMPM" of a moment, into
// 16-byte fields (zero-padded).
void FormatStampDate(const std::tm& t, char (&date)[16]);
void FormatStampTime(const std::tm& t, char (&time)[16]);
// Stamps the record with the current date and time and an empty text.
void StampNow(ImageRecord& image);

// How many tries the live key-press capture makes before it gives up, and
// the pause between them (milliseconds).
constexpr int kLiveKeyPressTries = 400;
constexpr int kLiveKeyPressPauseMs = 5;

// ---- bitmaps ----
// The image as a packed bitmap: with the palette 8 bits of 256 colours of
// the current view palette, scaled by the plot's colour scale and resampled
// to square pixels; without it 24 bits of the pixel grid. The handle is
// null when the bitmap could not be made; give it back with FreeDib.
ImgHandleRecord ImageToDib(const ImageRecord& image, bool usePalette);
// Frees the bitmap; the handle afterwards (null).
void* FreeDib(ImgHandleRecord& bitmap);
// Loads a bitmap into the image (fitted, resampled by its aspect ratio when
// asked) and takes its palette into the imported palette, which the view
// then shows when the options say so. The status of the palette read.
int16_t ImportDib(ImageRecord& image, const ImgHandleRecord& bitmap, bool fixAspect);

// Records, transfer record, profile arrays and prompt position back to their
// start; the buffers are forgotten, not released (tests).
void ResetImageState();

}  // namespace Image
