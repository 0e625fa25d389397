// The view object commands: every change of a view record goes through a
// Get (copy the program's record out), a Set (copy in, send to the display
// library, report a refusal in the "Plot Viewer Error" box, mirror the
// object on the toolbar, recalculate where the object needs it) and, where
// the record has limits, a Validate that corrects a record in place.
// Also the zoom steps and scroll bars, the palettes and live video.
#pragma once

#include <cstdint>
#include <string>

#include "ks_records.h"

namespace View {

// ---- plot
int16_t SetPlotConfig(PlotSpec& plot);
// Type into 0..2, then the zoom limits again; always true.
bool ValidatePlotConfig(PlotSpec& plot);

// ---- crosshair
int16_t GetCrosshairConfig(CrosshairSpec& crosshair);
int16_t SetCrosshairConfig(const CrosshairSpec& crosshair);
bool ValidateCrosshairConfig(CrosshairSpec& crosshair);

// ---- profiles
int16_t GetProfileConfig(ProfileSpec& profile);
int16_t SetProfileConfig(const ProfileSpec& profile);
bool ValidateProfileConfig(ProfileSpec& profile);
int16_t GetRefProfileConfig(ProfileSpec& profile);
int16_t SetRefProfileConfig(const ProfileSpec& profile);
int16_t GetFitProfileConfig(ProfileSpec& profile);
int16_t SetFitProfileConfig(const ProfileSpec& profile);
void ClearFitProfile(ProfileSpec& profile);

// ---- aperture
int16_t GetApertureConfig(ApertureSpec& aperture);
int16_t SetApertureConfig(const ApertureSpec& aperture);
bool ValidateApertureConfig(ApertureSpec& aperture);

// ---- reference position
int16_t GetRefPositionConfig(RefPointSpec& reference);
int16_t SetRefPositionConfig(const RefPointSpec& reference);
bool ValidateRefPositionConfig(RefPointSpec& reference);
void SetReferenceAt(RefPointSpec& reference);
// which: 0 the position stored with the smallest radius, 1 the mean, 2 the
// one with the largest radius; another value leaves x and y.
void GetItemStatPosition(int16_t item, int16_t which, float& x, float& y);

// ---- inclusion region (pixels)
int16_t GetInclusionConfig(ApertureSpec& inclusion);
int16_t SetInclusionConfig(const ApertureSpec& inclusion);
bool ValidateInclusionConfig(ApertureSpec& inclusion);

// ---- polar target: the pass/fail circle of the plotted item
int16_t SetPolarPlotTarget(ApertureSpec& target);

// ---- live video: on, or back to the state before it
int16_t ToggleLiveVideo();
// The capture state remembered by ToggleLiveVideo.
extern int16_t gnStateBeforeLive;

// Redraws the current image; a refusal is reported.
void Redraw();

// ---- zoom and scrolling
constexpr int kZoomSteps = 7;
extern int16_t gnZoomTable[kZoomSteps];
extern int16_t gnZoomIndex;
extern int16_t gnMaxZoomIndex;
extern int16_t gnLastZoom;
// Fills the zoom table and puts the index at 0.
void InitZoomTable();
bool SetZoomConfig(ZoomSpec& zoom);
bool ResetZoom(ZoomSpec& zoom);
void LimitZoom(const PlotSpec& plot);
void SetZoomScrollBars(const ZoomSpec& zoom);
// The next (+1) or previous (-1) zoom step, wrapping both ways, centred on
// the polar plot centre or on the crosshair.
void StepZoom(int16_t step);
void CenterZoomOnCrosshair();
void CenterZoomOnPlotCenter();

// ---- palettes
// The palette files of each colour style, screen and print.
std::string PaletteFileName(int16_t style, bool forPrint);
void LoadPalette(int16_t style, int16_t forPrint);
void RestorePalette();

// Every value of this module back to its start (tests).
void ResetViewCommands();

}  // namespace View

namespace PrintScreen {

// The display library's plot settings into the program's plot record, then
// to the caller.
int16_t GetPlotConfig(PlotSpec& plot);

}  // namespace PrintScreen
