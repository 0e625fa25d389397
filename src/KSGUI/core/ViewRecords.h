// The program's view settings records: one instance of each, living as long
// as the program, passed by address to the display library and (crosshair,
// aperture, reference point) to the calculations library through the image
// record. The table of aperture shapes keeps the size of each shape.
#pragma once

#include <cstdint>

#include "ks_records.h"
#include "kscalc32_keys.h"  // the calculation items the records track

namespace View {

enum ApertureShapeIndex : int16_t { ShapeCircle = 0, ShapeEllipse = 1, ShapeSquare = 2, ShapeRectangle = 3 };
constexpr int kApertureShapeCount = 4;

enum ViewColor : int16_t { White = 0, Red = 1, Green = 2, Magenta = 3, Yellow = 4, Blue = 5, Cyan = 6 };
enum ViewLineStyle : int16_t { Solid = 0, Dash1 = 1, Dash2 = 2 };

// Unit ids of the shape blocks: the selected spatial unit, or pixels.
constexpr int16_t kSelectedSpatialUnit = 1;
constexpr int16_t kPixelUnit = 106;

extern PlotSpec Plot;
extern ZoomSpec Zoom;
extern CrosshairSpec Crosshair;
extern ProfileSpec Profile;
extern ProfileSpec RefProfile;
extern ProfileSpec FitProfile;
extern ApertureSpec Aperture;
extern ApertureSpec Inclusion;
extern ApertureSpec PolarTarget;
extern RefPointSpec RefPoint;
extern ApertureShape ApertureShapes[kApertureShapeCount];

// The current view palette (256 red, green, blue triplets, as last loaded
// and compressed), and the palette an imported bitmap brought with it, in
// use until the next change of capture state.
constexpr int kPaletteBytes = 768;
extern uint8_t CurrentPalette[kPaletteBytes];
extern uint8_t ImportedPalette[kPaletteBytes];
extern bool gbImportedPaletteInUse;

// Copies shape table entry n into the record's shape block (name, sizes,
// limits, fixed sizes, equal sides, unit); the block's line style and the
// record's Shape stay. An n outside the table changes nothing. Returns 0.
int16_t SelectApertureShape(ApertureSpec& record, int16_t n);

}  // namespace View
