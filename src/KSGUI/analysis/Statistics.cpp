// Statistics over the samples: the library keeps the sums of every item;
// here samples are added, the sums reset or rebuilt from the stored results,
// Mean and Sigma derived, and the polar statistics of the scatter plot
// computed.
#include <algorithm>
#include <cmath>

#include "analysis/AnalysisLinks.h"
#include "analysis/Plot.h"
#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/ResultsState.h"
#include "core/Units.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "kscalc32_keys.h"

namespace Results {

using namespace detail;

namespace {

constexpr float kInvalid = float(kInvalidValue);

// One statistic of a value from its count, extremes and sums (64-bit
// arithmetic, stored as a single).
float Statistic(int16_t kind, int32_t n, float min, float max, double sum, double sumSq) {
    switch (kind) {
        case StatMin: return min;
        case StatMax: return max;
        // An empty sum has no mean, and the test also keeps the division away from n = 0.
        case StatMean: return n < 1 ? kInvalid : float(sum / n);
        case StatSigma: {
            // The spread comes from the sums alone: for 2, 4 and 6, n = 3, sum = 12 and sumSq = 56
            // give a = 168, b = 144 and d = 6, so the result is the root of 24 / 6, which is 2.
            // With n of 0 or 1, d is 0 and there is no spread.
            const double d = double(n) * (double(n) - 1.0);
            if (d <= 0) return kInvalid;
            const double a = double(n) * sumSq, b = sum * sum;
            // Rounding can leave A a little below B: a small negative spread.
            return a >= b ? float(std::sqrt((a - b) / d)) : float(-std::sqrt((b - a) / d));
        }
        default: return 0.0f;
    }
}

// Replaces the raw values of a fetched result by one statistic.
void ApplyStatistic(CalcResult& r, int16_t kind) {
    // Kind selects the record to work on; its count, extremes and sums are only read, and any
    // other kind leaves the result as it is.
    switch (r.Kind) {
        case ResultScalar: {
            CalcResultScalar& s = r.Scalar;
            s.Raw = Statistic(kind, s.Count, s.Min, s.Max, s.Sum, s.SumSq);
            break;
        }
        case ResultPair: {
            CalcResultPair& p = r.Pair;
            for (int i = 0; i < 2; ++i) p.Raw[i] = Statistic(kind, p.Count, p.Min[i], p.Max[i], p.Sum[i], p.SumSq[i]);
            break;
        }
        case ResultTriple: {
            CalcResultTriple& t = r.Triple;
            for (int i = 0; i < 3; ++i) t.Raw[i] = Statistic(kind, t.Count, t.Min[i], t.Max[i], t.Sum[i], t.SumSq[i]);
            break;
        }
        case ResultPosition: {
            CalcResultPosition& p = r.Position;
            const float x = Statistic(kind, p.Count, p.MinX, p.MaxX, p.SumX, p.SumSqX);
            const float y = Statistic(kind, p.Count, p.MinY, p.MaxY, p.SumY, p.SumSqY);
            // The radius has sums of its own, because the mean radius is not the radius of the
            // mean point: (3, 0) and (-3, 0) average to X = 0, while their radii average to 3.
            const float rr = Statistic(kind, p.Count, p.MinR, p.MaxR, p.SumR, p.SumSqR);
            p.X = x, p.Y = y, p.R = rr;
            break;
        }
        default: break;
    }
}

void ResetItemStats(int16_t key, ImageRecord* image) { calcs::CallCalc(gnCM_RESET_STATS, 0, key, image); }

float Distance(float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float sq = dx * dx + dy * dy;
    return sq == 0.0f ? 0.0f : float(std::sqrt(double(sq)));
}

}  // namespace

int32_t GetStatsSampleCount() { return S().StatsSampleCount; }
int32_t GetStatsFailCount() { return S().StatsFailCount; }
PolarSummary& PolarSummaryBlock() { return S().Summary; }
// A sample's point sits at the index of its number; index 0 is unused.
const std::vector<ScatterPoint>& PolarPoints() { return S().PolarPoints; }

int16_t AccumulateStatistics() {
    const ImageRecord* image = CurrentImage();
    const int16_t sample = image ? image->SampleNumber : int16_t(0);
    // A failed sample about to be discarded is not added.
    if (Links::Analysis().IsSampleFailed(sample) && calcs::IsFaultActionOn(calcs::Image) &&
        calcs::IsFaultActionOn(calcs::DiscardImage))
        return 0;
    int16_t status = CalcOk;
    for (int g = 1; g <= calcs::CalcCatalogue.NumGroups; ++g)
        status = calcs::CallCalc(gnCM_GROUP_STATS, 0, MakeCalcKey(g, 0), nullptr);
    return status;
}

int16_t ResetStatistics() {
    State& s = S();
    GridState& grid = Grid();
    ImageRecord* image = CurrentImage();
    // Held back until all cells are blank, so the mirror catches up once instead of after every
    // cell.
    grid.SetRedraw(false);
    grid.SetHeaderCaption("Sample ---");
    // Goes with blanking the cells: while this names a sample, GridRowValue may take that sample's
    // values from the grid.
    s.GridSample = 0;
    for (int row = 0; row < grid.Rows(); ++row)
        for (int col = 1; col < grid.Cols(); ++col) grid.SetText(row, col, "");
    grid.SetRedraw(true);
    for (int16_t index = 1; index <= calcs::CalcCatalogue.NumItems; ++index)
        ResetItemStats(calcs::CalcCatalogue.Items[size_t(index)].Key, image);
    s.StatsSampleCount = s.StatsFailCount = 0;
    // The lower of the two bounds keeps the sample number inside the matrix even when the buffer
    // limit is larger than Samples.
    const int limit = std::min<int>(int(Globals::Val(Links::Analysis().GetBufferLimitText())), s.Samples);
    for (int16_t index = 1; index <= s.Items; ++index)
        for (int16_t sample = 1; sample <= limit; ++sample) {
            StoredResult* stored = Stored(index, sample);
            stored->Values[0] = stored->Values[1] = stored->Values[2] = 0.0f;
        }
    return 0;
}

// Rebuilds the library's sums by emptying them and adding the stored values sample by sample; the
// two counts are rebuilt in the same pass.
int16_t RecomputeStatistics() {
    State& s = S();
    calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
    ImageRecord* image = CurrentImage();
    int16_t status = CalcOk;
    for (int16_t index = 1; index <= c.NumItems; ++index) ResetItemStats(c.Items[size_t(index)].Key, image);
    s.StatsSampleCount = s.StatsFailCount = 0;
    const int16_t count = Links::Analysis().GetSampleCount();
    for (int16_t sample = 1; sample <= count; ++sample) {
        SampleRecord record{};
        // A sample without a record or an image counts neither as a sample nor as a fail.
        if (!Links::Analysis().GetSampleRecord(sample, record) || !FromBool16(record.HasImage)) continue;
        ++s.StatsSampleCount;
        if (FromBool16(record.Failed)) ++s.StatsFailCount;
        for (int16_t index = 1; index <= c.NumItems; ++index) {
            const CalcItem& item = c.Items[size_t(index)];
            const StoredResult* stored = Stored(index, sample);
            if (!item.CalcOn || !stored || !IsValueKind(stored->ResultKind)) continue;
            // The buffer follows the kind the value was stored with. It is shared by all items of
            // that kind, so the raw values are loaded right before the library adds them.
            CalcResult& r = Buffer(stored->ResultKind);
            LoadRaw(r, *stored);
            status = calcs::CallCalc(gnCM_ADD_STATS, 0, item.Key, &r);
        }
    }
    return status;
}

// Moving the reference point changes only radii, so only active position items are emptied and
// added again; other items keep their sums.
int16_t RedoStatistics() {
    calcs::CalcCatalogueRecord& c = calcs::CalcCatalogue;
    ImageRecord* image = CurrentImage();
    int16_t status = CalcOk;
    int32_t counted = 0;
    // The first active position item stands for all of them: its count tells how many samples the
    // library's sums cover.
    for (int16_t index = 1; index <= c.NumItems; ++index) {
        const CalcItem& item = c.Items[size_t(index)];
        if (item.ResultKind != ResultPosition || !item.CalcOn) continue;
        CalcResult* r = nullptr;
        status = Fetch(item, r);
        counted = r->Position.Count;
        break;
    }
    const int16_t count = Links::Analysis().GetSampleCount();
    // With 50 samples in the sums and 20 still stored, a rebuild would lose 30, so the user
    // decides. This has to come before the first reset, because Cancel must leave the sums intact.
    if (count < counted) {
        const int answer = Ports::MsgBox(
            "Statistics should be recalculated now that the reference position has changed. However, the current "
            "statistics are comprised of more samples than what are currently stored. Select OK to recalculate the "
            "statistics based on the smaller sample set, or CANCEL to leave them as they are.",
            Ports::vbOKCancel, "ReDo Statistics");
        if (answer != Ports::vbOK) return 0;
    }
    const RefPointSpec* reference = image ? image->RefPoint : nullptr;
    for (int16_t index = 1; index <= c.NumItems; ++index) {
        const CalcItem& item = c.Items[size_t(index)];
        if (item.ResultKind != ResultPosition || !item.CalcOn) continue;
        ResetItemStats(item.Key, image);
        for (int16_t sample = 1; sample <= count; ++sample) {
            const StoredResult* stored = Stored(index, sample);
            if (!stored || !Links::Analysis().HasSampleImage(sample)) continue;
            CalcResult& r = Buffer(ResultPosition);
            r.Position.X = stored->Values[0];
            r.Position.Y = stored->Values[1];
            // X and Y are taken as stored, but the radius is worked out anew from the current
            // reference instead of using a stored one.
            r.Position.R = RadiusFromReference(r.Position.X, r.Position.Y, reference);
            status = calcs::CallCalc(gnCM_ADD_STATS, 0, item.Key, &r);
        }
    }
    return status;
}

// Borrows the library's formatting: the current result is fetched for its sums, its raw values are
// replaced by the statistic, and the recalculation turns those into text. The three steps work on
// one shared buffer and depend on this order.
std::string FormatStatistic(int16_t index, int16_t kind) {
    const CalcItem* item = calcs::CalcCatalogue.Item(index);
    if (!item || !IsValueKind(item->ResultKind)) return {};
    CalcResult* r = nullptr;
    Fetch(*item, r);
    ApplyStatistic(*r, kind);
    ImageRecord* image = CurrentImage();
    RefPointSpec* reference = image ? image->RefPoint : nullptr;
    // A spread is never shown relative to the reference point.
    const bool hideReference = kind == StatSigma && item->ResultKind == ResultPosition && reference;
    const Bool16 referenceOn = reference ? reference->On : kFalse16;
    // The reference point belongs to the current image, so On is cleared for this one call and put
    // back right after; otherwise the image would stay without its reference.
    if (hideReference) reference->On = kFalse16;
    calcs::CallCalc(gnCM_RECALC_RESULT, reinterpret_cast<intptr_t>(image), item->Key, r);
    if (hideReference) reference->On = referenceOn;
    // Copied, because the text in the buffer lasts only until the next use of it.
    return std::string(Text(*r));
}

int16_t ShowStatistics() {
    const int16_t count = Links::Analysis().GetSampleCount();
    if (count == 0) return 0;
    GridState& grid = Grid();
    Links::AnalysisLinks& links = Links::Analysis();
    grid.SetRedraw(false);
    grid.SetCol(Value);
    grid.SetRow(0);
    if (links.DebugMode()) StatusBar::SetStatusPanel(StatusBar::RemoteOrTag, Globals::Str(links.FrameTag()));
    const State& s = S();
    for (int16_t row = 0; row < s.RowCount; ++row) {
        const int16_t index = s.Rows[size_t(row)].CalcIndex;
        if (index <= 0) continue;
        grid.SetText(row, Min, FormatStatistic(index, StatMin));
        grid.SetText(row, Mean, FormatStatistic(index, StatMean));
        grid.SetText(row, Max, FormatStatistic(index, StatMax));
        // One sample has no spread, so the cell is left as it is instead of showing the invalid
        // value.
        if (count > 1) grid.SetText(row, Sigma, FormatStatistic(index, StatSigma));
    }
    grid.SetCol(Label);
    grid.SetRedraw(true);
    return 0;
}

float RadiusFromReference(float x, float y, const RefPointSpec* reference) {
    // With the reference on at (2, 2), the point (5, 6) gives differences of 3 and 4 and a radius
    // of 5; with it off or null, the distance runs from (0, 0) and the radius is about 7.81.
    double dx = x, dy = y;
    if (reference && FromBool16(reference->On)) {
        dx = double(x) - reference->X;
        dy = double(y) - reference->Y;
    }
    return float(std::sqrt(dx * dx + dy * dy));
}

void SendPolarPoints(bool usePeak) {
    State& s = S();
    const int16_t index = calcs::CalcIndexFromKey(usePeak ? CalcKeys::PeakLocation : CalcKeys::Centroid);
    const int16_t count = std::min(Links::Analysis().GetSampleCount(), s.Samples);
    for (int16_t sample = 1; sample <= count; ++sample) {
        if (const StoredResult* stored = Stored(index, sample))
            s.PolarPoints[size_t(sample)] = ScatterPoint{stored->Values[0], stored->Values[1]};
    }
    // The points are numbered from 1, so the list passed on starts at the second element; with no
    // samples there is no element to point to and null is passed.
    Links::Analysis().SendScatterPoints(count, count > 0 ? &s.PolarPoints[1] : nullptr);
}

void ComputePolarStatistics(PlotSpec& plot, bool takeCurrent) {
    State& s = S();
    const ImageRecord* image = CurrentImage();
    if (!image || image->SampleNumber < 1) return;
    const int16_t current = image->SampleNumber;
    const int16_t index = calcs::CalcIndexFromKey(plot.PolarPoints != 0 ? CalcKeys::PeakLocation : CalcKeys::Centroid);
    const CalcItem* item = calcs::CalcCatalogue.Item(index);

    ScatterPoint point{};
    if (const StoredResult* stored = Stored(index, current)) point = {stored->Values[0], stored->Values[1]};
    if (size_t(current) < s.PolarPoints.size()) s.PolarPoints[size_t(current)] = point;

    float meanX = 0.0f, meanY = 0.0f;
    // The mean is taken from the library's sums, which can cover more samples than are stored,
    // while the radii below come from stored values only. It stays (0, 0) when nothing was
    // counted.
    if (item && item->ResultKind == ResultPosition) {
        CalcResult* r = nullptr;
        Fetch(*item, r);
        const CalcResultPosition& p = r->Position;
        if (p.Count >= 1) {
            meanX = float(p.SumX / p.Count);
            meanY = float(p.SumY / p.Count);
        }
    }

    switch (plot.PolarCenter) {
        case 1: s.CenterX = meanX, s.CenterY = meanY; break;
        case 2:
            // The current point becomes the user's centre in the plot settings themselves, so
            // later calls without takeCurrent go on using it.
            if (takeCurrent) plot.PolarUserX = point.X, plot.PolarUserY = point.Y;
            [[fallthrough]];
        case 0: s.CenterX = plot.PolarUserX, s.CenterY = plot.PolarUserY; break;
        case 3: s.CenterX = image->SizeX / 2, s.CenterY = image->SizeY / 2; break;
        case 4:
            if (image->RefPoint) s.CenterX = image->RefPoint->X, s.CenterY = image->RefPoint->Y;
            break;
        // Any other mode, like mode 4 without a reference point, keeps the centre of the last
        // call.
        default: break;
    }

    const int16_t n = Links::Analysis().GetSampleCount();
    float maxR = 0.0f, maxRc = 0.0f;
    double sumR = 0.0, sumR2 = 0.0;
    for (int16_t sample = 1; sample <= n; ++sample) {
        const StoredResult* stored = Stored(index, sample);
        const float x = stored ? stored->Values[0] : 0.0f, y = stored ? stored->Values[1] : 0.0f;
        const float r = Distance(meanX, meanY, x, y);
        maxR = std::max(maxR, r);
        sumR += r;
        sumR2 += double(r) * r;
        maxRc = std::max(maxRc, Distance(s.CenterX, s.CenterY, x, y));
    }
    // Same formula as in Statistic, applied to the radii: 1 and 3 give sums of 4 and 10, so (2 *
    // 10 - 16) / 2 = 2 and sigma is about 1.41. For n of 0 or 1, d is 0 and sigma stays invalid.
    const double d = double(n) * (double(n) - 1.0);
    float sigma = kInvalid;
    if (d != 0) {
        const double v = (n * sumR2 - sumR * sumR) / d;
        sigma = float(v > 0 ? std::sqrt(v) : v);
    }
    const float centreToMean = Distance(meanX, meanY, s.CenterX, s.CenterY);

    PolarSummary& summary = s.Summary;
    summary.MeanX = meanX;
    summary.MeanY = meanY;
    summary.MaxRadiusFromMean = maxR;
    summary.CenterX = s.CenterX;
    summary.CenterY = s.CenterY;
    summary.MaxRadiusFromCenter = maxRc;
    summary.Count = n;

    auto& rows = Plot::PolarStatistics;
    rows[1].RowValues[0] = meanX, rows[1].RowValues[1] = meanY;
    rows[2].RowValues[0] = maxR;
    rows[3].RowValues[0] = sigma;
    rows[4].RowValues[0] = s.CenterX, rows[4].RowValues[1] = s.CenterY;
    rows[5].RowValues[0] = maxRc;
    rows[6].RowValues[0] = centreToMean;
}

int16_t UpdatePolarStatistics() {
    Links::AnalysisLinks& links = Links::Analysis();
    PlotSpec& plot = links.PlotConfig();
    if (plot.Type != 2) return 0;
    // The rows have to be up to date before they are formatted and shown; false leaves the user's
    // centre alone.
    ComputePolarStatistics(plot, false);
    links.FormatPolarPlotValues();
    links.FillPolarPlotValues();
    return 0;
}

}  // namespace Results
