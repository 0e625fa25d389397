/*
 * Turns the calculation library's results into grid rows, pass/fail marks and a store of raw
 * values per item and sample. InitResults sizes the store and builds the rows from the catalogue;
 * ShowSampleResults then calculates and stores, recalculates without storing, or retests stored
 * values, depending on whether the sample was analysed and its image still exists. All of this
 * shares one State: the rows, the store, one scratch result per kind, and the number of the sample
 * whose values the grid now holds. A row refers to its item by catalogue index, with 0 marking a
 * header.
 */
#include "analysis/Results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kscalc32_views.h"
#include "ksimg32_frames.h"

#include "analysis/AnalysisLinks.h"
#include "analysis/FaultActions.h"
#include "analysis/ResultsGrid.h"
#include "analysis/ResultsState.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "analysis/calcs_partial.h"
#include "core/Globals.h"

namespace Results {

// ---- shared state and helpers ------------------------------------------------

namespace detail {

State& S() {
    static State state;
    return state;
}

// Relies on the value kinds being numbered without gaps from ResultScalar to ResultPosition.
bool IsValueKind(int16_t kind) { return kind >= ResultScalar && kind <= ResultPosition; }

// There is one scratch result per kind, shared by Fetch and Retest. The next call for the same
// kind overwrites it, so a caller must finish with the text and values before asking again. A kind
// without a value falls back to the scalar buffer.
CalcResult& Buffer(int16_t kind) {
    CalcResult& r = S().Buffers[IsValueKind(kind) ? kind : int16_t(ResultScalar)];
    r.Kind = IsValueKind(kind) ? kind : int16_t(ResultScalar);
    return r;
}

// Picks the layout from r.Kind and ignores the kind recorded in the store; RetestHeld compares the
// two beforehand. Only raw numbers are loaded, so text and pass flags have to come from a retest
// by the library.
void LoadRaw(CalcResult& r, const StoredResult& s) {
    switch (r.Kind) {
        case ResultScalar: r.Scalar.Raw = s.Values[0]; break;
        case ResultPair: std::memcpy(r.Pair.Raw, s.Values, sizeof r.Pair.Raw); break;
        case ResultTriple: std::memcpy(r.Triple.Raw, s.Values, sizeof r.Triple.Raw); break;
        case ResultPosition:
            r.Position.X = s.Values[0];
            r.Position.Y = s.Values[1];
            r.Position.R = s.Values[2];
            break;
        default: break;
    }
}

// The mirror of LoadRaw; X, Y and R must stay in the same slots in both. It does not record the
// kind, which the caller sets itself.
void SaveRaw(const CalcResult& r, StoredResult& s) {
    switch (r.Kind) {
        case ResultScalar: s.Values[0] = r.Scalar.Raw; break;
        case ResultPair: std::memcpy(s.Values, r.Pair.Raw, sizeof r.Pair.Raw); break;
        case ResultTriple: std::memcpy(s.Values, r.Triple.Raw, sizeof r.Triple.Raw); break;
        case ResultPosition:
            s.Values[0] = r.Position.X;
            s.Values[1] = r.Position.Y;
            s.Values[2] = r.Position.R;
            break;
        default: break;
    }
}

// Every component has to pass: a pair with one good and one bad value fails. A kind without values
// counts as passed.
bool Passed(const CalcResult& r) {
    switch (r.Kind) {
        case ResultScalar: return r.Scalar.Pass != 0;
        case ResultPair: return r.Pair.Pass[0] != 0 && r.Pair.Pass[1] != 0;
        case ResultTriple: return r.Triple.Pass[0] != 0 && r.Triple.Pass[1] != 0 && r.Triple.Pass[2] != 0;
        case ResultPosition: return r.Position.Pass != 0;
        default: return true;
    }
}

// The view points into the scratch result and lasts only until that buffer is used again. The
// length is bounded by the field, so text that fills it completely needs no terminator.
std::string_view Text(const CalcResult& r) {
    const char* text = nullptr;
    size_t size = 0;
    switch (r.Kind) {
        case ResultScalar: text = r.Scalar.Text, size = sizeof r.Scalar.Text; break;
        case ResultPair: text = r.Pair.Text, size = sizeof r.Pair.Text; break;
        case ResultTriple: text = r.Triple.Text, size = sizeof r.Triple.Text; break;
        case ResultPosition: text = r.Position.Text, size = sizeof r.Position.Text; break;
        default: return {};
    }
    return std::string_view(text, strnlen(text, size));
}

ImageRecord* CurrentImage() { return Links::Analysis().CurrentImage(); }

// result is set before the library is called, so it is never null, whatever status comes back.
int16_t Fetch(const CalcItem& item, CalcResult*& result) {
    result = &Buffer(item.ResultKind);
    return calcs::CallCalc(gnCM_GET_RESULT, 1, item.Key, result);
}

// Hands the stored raw values to the library, which tests them against the item's present
// settings. Returns null without calling the library when the item is unknown or has no value
// kind, and status is then left as it was.
CalcResult* Retest(int16_t index, int16_t sample, int16_t* status) {
    const CalcItem* item = calcs::CalcCatalogue.Item(index);
    const StoredResult* stored = Stored(index, sample);
    if (!item || !IsValueKind(item->ResultKind)) return nullptr;
    CalcResult& r = Buffer(item->ResultKind);
    if (stored) LoadRaw(r, *stored);
    const int16_t s = calcs::CallCalc(gnCM_RECALC_RESULT, reinterpret_cast<intptr_t>(CurrentImage()), item->Key, &r);
    if (status) *status = s;
    return &r;
}

// The stricter form of Retest: the sample must have a stored entry of the same kind as the item
// now has. Otherwise the raw values would be read in the wrong layout.
CalcResult* RetestHeld(int16_t index, int16_t sample, int16_t* status) {
    const CalcItem* item = calcs::CalcCatalogue.Item(index);
    const StoredResult* stored = Stored(index, sample);
    if (!item || !stored || stored->ResultKind != item->ResultKind) return nullptr;
    return Retest(index, sample, status);
}

}  // namespace detail

using namespace detail;

namespace {

// GridRowValue recognises a failure by comparing the cell with this text, so the mark that is
// written and the mark that is tested must stay the same.
constexpr const char* kFailMark = "F";
constexpr const char* kPassMark = " ";

// Fills columns 1 and 2 of the calculation rows from fresh results; stores
// the raw values when asked. status becomes the status of the last fetch.
void FillFromResults(bool store, int16_t sample, bool& anyFailed, int16_t& status) {
    GridState& grid = Grid();
    State& s = S();
    for (int16_t row = 0; row < s.RowCount; ++row) {
        // Header rows carry index 0 and have nothing to fetch.
        if (s.Rows[size_t(row)].CalcIndex <= 0) continue;
        const CalcItem* byRow = calcs::CalcCatalogue.Item(s.Rows[size_t(row)].CalcIndex);
        if (!byRow) continue;
        const int16_t index = calcs::CalcIndexFromKey(byRow->Key);
        const CalcItem& item = *calcs::CalcCatalogue.Item(index);
        StoredResult* stored = store ? Stored(index, sample) : nullptr;
        // The kind goes into the store even for items without a value, since RetestHeld and the
        // GetSample functions decide by it whether an entry can be read.
        if (stored) stored->ResultKind = item.ResultKind;
        if (!IsValueKind(item.ResultKind)) {
            grid.SetText(row, PassFail, kPassMark);
            continue;
        }
        CalcResult* r = nullptr;
        // If no row gets this far, status keeps what the calculation pass returned.
        status = Fetch(item, r);
        grid.SetText(row, Value, Text(*r));
        if (stored) SaveRaw(*r, *stored);
        const bool failed = !Passed(*r);
        anyFailed = anyFailed || failed;
        grid.SetText(row, PassFail, failed ? kFailMark : kPassMark);
    }
}

// ---- the shown sample's results again ----
//
// Showing the results of the same frame again (a view object moved in the
// View dialog, by the mouse or a key) needs only the groups that read what
// moved: the others would compute what the library still holds. After
// every pass over the shown sample without storing, what it ran on is kept:
// the image record and its view objects as the pass left them, a digest of
// the pixels and the library's state count. The next such pass with all of
// it the same but view objects computes only the groups reading those.

// A digest of the image's pixels, which the image library forms in one
// quick pass.
uint64_t PixelDigest(const ImageRecord& image) {
    uint64_t digest = 0;
    return imgPixelDigest(&image, &digest) == 0 ? digest : 0;
}

// A byte copy for detecting change. A null pointer leaves the copy alone and compares as the same;
// a view object that appears, vanishes or is replaced is noticed through the image record instead,
// because the record contains the pointers.
template <typename T>
struct Bytes {
    unsigned char Data[sizeof(T)]{};
    void Take(const T* from) {
        if (from) std::memcpy(Data, from, sizeof(T));
    }
    bool Same(const T* as) const { return !as || std::memcmp(Data, as, sizeof(T)) == 0; }
};

struct ShownPass {
    bool Valid = false;
    const ImageRecord* Image = nullptr;
    Bytes<ImageRecord> Record;
    Bytes<CrosshairSpec> Crosshair;
    Bytes<ApertureSpec> Aperture;
    Bytes<RefPointSpec> RefPoint;
    uint64_t Digest = 0;
    uint64_t StateCount = 0;
    int16_t Status = CalcOk;
};

// What moved of the crosshair: its angle (and how it follows one), or
// anything else.
uint32_t CrosshairMoves(const Bytes<CrosshairSpec>& was, const CrosshairSpec* now) {
    if (!now || was.Same(now)) return 0;
    CrosshairSpec before;
    std::memcpy(&before, was.Data, sizeof before);
    uint32_t moved = 0;
    // The angle is tracked apart from the rest, so turning the crosshair recomputes only the
    // groups that read its angle.
    if (before.Angle != now->Angle || before.FixedAngle != now->FixedAngle || before.AngleTrack != now->AngleTrack)
        moved |= CalcReadsCrosshairAngle;
    // Levelling the three angle fields makes the comparison below see only other differences. If
    // nothing but Angle changed, the bytes now match and CalcReadsCrosshair stays clear.
    before.Angle = now->Angle;
    before.FixedAngle = now->FixedAngle;
    before.AngleTrack = now->AngleTrack;
    if (std::memcmp(&before, now, sizeof before) != 0) moved |= CalcReadsCrosshair;
    return moved;
}

ShownPass& LastShownPass() {
    static ShownPass pass;
    return pass;
}

// Every group of the shown sample computed again without storing, or only
// those reading the view objects that moved since the last such pass.
int16_t RecalculateShown(ImageRecord& image) {
    ShownPass& last = LastShownPass();
    // The digest needs real pixels with rows at least as long as the image is wide, and the state
    // count means something only when the calculation library is in use. Otherwise every group is
    // computed and nothing is kept for next time.
    const bool usable = calcs::UsesCalcLibrary() && image.Pixels && image.Width > 0 && image.Height > 0 &&
                        image.Stride >= image.Width;
    const uint64_t digest = usable ? PixelDigest(image) : 0;
    int16_t status;
    // Any difference in the image's address, record, pixels or library state forces the full pass;
    // only the contents of the view objects may differ.
    if (usable && last.Valid && last.Image == &image && last.StateCount == calcStateCount() &&
        last.Digest == digest && last.Record.Same(&image)) {
        uint32_t moved = CrosshairMoves(last.Crosshair, image.Crosshair);
        if (!last.Aperture.Same(image.Aperture)) moved |= CalcReadsAperture;
        if (!last.RefPoint.Same(image.RefPoint)) moved |= CalcReadsRefPoint;
        // The previous status goes along with the moved flags, which are 0 when nothing has moved.
        status = calcs::RunCalculationsReading(moved, &image, last.Status);
    } else {
        status = calcs::RunCalculations(0, false, &image);
    }
    // The snapshot is taken after the pass, so changes the pass itself makes to the record, the
    // view objects or the state count do not look like movement next time. A pass that did not end
    // in CalcOk is not reused, and the next one computes everything.
    last.Valid = usable && status == CalcOk;
    last.Image = &image;
    last.Record.Take(&image);
    last.Crosshair.Take(image.Crosshair);
    last.Aperture.Take(image.Aperture);
    last.RefPoint.Take(image.RefPoint);
    last.Digest = digest;
    last.StateCount = calcStateCount();
    last.Status = status;
    return status;
}

// The calculation pass of a shown sample, with or without storing it.
int16_t CalculateSample(bool store) {
    GridState& grid = Grid();
    ImageRecord* image = CurrentImage();
    if (!image) return CalcBadAction;
    Links::AnalysisLinks& links = Links::Analysis();
    const int16_t sample = image->SampleNumber;
    // Redraw stays off while the cells change, and the selected cell is remembered so that it can
    // be put back before the grid is shown again.
    grid.SetRedraw(false);
    const int row = grid.Row(), col = grid.Col();
    grid.SetRow(0);

    // The pass has to come before FillFromResults, which asks the library for what was just
    // computed.
    int16_t status = store ? calcs::RunCalculations(0, true, image) : RecalculateShown(*image);
    bool anyFailed = false;
    FillFromResults(store, sample, anyFailed, status);
    // From here on GridRowValue may answer for this sample straight from the cells.
    S().GridSample = sample;

    // Sample flags and counts change only on a good status. The statistics grow only when storing,
    // so showing an analysed sample again does not count it twice, while its failed flag still
    // follows the current limits.
    if (status == CalcOk) {
        if (store) {
            Links::Analysis().SetSampleAnalysed(sample, true);
            Links::Analysis().SetSampleFailed(sample, anyFailed);
            ++S().StatsSampleCount;
            if (anyFailed) ++S().StatsFailCount;
        } else {
            Links::Analysis().SetSampleFailed(sample, anyFailed);
        }
    }
    if (store) {
        if (links.IsFitProfileOn()) links.SetFitProfileConfig();
        if (links.IsRefProfileOn()) links.SetRefProfileConfig();
    }
    StatusBar::SetStatusPanel(StatusBar::StatusLine);
    grid.SetRow(row);
    grid.SetCol(col);
    grid.SetRedraw(true);
    return status;
}

// Strips spaces only, at both ends; text made up entirely of blanks becomes empty.
std::string TrimBlanks(std::string_view text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(' ') - b + 1));
}

}  // namespace

