// Life cycle of the library (initialise, exit, settings files, power mode)
// and the preparation that runs around every group computation.
#include "kscalc32/calc_library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kscalc32/calc_families.h"
#include "kscalc32/calc_profile.h"
#include "kscalc32/calc_stats.h"
#include "kscalc32/calc_text.h"
#include "kscalc32_keys.h"
#include "profile.h"

namespace kscalc {
namespace {

constexpr const char* kSettingsFileName = "ovtwin.ini";

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, FreeDeleter>;

// The buffers behind WorkBuffers. calloc hands out zero-filled memory
// without touching it, so large frame limits cost address space only.
struct WorkStorage {
    Block columnSums, rowSums, rowMoments, edgePoints, edgeOffsets, sweepIndex;
    Block fitMeasuredX, fitPositionsX, fitFittedX, fitMeasuredY, fitPositionsY, fitFittedY;
    Block lookup;
};

struct LibraryState {
    bool powerMode = true;
    bool initialised = false;
    std::string modulePath;
    WorkBuffers work;
    WorkStorage storage;
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

template <typename T>
T* Allocate(Block& block, size_t count, bool& ok) {
    block.reset(count ? std::calloc(count, sizeof(T)) : nullptr);
    if (count && !block) ok = false;
    return static_cast<T*>(block.get());
}

void FreeWorkBuffers() {
    LibraryState& s = State();
    s.storage = WorkStorage{};
    s.work = WorkBuffers{};
}

// Allocates the twelve work buffers for the frame limits; on failure none
// is kept and the limits read as 0.
void AllocateWorkBuffers(int32_t maxX, int32_t maxY, int32_t maxFrame) {
    FreeWorkBuffers();
    LibraryState& s = State();
    WorkBuffers& w = s.work;
    WorkStorage& st = s.storage;
    const size_t X = size_t(std::max(maxX, 0)), Y = size_t(std::max(maxY, 0)), F = size_t(std::max(maxFrame, 0));
    bool ok = true;
    w.ColumnSums = Allocate<uint32_t>(st.columnSums, X, ok);
    w.RowSums = Allocate<uint32_t>(st.rowSums, Y, ok);
    w.RowMoments = Allocate<uint64_t>(st.rowMoments, Y, ok);
    w.EdgePoints = Allocate<int16_t>(st.edgePoints, 4 * F * 2, ok);
    w.EdgeOffsets = Allocate<float>(st.edgeOffsets, 4 * F * 2, ok);
    // One entry per image row or column, whichever is more.
    w.SweepIndex = Allocate<int16_t>(st.sweepIndex, std::max(X, Y), ok);
    w.FitMeasuredX = Allocate<uint16_t>(st.fitMeasuredX, X, ok);
    w.FitPositionsX = Allocate<int16_t>(st.fitPositionsX, X, ok);
    w.FitFittedX = Allocate<uint16_t>(st.fitFittedX, X, ok);
    w.FitMeasuredY = Allocate<uint16_t>(st.fitMeasuredY, Y, ok);
    w.FitPositionsY = Allocate<int16_t>(st.fitPositionsY, Y, ok);
    w.FitFittedY = Allocate<uint16_t>(st.fitFittedY, Y, ok);
    const size_t lookupBytes = std::max<size_t>(16 * F, 1048561);
    w.Lookup = Allocate<double>(st.lookup, (lookupBytes + 7) / 8, ok);
    if (!ok) {
        FreeWorkBuffers();
        return;
    }
    w.MaxPixelsX = int32_t(X);
    w.MaxPixelsY = int32_t(Y);
    w.MaxFrameSize = int32_t(F);
    w.ColumnSumCount = X;
    w.RowSumCount = Y;
    w.EdgePointCapacity = 4 * F;
    w.SweepIndexCount = std::max(X, Y);
    w.LookupBytes = (lookupBytes + 7) / 8 * 8;
}

// No image record describes more than 32,767 columns or rows (and the
// program keeps MaxFrameSize in 16 bits): a larger limit read from the file
// would only size buffers no image can use.
constexpr int32_t kLargestLimit = 32767;

int32_t ReadLimit(const std::string& path, const char* key) {
    char buf[80];
    profile::GetString(path, "Camera", key, "0", buf, sizeof buf);
    return std::clamp(ParseInt(buf), 0, kLargestLimit);
}

// Whether a computation may read this image: pixels present, rows at least
// as long as the image, and the image inside the frame limits the work
// buffers were sized for.
bool ImageUsable(const ImageRecord& image, bool needsWorkBuffers) {
    if (!image.Pixels || image.Stride < image.Width) return false;
    if (!needsWorkBuffers) return true;
    const WorkBuffers& w = State().work;
    return image.Width <= w.MaxPixelsX && image.Height <= w.MaxPixelsY;
}

// Preparation step 1: the region of interest clamped into the image.
void ClampRegion(ImageRecord& image) {
    if (image.InclusionX0 < 0) image.InclusionX0 = 0;
    if (image.InclusionY0 < 0) image.InclusionY0 = 0;
    if (image.InclusionX1 >= image.Width) image.InclusionX1 = int16_t(image.Width - 1);
    if (image.InclusionY1 >= image.Height) image.InclusionY1 = int16_t(image.Height - 1);
}

// Preparation step 2: the aperture sits on the crosshair.
void PlaceAperture(ImageRecord& image) {
    if (!image.Aperture || !image.Crosshair) return;
    image.Aperture->X = image.Crosshair->X;
    image.Aperture->Y = image.Crosshair->Y;
    image.Aperture->Angle = image.Crosshair->Angle;
}

// Tracking after group 1 (command 6): the crosshair follows the centroid,
// the peak or stays at its fixed position; the aperture centre follows it.
void TrackCrosshair(ImageRecord& image) {
    CrosshairSpec* ch = image.Crosshair;
    if (!ch) return;
    if (ch->PosTrack == CalcKeys::Centroid) {
        ch->X = image.CentroidX;
        ch->Y = image.CentroidY;
    } else if (ch->PosTrack == CalcKeys::PeakLocation) {
        ch->X = image.PeakX;
        ch->Y = image.PeakY;
    } else {
        ch->X = ch->FixedPosX;
        ch->Y = ch->FixedPosY;
    }
    if (image.Aperture) {
        image.Aperture->X = ch->X;
        image.Aperture->Y = ch->Y;
    }
}

// The crosshair's pixel, negative results taken as the first column or row.
void CrosshairPixel(const ImageRecord& image, int16_t& column, int16_t& row) {
    const CrosshairSpec* ch = image.Crosshair;
    column = row = 0;
    if (!ch) return;
    calcPhysToPixel(ch->X, ch->Y, image.PixelWidth, image.PixelHeight, image.Width, image.Height, column, row);
    column = std::max<int16_t>(column, 0);
    row = std::max<int16_t>(row, 0);
}

// Preparation steps 5 and 6: the two profile lines and the two profile
// records of the image record, through the crosshair.
void PrepareProfiles(ImageRecord& image) {
    const CrosshairSpec* ch = image.Crosshair;
    const bool inside = ch && image.Width > 0 && image.Height > 0 && ch->X >= 0 && ch->X < image.SizeX && ch->Y >= 0 &&
                        ch->Y < image.SizeY;
    int16_t column = 0, row = 0;
    CrosshairPixel(image, column, row);
    if (inside) {
        calcProfileLine(image, column, row, ch->Angle, image.HorzLine);
        calcProfileLine(image, column, row, ch->Angle + 90.0f, image.VertLine);
        image.Crosshair->Intensity = image.Pixels[size_t(row) * size_t(image.Stride) + size_t(column)];
    } else {
        image.HorzLine.StartX = image.HorzLine.StartY = image.HorzLine.EndY = 0;
        image.HorzLine.EndX = image.SizeX - image.PixelWidth;
        image.VertLine.StartX = image.VertLine.StartY = image.VertLine.EndX = 0;
        image.VertLine.EndY = image.SizeY - image.PixelHeight;
        if (image.Crosshair) image.Crosshair->Intensity = 0;
    }
    ProfileRecord* records[2] = {&image.HorzProfile, &image.VertProfile};
    for (int k = 0; k < 2; ++k) {
        ProfileRecord& p = *records[k];
        if (!p.Values || !p.Positions) continue;
        p.Count = k == 0 ? image.Width : image.Height;
        p.Kind = int16_t(k + 1);
        p.Angle = ch ? ch->Angle : 0.0f;
        p.PosX = column;
        p.PosY = row;
        calcExtractProfile(image, p);
    }
}

CalcContext MakeContext(ImageRecord& image, bool tracking) {
    LibraryState& s = State();
    CalcContext c;
    c.Image = &image;
    c.Tracking = tracking;
    c.Pixels = image.Pixels;
    c.Width = image.Width;
    c.Height = image.Height;
    c.Stride = image.Stride;
    c.X0 = image.InclusionX0;
    c.Y0 = image.InclusionY0;
    c.X1 = image.InclusionX1;
    c.Y1 = image.InclusionY1;
    c.PixelWidth = image.PixelWidth;
    c.PixelHeight = image.PixelHeight;
    c.Total = image.TotalCounts;
    c.CentroidX = image.CentroidX;
    c.CentroidY = image.CentroidY;
    c.PeakX = image.PeakX;
    c.PeakY = image.PeakY;
    c.PeakValue = image.PeakValue;
    c.RoiPixelCount = image.RoiPixelCount;
    c.Histogram = ImageHistogram();
    c.ColumnSums = s.work.ColumnSums;
    c.RowSums = s.work.RowSums;
    c.RowMoments = s.work.RowMoments;
    c.Work = &s.work;
    c.PowerMode = s.powerMode;
    return c;
}

}  // namespace

bool calcIsInitialised() { return State().initialised; }
bool calcPowerModeOn() { return State().powerMode; }
const WorkBuffers& calcWorkBuffers() { return State().work; }

std::string calcDefaultSettingsPath() {
    const std::string& module = State().modulePath;
    if (module.empty()) return kSettingsFileName;
    // The module's folder: everything up to its last separator.
    const size_t cut = module.find_last_of("/\\");
    if (cut == std::string::npos) return kSettingsFileName;
    return module.substr(0, cut + 1) + kSettingsFileName;
}

int16_t calcInit(const char* settingsPath) {
    const std::string path = settingsPath ? std::string(settingsPath) : calcDefaultSettingsPath();
    const int32_t maxX = ReadLimit(path, "MaxPixelsX");
    const int32_t maxY = ReadLimit(path, "MaxPixelsY");
    const int32_t maxFrame = ReadLimit(path, "MaxFrameSize");
    // Until the families are back at their defaults nothing may compute,
    // should anything below fail.
    State().initialised = false;
    AllocateWorkBuffers(maxX, maxY, maxFrame);
    calcSetAllDefaults();
    calcLoadAllSettings(path);
    State().initialised = true;
    return CalcOk;
}

int16_t calcExit() {
    FreeWorkBuffers();
    State().initialised = false;
    return CalcOk;
}

int16_t calcSetModulePath(const char* modulePath) {
    if (modulePath) State().modulePath = modulePath;
    return CalcOk;
}

int16_t calcSettingsFile(int action, const char* path) {
    if (action == gnCONFIG_QUERY) return CalcOk;
    if (action != gnCONFIG_GET && action != gnCONFIG_SET) return CalcBadAction;
    const std::string file = path ? std::string(path) : calcDefaultSettingsPath();
    if (action == gnCONFIG_GET)
        calcLoadAllSettings(file);
    else
        calcSaveAllSettings(file);
    return CalcOk;
}

int16_t calcPowerMode(int action, int16_t* word) {
    if (action == gnCONFIG_QUERY) return CalcOk;
    if (action != gnCONFIG_GET && action != gnCONFIG_SET) return CalcUnknownCommand;
    if (!word) return CalcBadAction;
    if (action == gnCONFIG_GET) {
        *word = State().powerMode ? 1 : 0;
    } else {
        State().powerMode = *word != 0;
        calcRelabelAll(State().powerMode);
    }
    return CalcOk;
}

int16_t calcGroupCalc(int16_t groupKey, ImageRecord* image, bool tracking) {
    const int group = int16_t(groupKey) >> 8;
    const int slot = FamilySlotOfGroup(group);
    if (slot == kEmptyGroup) return CalcOk;
    const CalcFamily* family = RegisteredFamily(slot);
    if (!family) return CalcUnknownGroup;
    const FamilyState& state = *calcFamilyState(slot);
    if (std::none_of(state.Groups, state.Groups + state.GroupCount,
                     [&](const GroupSlot& g) { return g.Group.Key == int16_t(groupKey & ~0xFF); }))
        return CalcUnknownGroup;
    // Nothing is computed before command 1, after command 14, or on an image
    // the work buffers cannot hold.
    if (!State().initialised || !image || !ImageUsable(*image, true)) return CalcUnknownCommand;
    ClampRegion(*image);
    PlaceAperture(*image);
    const CalcContext ctx = MakeContext(*image, tracking);
    const int16_t status = family->Compute ? family->Compute(ctx, *calcFamilyState(slot), groupKey) : int16_t(CalcOk);
    if (group == 1) {
        if (tracking) TrackCrosshair(*image);
        PrepareProfiles(*image);
    }
    return status;
}

int16_t calcPrepareProfiles(ImageRecord* image) {
    if (!State().initialised || !image || !ImageUsable(*image, false)) return CalcUnknownCommand;
    ClampRegion(*image);
    PlaceAperture(*image);
    PrepareProfiles(*image);
    return CalcOk;
}

int16_t calcClearProfile(ProfileRecord* profile) {
    if (profile && profile->Values && profile->Count > 0) std::fill_n(profile->Values, profile->Count, uint16_t(0));
    return CalcOk;
}

}  // namespace kscalc
