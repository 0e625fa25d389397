/*
 * Turns a pixel array into the image record and the calculation context that the group tests hand
 * to the calculations. The constructors lay out the buffers and end in Update, which derives the
 * statistics from the pixels inside the region and points both records at this object's own
 * members, so the object has to stay in place while they are in use. A pixel changed afterwards
 * reaches the statistics only through another Update; SetRegion makes that call itself.
 */
#include "group_frame.h"

#include <algorithm>

namespace grouptest {

GroupFrame::GroupFrame(int width, int height, float pixelWidth, float pixelHeight) {
    image.Width = int16_t(width);
    image.Height = int16_t(height);
    image.Stride = int16_t(width);
    image.PixelWidth = pixelWidth;
    image.PixelHeight = pixelHeight;
    image.AspectRatio = pixelHeight / pixelWidth;
    image.SizeX = float(width) * pixelWidth;
    image.SizeY = float(height) * pixelHeight;
    image.ScaleFactor = 1;
    image.PowerPerCount = 1;
    image.InclusionX1 = int16_t(width - 1);
    image.InclusionY1 = int16_t(height - 1);
    image.Crosshair = &crosshair;
    image.Aperture = &aperture;
    image.RefPoint = &refPoint;
    aperture.Shape = 4;
    pixels.assign(size_t(width) * height, 0);
    image.Pixels = pixels.data();
    columnSums.assign(size_t(width), 0);
    rowSums.assign(size_t(height), 0);
    rowMoments.assign(size_t(height), 0);
    edgePoints.assign(size_t(8) * (width + height), 0);
    work.MaxPixelsX = width;
    work.MaxPixelsY = height;
    work.MaxFrameSize = width * height;
    work.EdgePoints = edgePoints.data();
    // Two values make one point: a 240 by 200 frame gets 3520 values, room for 1760 points.
    work.EdgePointCapacity = edgePoints.size() / 2;
    Update();
}

GroupFrame::GroupFrame(const sim::Frame& frame, float pixelWidth, float pixelHeight)
    : GroupFrame(frame.Width, frame.Height, pixelWidth, pixelHeight) {
    pixels = frame.Pixels;
    // The assignment may move the vector's storage, so the pointer is taken again; the delegated
    // constructor's statistics were those of zero pixels, hence the second Update.
    image.Pixels = pixels.data();
    Update();
}

void GroupFrame::SetRegion(int x0, int y0, int x1, int y1) {
    image.InclusionX0 = int16_t(x0);
    image.InclusionY0 = int16_t(y0);
    image.InclusionX1 = int16_t(x1);
    image.InclusionY1 = int16_t(y1);
    Update();
}

void GroupFrame::Update() {
    std::fill(histogram.begin(), histogram.end(), 0);
    std::fill(columnSums.begin(), columnSums.end(), 0);
    std::fill(rowSums.begin(), rowSums.end(), 0);
    std::fill(rowMoments.begin(), rowMoments.end(), 0);
    const int x0 = image.InclusionX0, y0 = image.InclusionY0, x1 = image.InclusionX1, y1 = image.InclusionY1;
    uint64_t total = 0, mx = 0, my = 0;
    // The level limits start outside the 16-bit range, so the first pixel replaces both; an empty
    // region keeps them, which is why the levels below test `count`.
    int peak = 0, px = 0, py = 0, lo = 65536, hi = -1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const uint16_t v = pixels[size_t(y) * image.Stride + x];
            ++histogram[v];
            columnSums[x] += v;
            rowSums[y] += v;
            // Measured from the region's left edge, while `mx` counts from frame column 0: with x0
            // = 10, a value of 5 at column 12 adds 10 here and 60 there.
            rowMoments[y] += uint64_t(v) * uint64_t(x - x0);
            total += v;
            mx += uint64_t(v) * x;
            my += uint64_t(v) * y;
            lo = std::min<int>(lo, v);
            hi = std::max<int>(hi, v);
            // Strictly greater keeps the first of equal peaks in row order.
            if (v > peak) {
                peak = v;
                px = x;
                py = y;
            }
        }
    const int count = std::max(0, x1 - x0 + 1) * std::max(0, y1 - y0 + 1);
    image.TotalCounts = float(total);
    image.PeakValue = peak;
    image.RoiPixelCount = count;
    image.MinLevel = count ? lo : 0;
    image.MaxLevel = count ? hi : 0;
    image.MeanLevel = count ? int(double(total) / count + 0.5) : 0;
    image.CentroidX = total ? float(double(mx) / double(total) * image.PixelWidth) : 0.0f;
    image.CentroidY = total ? float(double(my) / double(total) * image.PixelHeight) : 0.0f;
    image.PeakX = float(px) * image.PixelWidth;
    image.PeakY = float(py) * image.PixelHeight;
    image.Histogram = histogram.data();
    image.ColumnSums = columnSums.data();
    image.RowSums = rowSums.data();

    // Fields not set below return to their defaults.
    ctx = kscalc::CalcContext{};
    ctx.Image = &image;
    ctx.Pixels = pixels.data();
    ctx.Width = image.Width;
    ctx.Height = image.Height;
    ctx.Stride = image.Stride;
    ctx.X0 = x0;
    ctx.Y0 = y0;
    ctx.X1 = x1;
    ctx.Y1 = y1;
    ctx.PixelWidth = image.PixelWidth;
    ctx.PixelHeight = image.PixelHeight;
    ctx.Total = image.TotalCounts;
    ctx.CentroidX = image.CentroidX;
    ctx.CentroidY = image.CentroidY;
    ctx.PeakX = image.PeakX;
    ctx.PeakY = image.PeakY;
    ctx.PeakValue = image.PeakValue;
    ctx.RoiPixelCount = image.RoiPixelCount;
    ctx.Histogram = histogram.data();
    ctx.ColumnSums = columnSums.data();
    ctx.RowSums = rowSums.data();
    ctx.RowMoments = rowMoments.data();
    ctx.Work = &work;
}

}  // namespace grouptest