// ---- rows and store ---------------------------------------------------------------

const std::vector<ResultRow>& Rows() { return S().Rows; }
int16_t RowCount() { return S().RowCount; }
int16_t LabelWidth() { return S().LabelWidth; }
int16_t StoredSamples() { return S().Samples; }

// Items and samples both count from 1. The row length is Samples + 1, so with 100 samples item 2,
// sample 5 sits at 2 * 101 + 5 = 207. The pointer holds until InitResults refills the store.
StoredResult* Stored(int16_t index, int16_t sample) {
    State& s = S();
    if (index < 1 || index > s.Items || sample < 1 || sample > s.Samples) return nullptr;
    return &s.Matrix[size_t(index) * (size_t(s.Samples) + 1) + size_t(sample)];
}

// Discards every stored result and makes room for n samples, a negative n counting as 0. The order
// matters: building the rows yields the label width and row count that GridSetup needs, and the
// labels can be written only once the grid has its rows.
void InitResults(int16_t n) {
    State& s = S();
    s.Items = calcs::CalcCatalogue.NumItems;
    s.Samples = n < 0 ? int16_t(0) : n;
    s.Matrix.assign((size_t(s.Items) + 1) * (size_t(s.Samples) + 1), StoredResult{});
    s.PolarPoints.assign(size_t(s.Samples) + 1, ScatterPoint{});
    s.Rows.reserve(size_t(calcs::CalcCatalogue.NumItems + calcs::CalcCatalogue.NumGroups + 1));
    BuildResultRows();
    Links::AnalysisLinks& links = Links::Analysis();
    // Three columns hold label, value and pass/fail mark; with statistics on there are four more.
    links.GridSetup(s.LabelWidth, s.RowCount, calcs::gbStatsOn ? 7 : 3);
    FillRowLabels();
    links.OnResizeSession();
    if (calcs::gbCalcsOn) Grid().SetVisible(true);
}

