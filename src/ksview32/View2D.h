// The 2D false-colour view: intensity look-up tables, fitting the view into
// the window, the zoom geometry and its index tables, the row renderer, the
// colour bar, the view text, the plain image, and the conversions between
// image, physical and view coordinates that the overlays use.
#pragma once

#include <cstdint>

#include "ksview32/ViewState.h"

namespace ksview {

// Builds a look-up table: mode 1 spans 0..high, other modes 0..65535, onto
// palette indexes 10 + offset .. 9 + colours; reversed end for end when invert.
void viewBuildLut(Lut& table, int offset, int high, int mode, bool invert, int colors);
// The same for the image table, keeping the ramp it was built from, which
// the view's rows are converted with.
void viewBuildImageLut(int offset, int high, int mode, bool invert, int colors);

// The frame's peak as the look-up tables read it (low 16 bits, unsigned).
int ImagePeak();

uint16_t viewFitView();
uint16_t viewComputeGeometry();
uint16_t viewRenderRows(Surface& view);

uint16_t viewCreateColorBar();
void viewFreeColorBar();
uint16_t viewPaintColorBar();
// After the palette changed: rebuild the image table for the current plot
// and redraw the colour bar.
uint16_t viewRefreshColors();

void viewNormaliseText(ViewTextSpec& text);
void viewDrawText(Painter& painter);
void viewPasteView(const Surface& view);

uint16_t viewDraw2D();
uint16_t viewDrawPlain();
void viewReinit2D();

// Settings commands.
uint16_t viewPlot2DConfig(int selector, PlotSpec* plot);
uint16_t viewZoomConfig(int selector, ZoomSpec* zoom);
uint16_t viewPanConfig(int selector, ZoomSpec* zoom);
uint16_t viewColorBarConfig(int selector, int16_t* on);
uint16_t viewTitleConfig(int selector, ViewTextSpec* text);

// Conversions on the current geometry. Positions in micrometres.
struct ViewPoint {
    int X = 0;
    int Y = 0;
};
// rnd((tenths - left edge) x view pixels per tenth); offView is raised when
// the result lies outside the view, noGeometry when the factor is 0.
int TenthsToViewX(int32_t tenths, bool* offView = nullptr, bool* noGeometry = nullptr);
int TenthsToViewY(int32_t tenths, bool* offView = nullptr, bool* noGeometry = nullptr);
// The same for a position in micrometres.
int PhysToViewX(float micrometres, bool* offView = nullptr, bool* noGeometry = nullptr);
int PhysToViewY(float micrometres, bool* offView = nullptr, bool* noGeometry = nullptr);
float ViewToPhysX(int viewX);
float ViewToPhysY(int viewY);
int ViewToImageColumn(int viewX);
int ViewToImageRow(int viewY);
// Tenths of a micrometre, rounded.
int32_t Tenths(float micrometres);

}  // namespace ksview
