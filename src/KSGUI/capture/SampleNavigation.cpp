// Stepping through the stored samples. Only samples that hold an image are
// stopped at, in table order; a full ring wraps round, a ring that is not
// full beeps at its first and last sample. The crosshair and the aperture
// follow the tracked results stored for the sample reached, by whichever
// road it is reached.
#include <algorithm>

#include "analysis/Results.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "capture/Sample.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/ViewRecords.h"
#include "ksview32.h"

namespace Sample {
namespace {

bool HoldsImage(int16_t n) { return n >= 1 && n <= kTableSize && FromBool16(gSamples[n].HasImage); }

// An angle folded into -45..45 degrees, as the crosshair shows it.
float FoldAngle(float a) {
    if (a <= 45) return a;
    if (a <= 135) return a - 90;
    if (a <= 180) return a - 180;
    return 0;
}

// One step from `from` towards the previous (-1) or next (+1) sample with an
// image; `from` itself when there is none before the end of a ring that is
// not full (the end beeps).
int16_t Step(int16_t from, int step) {
    const int16_t count = gBuffer.Count;
    const int16_t size = std::clamp<int16_t>(gBuffer.BufferSize, 1, kTableSize);
    const bool full = count >= gBuffer.BufferSize;
    int16_t s = from;
    // Every slot of the ring is looked at once at most.
    for (int tries = 0; tries <= kTableSize; ++tries) {
        if (step < 0 ? s > 1 : s < count) {
            s = int16_t(s + step);
        } else if (full) {
            s = step < 0 ? size : int16_t(1);
        } else {
            Ports::Ui().Beep();
            return from;
        }
        if (s == from || HoldsImage(s)) return s;
    }
    return from;
}

void FollowTrackedResults(int16_t s) {
    CrosshairSpec& crosshair = View::Crosshair;
    if (!FromBool16(crosshair.On)) return;
    float x = 0, y = 0, angle = 0;
    if (crosshair.PosTrack != 0 && Results::GetSamplePosition(s, crosshair.PosTrack, x, y).value_or(0) != 0) {
        crosshair.X = View::Aperture.X = x;
        crosshair.Y = View::Aperture.Y = y;
    }
    if (crosshair.AngleTrack != 0 && Results::GetSampleValue(s, crosshair.AngleTrack, angle).value_or(0) != 0)
        crosshair.Angle = View::Aperture.Angle = FoldAngle(angle);
}

}  // namespace

int16_t NavigateSample(int16_t direction) {
    const int16_t count = gBuffer.Count;
    if (count <= 0 || direction < NavigateFirst || direction > NavigateLast) return 0;
    const int16_t current = gBuffer.CurrentSample;
    int16_t s = current;
    switch (direction) {
        case NavigateFirst:
            s = 1;
            while (s <= count && !HoldsImage(s)) ++s;
            if (s > count) {
                Ports::Ui().Beep();
                s = current;
            }
            break;
        case NavigatePrevious: s = Step(current, -1); break;
        case NavigateNext: s = Step(current, +1); break;
        case NavigateLast:
            s = count;
            while (s >= 1 && !HoldsImage(s)) --s;
            if (s < 1) {
                Ports::Ui().Beep();
                s = current;
            }
            break;
    }
    gBuffer.CurrentSample = s;
    return ShowSampleWithResults(s);
}

int16_t ShowSampleWithResults(int16_t s) {
    if (s > 0) FollowTrackedResults(s);
    if (ShowSample(s) == 0) return 0;

    Capture::CaptureLinks& services = Capture::Links();
    services.PrepareProfiles();
    services.ShowSampleResults();
    services.UpdatePolarStatistics();
    const int16_t drawn =
        int16_t(ZerudeHandler(gnVM_VIEW_SHOW, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0));
    if (drawn != 0) Globals::ShowViewError(drawn);
    return drawn;
}

}  // namespace Sample
