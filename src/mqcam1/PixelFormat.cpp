/*
 * Works out how many bits a pixel takes and how many bytes a frame takes from the low byte of a
 * format code, and fits a pin's remembered binning and start to the sensor. An unknown code gives
 * 0 bits, and so a frame of 0 bytes.
 */
#include "mqcam1/PixelFormat.h"

#include "Pool.h"

namespace mqcam1 {

uint32_t BitsPerPixel(uint32_t code) {
    uint32_t c = code & 0xFF;
    if (c == 0 || (c >= 8 && c <= 11) || (c >= 16 && c <= 19) || c == 128 || c == 129) return 8;
    if (c == 5 || c == 6 || (c >= 12 && c <= 15) || (c >= 20 && c <= 31)) return 16;
    if (c == 130) return 24;
    if (c == 131) return 48;
    return 0;
}

uint32_t ImageSize(DeviceContext*, uint32_t code, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return 0;
    uint32_t c = code & 0xFF;
    if (c == 128) return 4;
    // The product is taken in 64 bits, so a frame too large for 32 bits is seen below and not
    // wrapped.
    uint64_t bytes = uint64_t(width) * height * BitsPerPixel(code) / 8;
    if (c == 129 && bytes > 262144) bytes = 262144;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes);
}

void GeometryClamp(DeviceContext* context, bool stillPin, uint32_t width, uint32_t height, uint32_t sensorWidth,
                   uint32_t sensorHeight) {
    PinGeometry& pin = context->pins[stillPin ? 1 : 0];
    uint32_t bx = pin.savedBinningX, by = pin.savedBinningY;
    int64_t sx = pin.savedStartX, sy = pin.savedStartY;
    auto factor = [](uint32_t binning) { return uint64_t(binning & 0xFF); };
    // If either axis overruns the sensor, both fall back to 1. With width 1000, binning 2 and
    // sensor width 1600, 2000 is too wide; at binning 1 a start of 800 then moves back to 600.
    if (uint64_t(width) * factor(bx) > sensorWidth || uint64_t(height) * factor(by) > sensorHeight) bx = by = 1;
    int64_t spanX = int64_t(uint64_t(width) * factor(bx)), spanY = int64_t(uint64_t(height) * factor(by));
    if (sx + spanX > int64_t(sensorWidth)) sx = int64_t(sensorWidth) - spanX;
    if (sy + spanY > int64_t(sensorHeight)) sy = int64_t(sensorHeight) - spanY;
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (bx == pin.binningX && by == pin.binningY && sx == pin.startX && sy == pin.startY) return;
    pin.width = pin.height = 0;
    if (!stillPin) {
        VideoRates& rates = context->videoRates;
        rates.current = rates.minimum = rates.maximum = 0;
        if (rates.allowed) kernel::FreePool(rates.allowed);
        rates.allowed = nullptr;
        rates.count = 0;
    }
    pin.binningX = bx;
    pin.binningY = by;
    pin.startX = static_cast<int32_t>(sx);
    pin.startY = static_cast<int32_t>(sy);
}

}  // namespace mqcam1
