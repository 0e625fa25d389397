// The camera library's side as the operator sees it: the message for every
// status it answers, the capture geometry that sizes the image records, the
// camera information text and the shutter commands.
#pragma once

#include <cstdint>
#include <string>

#include "ks_records.h"
#include "ksfg32.h"

namespace FrameGrabber {

// Flip-Y field of the last queried capture geometry.
extern int16_t gnInvertY;

// The message of a status (with its continuation and support suffix), its
// help context (0: none), and whether the status has a message at all.
struct GrabberMessage {
    bool Shown = false;
    std::string Text;
    int HelpContext = 0;
};
// withSupport false leaves out the support suffix.
GrabberMessage MessageOfStatus(int16_t status, bool withSupport = true);

// Shows the status in the "USB Camera Error" box (nothing for 0, 14, 99),
// and stops capture after the statuses capture cannot go on from. With a
// text, the message is appended to it instead of being shown.
void ShowFrameGrabberError(int16_t status);
void ShowFrameGrabberError(int16_t status, std::string& text);

// Fills the record of the current resolution; falls back to Full and a
// 640 x 512 window. Result: the status of the window query.
int16_t GetCaptureGeometry(CaptureRoi& roi);

// Row length in samples (the width rounded up to 4) and row count of an
// image buffer for the capture geometry.
void ImageBufferSize(const CaptureRoi& roi, int32_t& stride, int32_t& height);

// Sizes the transfer record's buffer for the capture geometry (through the
// display library's buffers) and clears it through the camera library.
int16_t AllocImageBuffer(FrameTransfer& transfer, CaptureRoi& roi);

std::string GetCameraInfoText();

bool HasShutterControl();
int16_t GetShutter(void* shutter);
int16_t SetShutter(void* shutter);

}  // namespace FrameGrabber
