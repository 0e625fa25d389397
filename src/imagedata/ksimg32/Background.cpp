/*
 * Grades an image by how many samples in its four corners are zero. Thresholds and window sizes
 * live in the shared library state, filled by LoadBackgroundSettings, and SetCheckRegion may
 * narrow the area there. MeasureNoise pools the four windows into one set of counts and picks the
 * code from them.
 */
#include "ksimg32/Background.h"

#include <algorithm>
#include <string>

#include "ksimg32/LibraryState.h"
#include "profile.h"

namespace ksimg32 {

namespace {

constexpr char kSection[] = "Background";

// Ties a key name to its settings member, so one table drives both reading and writing.
struct Key {
    const char* name;
    int16_t BackgroundSettings::*field;
};

// File order of the keys.
constexpr Key kKeys[] = {
    {"HighZero", &BackgroundSettings::HighZero}, {"MidZero", &BackgroundSettings::MidZero},
    {"LowZero", &BackgroundSettings::LowZero},   {"HighMin", &BackgroundSettings::HighMin},
    {"LowMin", &BackgroundSettings::LowMin},     {"Width", &BackgroundSettings::Width},
    {"Height", &BackgroundSettings::Height},     {"AutoBiasPrcnt", &BackgroundSettings::AutoBiasPrcnt},
};

struct WindowStats {
    // Starts at the largest sample value so that the first sample seen can replace it.
    uint16_t smallest = 65535;
    uint32_t zeros = 0;
    uint32_t others = 0;
};

// One corner window, kept inside the image: the window sizes and the
// region come from settings and need not fit the image in hand.
void Visit(const ImageRecord& img, int64_t left, int64_t top, int64_t w, int64_t h, WindowStats& st) {
    // A window at left -3 with width 10 covers columns 0 to 6; one wholly outside leaves an empty
    // range and adds nothing.
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(left + w, img.Width);
    const int64_t y1 = std::min<int64_t>(top + h, img.Height);
    for (int64_t y = y0; y < y1; ++y) {
        const uint16_t* row = img.Pixels + size_t(y) * size_t(img.Stride);
        for (int64_t x = x0; x < x1; ++x) {
            const uint16_t v = row[x];
            if (v == 0)
                ++st.zeros;
            else
                ++st.others;
            st.smallest = std::min(st.smallest, v);
        }
    }
}

}  // namespace

void LoadBackgroundSettings(const char* settingsPath) {
    if (settingsPath == nullptr || *settingsPath == 0) return;
    const std::string path = settingsPath;
    BackgroundSettings& s = State().settings;
    // HighZero stands for the whole section: -1, whether missing or stored, leads to the section
    // being written.
    const int16_t present = int16_t(profile::GetInt(path, kSection, "HighZero", -1));
    if (present != -1) {
        // The current value is the default, so a missing key leaves its setting unchanged.
        for (const Key& k : kKeys) s.*k.field = int16_t(profile::GetInt(path, kSection, k.name, s.*k.field));
    } else {
        for (const Key& k : kKeys) profile::WriteString(path, kSection, k.name, std::to_string(s.*k.field));
    }
}

int16_t MeasureNoise(const ImageRecord& img) {
    if (img.Pixels == nullptr || img.Width <= 0 || img.Height <= 0 || img.Stride < img.Width) return 0;
    const LibraryState& state = State();
    const BackgroundSettings& s = state.settings;
    // The far corners are inclusive, hence the minus 1.
    int64_t x0 = 0, y0 = 0, x1 = img.Width - 1, y1 = img.Height - 1;
    if (state.regionSet) {
        x0 = state.region.X0;
        y0 = state.region.Y0;
        x1 = state.region.X1;
        y1 = state.region.Y1;
    }
    const int64_t W = s.Width;
    const int64_t H = s.Height;
    WindowStats st;
    Visit(img, x0 + 5, y0 + 5, W, H, st);
    // With x1 = 999 and W = 100 this window covers columns 894 to 993, while the left one covers 5
    // to 104.
    Visit(img, x1 - W - 5, y0 + 5, W, H, st);
    Visit(img, x0 + 5, y1 - H - 5, W, H, st);
    Visit(img, x1 - W - 5, y1 - H - 5, W, H, st);

    const uint32_t total = st.zeros + st.others;
    // Windows that hold no sample measure nothing: no warning.
    if (total == 0) return 0;
    // No zero at all: the smallest sample alone decides between 4 and 5.
    if (st.smallest != 0) return st.smallest > s.HighMin ? 5 : 4;
    // Widened to 64 bits before the multiplication; the percentage is cut, so 199 of 1000 counts
    // as 19.
    const int16_t z = int16_t(uint64_t(st.zeros) * 100 / total);
    // Tested from the largest share down, so each line relies on those above having failed; 2 is
    // what lies from LowZero up to MidZero.
    if (z >= s.HighZero) return 1;
    if (z >= s.MidZero) return 0;
    if (z < s.LowZero) return 3;
    return 2;
}

void SetCheckRegion(const BgmRegion& region) {
    LibraryState& state = State();
    state.region = region;
    state.regionSet = true;
}

}  // namespace ksimg32
