/*
 * Copies a caller's view record into the program's own instance and hands that instance to the
 * display library through one shared helper, which shows a nonzero status to the user. The library
 * receives the address of the instance and not of the caller's record. The record setters return 0
 * whatever the library answered, while ResetZoom passes the status on. Setting the aperture also
 * updates the shape table, and setting the inclusion area first works out the image's pixel
 * bounds.
 */
#include "view/ViewCommands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/GlobalsWindows.h"
#include "core/Trace.h"
#include "view/ViewRecords.h"

namespace View {
namespace {

// The record travels as a bare address without type or size, so the command and the record type
// have to match at the call.
template <class Record>
int16_t Send(uint32_t command, Record& record) {
    const int16_t s = int16_t(ZerudeHandler(command, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&record)));
    if (s != 0) Globals::ShowViewError(s);
    return s;
}

// Rounds down and not toward zero, so -0.5 becomes -1. The clamp comes before the cast because
// converting an out-of-range number to int16_t is undefined.
int16_t Floor16(float v) { return int16_t(std::clamp(std::floor(double(v)), -32768.0, 32767.0)); }

}  // namespace

int16_t SetCrosshairConfig(const CrosshairSpec& crosshair) {
    Crosshair = crosshair;
    DebugTrace("gnVM_XHAIR_CONFIG: Set Xhair");
    Send(gnVM_XHAIR_CONFIG, Crosshair);
    return 0;
}

int16_t SetProfileConfig(const ProfileSpec& profile) {
    Profile = profile;
    DebugTrace("gnVM_PROF_CONFIG: Set Profile");
    Send(gnVM_PROF_CONFIG, Profile);
    return 0;
}

int16_t SetRefProfileConfig(const ProfileSpec& profile) {
    RefProfile = profile;
    DebugTrace("gnVM_REFPROF_CONFIG: Set Reference Profile");
    Send(gnVM_REFPROF_CONFIG, RefProfile);
    return 0;
}

int16_t SetFitProfileConfig(const ProfileSpec& profile) {
    FitProfile = profile;
    DebugTrace("gnVM_FITPROF_CONFIG: Set Fit Profile");
    Send(gnVM_FITPROF_CONFIG, FitProfile);
    return 0;
}

int16_t SetApertureConfig(const ApertureSpec& aperture) {
    Aperture = aperture;
    DebugTrace("gnVM_APER_CONFIG: Set Aperture");
    Send(gnVM_APER_CONFIG, Aperture);
    // Shape serves as a table index here, so a number outside the table skips the write-back.
    if (Aperture.Shape >= 0 && Aperture.Shape < kApertureShapeCount) {
        ApertureShape& entry = ApertureShapes[Aperture.Shape];
        const ApertureShape& from = Aperture.ShapeBlock;
        // The fields are copied one by one; EqualSides is not among them, so the table entry keeps
        // its own.
        std::copy(std::begin(from.Name), std::end(from.Name), std::begin(entry.Name));
        entry.Width = from.Width;
        entry.Height = from.Height;
        entry.UnitId = from.UnitId;
        entry.MinWidth = from.MinWidth;
        entry.MinHeight = from.MinHeight;
        entry.MaxWidth = from.MaxWidth;
        entry.MaxHeight = from.MaxHeight;
        entry.FixedWidth = from.FixedWidth;
        entry.FixedHeight = from.FixedHeight;
    }
    return 0;
}

int16_t SetRefPositionConfig(const RefPointSpec& reference) {
    RefPoint = reference;
    DebugTrace("gnVM_REFPT_CONFIG: Set Reference Position");
    Send(gnVM_REFPT_CONFIG, RefPoint);
    return 0;
}

void ApplyInclusionBounds(ImageRecord& image, const ApertureSpec& inclusion) {
    if (FromBool16(inclusion.On)) {
        // The bounds are inclusive, hence the + 1 at the low edge: centre 100 and width 10 give 96
        // to 105, which is ten pixels.
        const float h = inclusion.ShapeBlock.Width / 2.0f;
        const float v = inclusion.ShapeBlock.Height / 2.0f;
        image.InclusionX0 = Floor16(inclusion.X - h + 1.0f);
        image.InclusionX1 = Floor16(h + inclusion.X);
        image.InclusionY0 = Floor16(inclusion.Y - v + 1.0f);
        image.InclusionY1 = Floor16(v + inclusion.Y);
        if (image.InclusionX0 < 0) image.InclusionX0 = 0;
        if (image.InclusionY0 < 0) image.InclusionY0 = 0;
        if (image.InclusionX1 >= image.Width) image.InclusionX1 = int16_t(image.Width - 1);
        if (image.InclusionY1 >= image.Height) image.InclusionY1 = int16_t(image.Height - 1);
    } else {
        image.InclusionX0 = 0;
        image.InclusionY0 = 0;
        image.InclusionX1 = int16_t(image.Width - 1);
        image.InclusionY1 = int16_t(image.Height - 1);
    }
}

int16_t SetInclusionConfig(const ApertureSpec& inclusion, ImageRecord& image) {
    Inclusion = inclusion;
    // The bounds are set from the stored copy before the trace line, which prints them.
    ApplyInclusionBounds(image, Inclusion);
    DebugTrace("gnVM_INCL_CONFIG: Set Inclusion Area, " + std::to_string(image.InclusionX0) + ", " +
               std::to_string(image.InclusionY0) + ", " + std::to_string(image.InclusionX1) + ", " +
               std::to_string(image.InclusionY1));
    Send(gnVM_INCL_CONFIG, Inclusion);
    return 0;
}

int16_t ResetZoom(ZoomSpec& zoom) {
    // The caller's own record is sent, so what the library fills in arrives there directly.
    zoom.Zoom = 100;
    DebugTrace("gnVM_ZOOM_CONFIG Set Zoom Factor =" + std::to_string(zoom.Zoom));
    return Send(gnVM_ZOOM_CONFIG, zoom);
}

}  // namespace View