void BuildResultRows() {
    State& s = S();
    calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
    Links::AnalysisLinks& links = Links::Analysis();
    const ImageRecord* image = CurrentImage();
    const bool referenceOn = image && image->RefPoint && FromBool16(image->RefPoint->On);
    s.Rows.clear();
    int widest = 0;
    int lastHeaderGroup = 0;
    for (int16_t index = 1; index <= c.NumItems; ++index) {
        CalcItem& item = c.Items[size_t(index)];
        if (!item.Shown || !item.CalcOn) continue;
        // The high byte of a key is its group number: key 0x0305 belongs to group 3.
        const int groupNumber = (uint16_t(item.Key) >> 8) & 0xFF;
        CalcGroup* group = c.Group(groupNumber);
        // A group's header is written ahead of its first listed item. lastHeaderGroup changes only
        // when a header is written, so items are indented under a visible header and stay flush
        // left when their group's name is not shown.
        if (group && groupNumber != lastHeaderGroup && group->ShowGroupName) {
            std::string header = calcs::GroupName(*group);
            if (group->Param0.InUse)
                header += " " + Units::FormatValueX(group->Param0.Value, group->Param0.Unit) + "%";
            widest = std::max(widest, links.TextWidth(header));
            s.Rows.push_back(ResultRow{header, 0});
            lastHeaderGroup = groupNumber;
        }
        std::string label = (groupNumber == lastHeaderGroup ? "   " : "") + calcs::ItemName(item);
        // In Windows-1252 \xB1 is the plus-minus sign; it marks positions while the reference
        // point is on.
        if (item.ResultKind == ResultPosition && referenceOn) label += " \xB1";
        if (item.Param0.InUse) {
            // This case replaces the whole label, indent included. The threshold is FluenceVal, or
            // the item's own parameter when that is 0, followed by the unit of item 6; the item's
            // own unit is still added in brackets below.
            if (index == 7 && item.FluenceOn == 1) {
                char value[64];
                // Up to 15 significant digits without trailing zeros: 13.5 prints as "13.5".
                std::snprintf(value, sizeof value, "%.15G", item.FluenceVal);
                const std::string threshold =
                    item.FluenceVal != 0 ? value : Units::FormatValueX(item.Param0.Value, item.Param0.Unit);
                const CalcItem* fluence = c.Item(6);
                label = "Eff. Diameter " + threshold + (fluence ? Units::UnitName(fluence->Unit) : std::string());
            } else {
                label += " " + Units::FormatValueX(item.Param0.Value, item.Param0.Unit) + "%";
            }
        }
        const std::string unit = TrimBlanks(Units::UnitName(item.Unit));
        if (!unit.empty()) label += " [" + unit + "]";
        widest = std::max(widest, links.TextWidth(label));
        // The row keeps the catalogue index, which also selects the item's line in the store.
        s.Rows.push_back(ResultRow{label, index});
    }
    // With nothing to list, one blank row is kept so that the row count is never 0, and the grid
    // is hidden.
    if (s.Rows.empty()) {
        s.Rows.push_back(ResultRow{});
        Grid().SetVisible(false);
    } else if (calcs::gbCalcsOn) {
        Grid().SetVisible(true);
    }
    s.RowCount = int16_t(s.Rows.size());
    s.LabelWidth = int16_t(std::nearbyint(widest * 1.05));
}

