/*
 * Holds the storage of the view records and copies an aperture shape from the shape table into a
 * record.
 */
#include "core/ViewRecords.h"

namespace View {

PlotSpec Plot{};
ZoomSpec Zoom{};
CrosshairSpec Crosshair{};
ProfileSpec Profile{};
ProfileSpec RefProfile{};
ProfileSpec FitProfile{};
ApertureSpec Aperture{};
ApertureSpec Inclusion{};
ApertureSpec PolarTarget{};
RefPointSpec RefPoint{};
ApertureShape ApertureShapes[kApertureShapeCount]{};
uint8_t CurrentPalette[kPaletteBytes]{};
uint8_t ImportedPalette[kPaletteBytes]{};
bool gbImportedPaletteInUse = false;

int16_t SelectApertureShape(ApertureSpec& record, int16_t n) {
    if (n < 0 || n >= kApertureShapeCount) return 0;
    const ApertureShape& from = ApertureShapes[n];
    ApertureShape& to = record.ShapeBlock;
    // The copy of the whole block overwrites these two fields as well, so they are saved before it
    // and put back after it.
    const int16_t lineStyle = to.LineStyle;
    const int16_t reserved = to.Reserved0;
    to = from;
    to.LineStyle = lineStyle;
    to.Reserved0 = reserved;
    return 0;
}

}  // namespace View
