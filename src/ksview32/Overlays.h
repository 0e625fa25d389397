// The operator's objects over the 2D view: crosshair, aperture, inclusion
// region, reference point and profiles; their settings commands, hit tests
// and mouse editing.
#pragma once

#include <cstdint>

#include "ksview32/ViewState.h"

namespace ksview {

// Palette index of an overlay colour code (1 red .. 7 black, else white).
uint8_t OverlayColor(int code);
// Dash pattern of a line style (1 and 2 dashed, else solid).
uint16_t LinePattern(int style);

// An ellipse of half axes (rx, ry) view pixels about (cx, cy), turned by
// angle degrees, solid; points outside the clip are skipped.
void DrawEllipse(Painter& p, int cx, int cy, int rx, int ry, float angleDegrees);
// An ellipse of physical centre and size: 21 when the centre lies outside
// the view, 22 when it is larger than the view; then nothing is drawn.
// Fills the four ends of the axes when points is given.
uint16_t DrawPhysicalEllipse(Painter& p, float x, float y, float width, float height, float angleDegrees,
                             int (*points)[2] = nullptr);

// Draws the overlays of the 2D view in their order; an overlay that cannot
// be drawn is left out and the others are still drawn.
void viewDrawOverlays(Painter& p);
// The inclusion region and the reference point, which the scatter plot
// also shows.
void DrawInclusion(Painter& p);
void DrawRefPoint(Painter& p);

// Settings commands.
uint16_t viewCrosshairConfig(int selector, CrosshairSpec* bs);
uint16_t viewRefPointConfig(int selector, RefPointSpec* bs);
uint16_t viewApertureConfig(int selector, ApertureSpec* bs);
uint16_t viewInclusionConfig(int selector, ApertureSpec* bs);
uint16_t viewProfileConfig(int selector, ProfileSpec* bs);
uint16_t viewRefProfileConfig(int selector, ProfileSpec* bs);
uint16_t viewFitProfileConfig(int selector, ProfileSpec* bs);

// Clamps a crosshair or aperture record to the image as the set commands do.
void ClampCrosshair(CrosshairSpec& bs);
void ClampAperture(ApertureSpec& bs);

// Mouse commands of the 2D view; (x, y) are window coordinates.
uint16_t viewPlaceCrosshair(int button, int x, int y);
uint16_t viewHitObject(int kind, int x, int y);
uint16_t viewHitHandle(int x, int y);
uint16_t viewDragMove(int dx, int dy);
uint16_t viewDragResize(int handle, int dx, int dy);

}  // namespace ksview