void FillRowLabels() {
    GridState& grid = Grid();
    State& s = S();
    // The value cells are about to be emptied, so the grid no longer holds any sample and
    // GridRowValue must turn to the store.
    s.GridSample = 0;
    grid.SetRedraw(false);
    for (int row = 0; row < grid.Rows(); ++row) {
        // Grid rows beyond the result rows get an empty label, so no old text stays behind.
        grid.SetText(row, Label, row < s.RowCount ? std::string_view(s.Rows[size_t(row)].Label) : std::string_view());
        for (int col = 1; col < grid.Cols(); ++col) grid.SetText(row, col, "");
    }
    grid.SetRedraw(true);
}

// Rebuilds rows and labels but leaves the store as it is, so earlier samples can still be shown;
// InitResults would clear them.
int16_t RebuildResultsGrid() {
    BuildResultRows();
    Links::Analysis().GridSetup(S().LabelWidth, S().RowCount, calcs::gbStatsOn ? 7 : 3);
    FillRowLabels();
    return 0;
}

// Labels in column 0 stay; only the header caption and the cells to the right of the labels
// change.
void ClearResultsGrid(const std::string& caption) {
    GridState& grid = Grid();
    S().GridSample = 0;
    grid.SetHeaderCaption(caption);
    for (int row = 0; row < grid.Rows(); ++row)
        for (int col = 1; col < grid.Cols(); ++col) grid.SetText(row, col, "");
}

