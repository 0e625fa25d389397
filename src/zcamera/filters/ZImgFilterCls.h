// The base of every built-in image filter and the way a factory hands a new
// filter to a camera: the object goes into the camera's chain with the one
// dispatcher as its callback, and from then on the chain owns it (message 1
// deletes it).
//
// A filter class sets its name, keeps its own buffers and lock, and answers:
//   Initialise (message 0)  read the camera's geometry, allocate, load files
//   Process    (message 2)  work on the camera's frame (GetFrame) in place
//   Reinitialise (7), Message (4, 5, 10 and up), GetStatusText (6),
//   IsLevelOk (8), GetStatistic (9) where it has more to say than the base.
// A factory is one line:  return QueueFilter<ZMyFilter>(camera, args...);
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "zcamera/ZImageFilter.h"
#include "zcamera.h"
#include "zcamera_filters.h"

namespace zcam {

// A filter's own lock: re-entrant, since a rebuild taken from inside
// Process or a message takes it again.
using ZFilterLock = std::recursive_mutex;

// A filter's status text (message 6): replaced on the capture thread as the
// frames go by and read on a caller's, so each side holds it in turn.
class ZStatusText {
public:
    explicit ZStatusText(std::string text = {}) : text_(std::move(text)) {}
    ZStatusText& operator=(std::string text) {
        std::lock_guard lock(lock_);
        text_ = std::move(text);
        return *this;
    }
    std::string Get() const {
        std::lock_guard lock(lock_);
        return text_;
    }
    // At most kFilterTextSize characters with the terminator.
    void CopyTo(char* text) const;

private:
    mutable std::mutex lock_;
    std::string text_;
};

class ZImgFilterCls : public ZImgFilterObject {
public:
    // `name` is the filter's display name (message 3); `parameters` the
    // record the factory was given, not owned unless a filter says so.
    explicit ZImgFilterCls(const char* name, void* parameters = nullptr) : Parameters(parameters) {
        Name = name ? name : "";
    }
    ~ZImgFilterCls() override = default;

    void GetStatusText(char*) override {}
    void Reinitialise() override {}
    bool IsLevelOk() override { return true; }
    uint32_t GetStatistic(intptr_t) override { return 0; }
    uint32_t Message(uint32_t, intptr_t) override { return ZC_ERR_NOT_SUPPORTED; }
    void Initialise() override = 0;
    uint32_t Process() override = 0;

    void* Parameters = nullptr;

protected:
    // The record a message's parameter points to; null when there is none.
    template <typename R>
    static R* Record(intptr_t parameter) {
        return reinterpret_cast<R*>(parameter);
    }
    // The file a file record (messages 5 and 18) names: at most its length
    // and 512 characters, up to the first zero.
    static std::string FileName(const ZC_FltFileRecord& record);
    // The camera's largest pixel value, at most 65535 (pixels are 16 bits),
    // and the marker of pixels out of range: one above it, or 65535 when
    // that does not fit.
    uint32_t MaxPixelValue() const;
    // How many pixels the camera's working frame holds: a filter's pixel
    // count never goes past it.
    size_t FrameRoom() const;
    // A pixel count the filter took, as much of it as the working frame
    // holds now (a camera without hardware may have been given a smaller one).
    uint32_t WithinFrame(size_t pixels) const { return static_cast<uint32_t>(std::min(pixels, FrameRoom())); }
    static uint16_t OutOfRangeMarker(uint32_t maxValue) {
        return static_cast<uint16_t>(maxValue >= 65535 ? 65535 : maxValue + 1);
    }
};

// Adds the filter object to the camera's chain (message 0 runs Initialise
// before this returns) and answers the filter's identifier; 0 when there is
// no camera or no object, and then nothing was added.
uint32_t QueueFilterObject(ZCamera* camera, std::unique_ptr<ZImgFilterCls> filter);

// Builds a filter of class T from the arguments and queues it; 0 when it
// could not be built.
template <typename T, typename... Args>
uint32_t QueueFilter(ZCamera* camera, Args&&... args) {
    if (!camera) return 0;
    std::unique_ptr<ZImgFilterCls> filter;
    try {
        filter = std::make_unique<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return QueueFilterObject(camera, std::move(filter));
}

}  // namespace zcam
