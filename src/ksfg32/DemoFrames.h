// The demo frame file of virtual mode 2: kDemoFrameCount frames of 1280 x
// 1024 unsigned 16-bit samples in machine (little-endian) order, rows top
// first, one after the other with no header, one frame per slot of the
// buffer ring (the frame of slot s starts at s x 2,621,440 bytes). Beside it
// a text file of the same name with ".answers" appended holds, per frame,
// "index centroidX centroidY background" of the beam that made it.
//
// The library maps the file read-only and serves its frames in a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ks_types.h"

namespace ksfg {

constexpr int kDemoFrameCount = 16;
constexpr size_t kDemoFrameBytes = kWorkFrameSamples * sizeof(uint16_t);

class DemoFrames {
public:
    DemoFrames() = default;
    ~DemoFrames();
    DemoFrames(const DemoFrames&) = delete;
    DemoFrames& operator=(const DemoFrames&) = delete;

    // Maps the file; false when it is missing or not a whole number of frames.
    bool Open(const std::string& path);
    int Count() const { return count_; }
    const uint16_t* Frame(int index) const { return samples_ + size_t(index) * kWorkFrameSamples; }
    const std::string& Path() const { return path_; }

private:
    void* map_ = nullptr;
    size_t mapSize_ = 0;
    const uint16_t* samples_ = nullptr;
    int count_ = 0;
    std::string path_;
};

}  // namespace ksfg