int16_t ShowSampleResults() {
    ImageRecord* image = CurrentImage();
    if (!image || Links::Analysis().GetSampleCount() == 0 || image->SampleNumber < 1) return 0;
    Links::AnalysisLinks& links = Links::Analysis();
    const int16_t sample = image->SampleNumber;
    Grid().SetHeaderCaption(GetSampleCaption(*image));
    if (links.DebugMode()) StatusBar::SetStatusPanel(StatusBar::RemoteOrTag, Globals::Str(links.FrameTag()));

    SampleRecord record{};
    Links::Analysis().GetSampleRecord(sample, record);
    int16_t status = 0;
    const bool analysed = FromBool16(record.Analysed);
    // Whether the image still exists matters only for an analysed sample; one not yet analysed is
    // calculated in any case.
    const bool imageKept = analysed && Links::Analysis().ImageExists(image->FrameTag);
    if (!analysed) {
        status = CalculateAndShow();
    } else if (imageKept) {
        status = RecalculateAndShow();
    } else {
        status = ShowStoredResults();
    }
    if ((!analysed || imageKept) && links.IsFitProfileOn()) links.SetFitProfileConfig();

    // Read after the pass, which may just have changed the flag.
    const bool failed = Links::Analysis().IsSampleFailed(sample);
    // Normal colours come back for every sample except a failed one with the colour action on,
    // whose reversed colours must not be undone here.
    if (!(calcs::IsFaultActionOn(calcs::ColorChange) && failed))
        Grid().SetColours(SystemColour::WindowBackground, SystemColour::WindowText);
    StatusBar::SetStatusPanel(StatusBar::PassFail, failed);
    return status;
}

