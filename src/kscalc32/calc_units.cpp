// Conversions between physical units, pixels and count levels, and the
// saturating float to integer truncations they share.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kscalc32/calc_results.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32_keys.h"

namespace kscalc {

// The range is tested before the cast because converting an out-of-range double to int is
// undefined; NaN goes first since it would fail both comparisons.
int32_t TruncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Wraps rather than saturates beyond 16 bits: 40000.0 becomes -25536.
int16_t TruncToInt16(double v) { return int16_t(uint16_t(uint32_t(TruncToInt32(v)))); }

int calcFluenceLevel(const ImageRecord& image, double threshold) {
    const ItemSlot* density = FindItem(CalcKeys::PeakPwrDensity);
    // Without the item the unit is 0, which takes the default branch and makes t 0.
    const int unit = density ? density->Item.Unit.UnitId : 0;
    double t;
    switch (unit) {
    case 401: t = threshold / 1000000.0; break;
    case 402: t = threshold / 1000.0; break;
    case 403: t = threshold; break;
    case 404: t = threshold * 1000.0; break;
    default: t = 0; break;
    }
    const double s = image.ScaleFactor;
    const double level = double(image.PixelWidth) * image.PixelHeight * t * s * s / (double(image.PowerPerCount) * 100000.0);
    return std::abs(int(TruncToInt16(level)));
}

void calcPhysToPixel(float x, float y, float pw, float ph, int width, int height, int16_t& column, int16_t& row) {
    // Truncation is toward zero, so negative quotients round unevenly: -1.2 gives 0, -1.8 gives
    // -1. Only the upper end is limited below.
    int16_t c = TruncToInt16(double(x / pw) + 0.5);
    int16_t r = TruncToInt16(double(y / ph) + 0.5);
    if (c >= width) c = int16_t(width - 1);
    if (r >= height) r = int16_t(height - 1);
    column = c;
    row = r;
}

}  // namespace kscalc
