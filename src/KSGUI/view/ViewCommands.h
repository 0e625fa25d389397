// Sending the program's view records to the display library: each Set
// operation copies a caller's record into the program's instance, sends the
// instance and reports a refusal in the view-error box (which stops
// capture). Start-up sends them all in a fixed order once they hold their
// settings.
#pragma once

#include <cstdint>

#include "ks_records.h"
#include "ksview32.h"

namespace View {

int16_t SetCrosshairConfig(const CrosshairSpec& crosshair);
int16_t SetProfileConfig(const ProfileSpec& profile);
int16_t SetRefProfileConfig(const ProfileSpec& profile);
int16_t SetFitProfileConfig(const ProfileSpec& profile);
// Also writes the size of the aperture's shape back into the shape table.
int16_t SetApertureConfig(const ApertureSpec& aperture);
int16_t SetRefPositionConfig(const RefPointSpec& reference);
// The image's inclusion rectangle, the region the calculations use, from
// the inclusion record: its rectangle (cut to the image) while it is on,
// else the whole image.
void ApplyInclusionBounds(ImageRecord& image, const ApertureSpec& inclusion);
// Also sets the image's inclusion rectangle, the region the calculations
// use: the record's rectangle while it is on, else the whole image.
int16_t SetInclusionConfig(const ApertureSpec& inclusion, ImageRecord& image);

// Back to 100 %: sends the zoom record; the display library fills in the
// rest of it. The library's status, shown when it is not 0.
int16_t ResetZoom(ZoomSpec& zoom);

}  // namespace View