int16_t CalculateAndShow() { return CalculateSample(true); }

int16_t RecalculateAndShow() { return CalculateSample(false); }

int16_t ShowStoredResults() {
    GridState& grid = Grid();
    const ImageRecord* image = CurrentImage();
    if (!image) return CalcBadAction;
    const int16_t sample = image->SampleNumber;
    State& s = S();
    int16_t status = CalcOk;
    grid.SetRedraw(false);
    for (int16_t row = 0; row < s.RowCount; ++row) {
        // A copy, because SetApertureSizeFromCalc takes the index by reference and may change it.
        int16_t index = s.Rows[size_t(row)].CalcIndex;
        if (index <= 0) continue;
        // A value the sample does not hold shows as nothing, not as zero.
        CalcResult* r = RetestHeld(index, sample, &status);
        if (!r) {
            grid.SetText(row, Value, "");
            grid.SetText(row, PassFail, "");
            continue;
        }
        // Text and mark are written before the aperture step below, whose Fetch can reuse the same
        // scratch result.
        grid.SetText(row, Value, Text(*r));
        grid.SetText(row, PassFail, Passed(*r) ? kPassMark : kFailMark);
        if (image->Aperture && image->Aperture->PosTrack == calcs::CalcCatalogue.Item(index)->Key)
            SetApertureSizeFromCalc(*image->Aperture, index);
    }
    s.GridSample = sample;
    grid.SetRedraw(true);
    return status;
}

ShownValue detail::GridRowValue(int16_t row, int16_t sample) {
    const State& s = S();
    if (row < 0 || row >= s.RowCount || s.Rows[size_t(row)].CalcIndex <= 0) return {};
    // The cells are used when they already hold this sample. Any mark other than the fail mark, an
    // empty one included, counts as passed.
    if (s.GridSample == sample && sample > 0)
        return {Grid().Text(row, Value), Grid().Text(row, PassFail) != kFailMark};
    // A sample the grid does not hold: as the grid shows one whose image
    // is gone.
    const CalcResult* r = RetestHeld(s.Rows[size_t(row)].CalcIndex, sample);
    if (!r) return {};
    return {std::string(Text(*r)), Passed(*r)};
}

int16_t PrepareProfiles() { return calcs::CallCalc(gnCM_PREPARE_PROFILES, 0, 0, CurrentImage()); }

int16_t GetRowCalcKey(int16_t row) {
    const State& s = S();
    if (row < 0 || row >= s.RowCount) return 0;
    // A header row stands for the item right below it, so choosing a group's title gives the key
    // of its first listed item.
    if (s.Rows[size_t(row)].CalcIndex == 0 && row + 1 < s.RowCount) ++row;
    const CalcItem* item = calcs::CalcCatalogue.Item(s.Rows[size_t(row)].CalcIndex);
    return item ? item->Key : int16_t(0);
}

