// A frame made ready for the group calculations without the library's
// entry: the image record, its view records, the region's statistics
// (computed here independently, in 64 bits) and the work buffers, with the
// CalcContext a group computation receives.
#pragma once

#include <cstdint>
#include <vector>

#include "beam.h"
#include "kscalc32/calc_context.h"

namespace grouptest {

struct GroupFrame {
    // Pixel pitch in micrometres; the region is the whole frame.
    explicit GroupFrame(const sim::Frame& frame, float pixelWidth = 5.0f, float pixelHeight = 5.0f);
    GroupFrame(int width, int height, float pixelWidth = 5.0f, float pixelHeight = 5.0f);

    void SetPixel(int x, int y, uint16_t v) { pixels[size_t(y) * image.Stride + x] = v; }
    // Changes the region (inclusive) and recomputes the statistics.
    void SetRegion(int x0, int y0, int x1, int y1);
    // Recomputes histogram, sums, total, centroid and peak over the region
    // and fills the image record and the context from them.
    void Update();

    ImageRecord image{};
    CrosshairSpec crosshair{};
    ApertureSpec aperture{};
    RefPointSpec refPoint{};
    std::vector<uint16_t> pixels;
    std::vector<uint32_t> histogram = std::vector<uint32_t>(65536);
    std::vector<uint32_t> columnSums, rowSums;
    std::vector<uint64_t> rowMoments;
    std::vector<int16_t> edgePoints;
    kscalc::WorkBuffers work;
    kscalc::CalcContext ctx;
};

}  // namespace grouptest
