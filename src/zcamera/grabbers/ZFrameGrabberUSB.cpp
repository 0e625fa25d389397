/*
 * Reads frames over the camera's USB transport and chooses which grabber serves a camera. The
 * choice rests on each candidate's Detect, and the first to accept is kept. Without an open
 * transport there is neither a USB frame nor a grabber.
 */
#include "zcamera/grabbers/ZFrameGrabberUSB.h"

#include <algorithm>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/grabbers/ZFrameGrabberNationalInstruments.h"
#include "zcamera/grabbers/ZFrameGrabberPleora.h"
#include "zcamera/grabbers/ZFrameGrabberVector.h"

namespace zcam {

namespace {

// Board models whose frames can also come over USB.
bool StreamsOverUsb(uint32_t product) {
    static constexpr uint32_t kModels[] = {0x8106, 0x8306, 0x8615, 0x8205, 0x8210, 0x8215, 0x8610, 0x8711, 0x8712,
                                           0x8611, 0x810A, 0x8634, 0x8637, 0x8639, 0x8629, 0x8612, 0x8613};
    return std::find(std::begin(kModels), std::end(kModels), product) != std::end(kModels);
}

}  // namespace

bool ZFrameGrabberUSB::Detect() {
    if (!Camera->S.Transport) return false;
    // Only the low 16 bits count, so an id of 0x18106 is looked up as 0x8106 and found.
    return !Camera->S.Row().NeedsBoard || StreamsOverUsb(Camera->S.Row().ProductId & 0xFFFF);
}

// Frames arrive in order: the index is not used. A frame that arrives short
// is reported as short (the capture pass drops it).
uint32_t ZFrameGrabberUSB::Fetch(int32_t, void* destination, uint32_t bytes, uint32_t timeoutMs) {
    ZCC_Handle* t = Camera->S.Transport;
    if (!t) return ZC_ERR_FAILED;
    // The time-out is state of the handle, not an argument of the read, so it is set first and
    // stays in force afterwards.
    t->ReadTimeout = timeoutMs;
    // The read takes a signed length; capping at 2147483647 keeps a larger count from turning
    // negative.
    const int32_t r = ZCC_BulkRead(t, destination, static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX)));
    if (r == 0) return 0;
    if (r == ZCC_READ_TIMEOUT) return ZC_ERR_TIMEOUT;
    if (r == ZCC_READ_SHORT) return ZC_ERR_SHORT_FRAME;
    return ZC_ERR_FAILED;
}

std::unique_ptr<ZFrameGrabber> CreateFrameGrabber(ZCameraImpl* camera) {
    if (!camera->S.Transport) return nullptr;
    auto take = [](std::unique_ptr<ZFrameGrabber> grabber, const char* name) -> std::unique_ptr<ZFrameGrabber> {
        // A refused candidate is destroyed on this return, before the next one is constructed.
        if (!grabber->Detect()) return nullptr;
        PostStatusMessage("FG=%s", name);
        return grabber;
    };
    if (!camera->S.Row().NeedsBoard) return take(std::make_unique<ZFrameGrabberUSB>(camera), "ZFrameGrabberUSB");
    if (auto g = take(std::make_unique<ZFrameGrabberNationalInstruments>(camera), "ZFrameGrabberNationalInstruments")) return g;
    if (auto g = take(std::make_unique<ZFrameGrabberPleora>(camera), "ZFrameGrabberPleora")) return g;
    if (auto g = take(std::make_unique<ZFrameGrabberVector>(camera), "ZFrameGrabberVector")) return g;
    // Board models outside the USB list are refused here as well, which leaves the caller with
    // null.
    return take(std::make_unique<ZFrameGrabberUSB>(camera), "ZFrameGrabberUSB");
}

}  // namespace zcam