// There are three outcomes: no value for a sample number below 1, 0 when no position is stored for
// the key, and the key itself on success. x and y are written only on success.
std::optional<int16_t> GetSamplePosition(int16_t sample, int16_t key, float& x, float& y) {
    if (sample < 1) return std::nullopt;
    const StoredResult* stored = Stored(calcs::CalcIndexFromKey(key), sample);
    if (!stored || stored->ResultKind != ResultPosition) return int16_t(0);
    x = stored->Values[0];
    y = stored->Values[1];
    return key;
}

// Works like GetSamplePosition but accepts scalars only; an item stored as a pair, triple or
// position returns 0 and leaves value untouched.
std::optional<int16_t> GetSampleValue(int16_t sample, int16_t key, float& value) {
    if (sample < 1) return std::nullopt;
    const StoredResult* stored = Stored(calcs::CalcIndexFromKey(key), sample);
    if (!stored || stored->ResultKind != ResultScalar) return int16_t(0);
    value = stored->Values[0];
    return key;
}

void SetApertureSizeFromCalc(ApertureSpec& aperture, int16_t& index) {
    calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
    // A negative index asks for a search by the key in PosTrack, and the caller gets the index
    // found. Without a match it becomes one past the last item.
    if (index < 0) {
        index = int16_t(c.NumItems + 1);
        for (int16_t i = 1; i <= c.NumItems; ++i)
            if (c.Items[size_t(i)].Key == aperture.PosTrack) {
                index = i;
                break;
            }
    }
    if (const CalcItem* item = c.Item(index)) {
        CalcResult* r = nullptr;
        // Only a scalar or a pair can serve as a size. The value comes from the library's current
        // results, not from the store.
        if ((item->ResultKind == ResultScalar || item->ResultKind == ResultPair) && Fetch(*item, r) == CalcOk) {
            if (r->Kind == ResultScalar) {
                // A scalar sets both sides: 2.5 gives a width and a height of 2.5.
                aperture.ShapeBlock.Width = aperture.ShapeBlock.Height = r->Scalar.Raw;
            } else {
                aperture.ShapeBlock.Width = r->Pair.Raw[0];
                aperture.ShapeBlock.Height = r->Pair.Raw[1];
            }
        }
    }
    // Runs even when no size was taken, so the aperture is validated and applied in every case, in
    // that order.
    Links::Analysis().ValidateApertureConfig(aperture);
    Links::Analysis().SetApertureConfig(aperture);
}

std::string FormatImageDateTime(const ImageRecord& image) {
    return TrimBlanks(Globals::BytesToText(image.Date, sizeof image.Date)) + "  -  " +
           TrimBlanks(Globals::BytesToText(image.Time, sizeof image.Time));
}

std::string GetImageFileName(const ImageRecord& image) {
    // The name may fill its field without a terminator, so the search stops at the field's size.
    const size_t n = strnlen(image.Text, sizeof image.Text);
    return TrimBlanks(std::string_view(image.Text, n));
}

std::string GetSampleCaption(const ImageRecord& image) {
    const int16_t sample = image.SampleNumber;
    SampleRecord record{};
    Links::Analysis().GetSampleRecord(sample, record);
    char number[16];
    // Sample 7 appears as "007". The camera index counts from 0, so index 0 is captioned "Cam: 1".
    std::snprintf(number, sizeof number, "%03d", int(sample));
    std::string caption = std::string("  Sample  ") + number + "  -  " + FormatImageDateTime(image) +
                          "  -  Cam: " + Globals::Str(int32_t(record.CameraIndex) + 1);
    const std::string name = GetImageFileName(image);
    if (!name.empty()) caption += "  -  " + name;
    if (Links::Analysis().IsSampleSaved(sample)) caption += "   Saved";
    return caption;
}

std::string GetStatisticName(int16_t kind) {
    static const char* const kNames[] = {"Min", "Mean", "Max", "Sigma"};
    // Any kind outside 0 to 3 gives an empty name.
    return kind >= 0 && kind <= 3 ? kNames[kind] : "";
}

}  // namespace Results
