/*
 * Turns the raw values of a result record into display numbers, a text and pass flags, and keeps
 * running statistics over the raw values. Formatting and statistics both pick the record's member
 * by Kind and meet only in that record: no formatter touches the statistics, and accumulating
 * reads neither display values nor flags. The formatters scale by the unit's factors for display
 * but test limits on unscaled values. Statistics begin from a reset set, whose Count of 0 marks
 * the next value as the first.
 */
#include "kscalc32/calc_results.h"

#include <cmath>
#include <cstring>

#include "kscalc32/calc_text.h"

namespace kscalc {
namespace {

// Held as a float so that the exact comparison in IsInvalid is made at the precision the raw
// values are stored in.
constexpr float kInvalid = float(kInvalidValue);
constexpr size_t kTextSize = 40;

bool IsInvalid(float v) { return v == kInvalid; }

// A display value as text: d decimals, or with d <= 0 the value truncated
// towards zero and printed whole. (A whole number is printed from the real
// value, not from its 16-bit truncation; a fraction below zero that
// truncates to zero prints "0", as an integer would, not "-0".)
void ValueText(double display, int decimals, char* buf, size_t size) {
    // Without decimals 2.9 prints "2", not "3". Adding 0.0 turns the -0.0 that trunc gives for
    // -0.4 into +0.0.
    if (decimals > 0)
        FormatFixed(display, decimals, buf, size);
    else
        FormatFixed(std::trunc(display) + 0.0, 0, buf, size);
}

// Fails when the raw value lies outside [min, max] after rounding all three
// to `digits` decimals.
bool OutsideLimits(double raw, double min, double max, int digits) {
    // Rounding the limits too lets a value pass when it agrees with a limit to the digits
    // compared: with one digit and a maximum of 2.0, 2.04 rounds to 2.0 and passes, 2.06 rounds to
    // 2.1 and fails.
    const double r = calcRoundDecimals(raw, digits);
    return calcRoundDecimals(min, digits) > r || r > calcRoundDecimals(max, digits);
}

// Joins parts with ", " into the 40-byte text, cut to fit.
void JoinTexts(char* text, const char* const* parts, int count) {
    // Nothing checks the bound while joining: three parts of at most 39 characters and two
    // separators take 121 of the 160 bytes, but a fourth full part would need 162.
    char buf[kTextSize * 4];
    size_t n = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            buf[n++] = ',';
            buf[n++] = ' ';
        }
        const size_t len = std::strlen(parts[i]);
        std::memcpy(buf + n, parts[i], len);
        n += len;
    }
    CopyBounded(text, kTextSize, std::string_view(buf, n));
}

// Formats n values of a pair or a triple (factors per value) and tests them.
void FormatValues(const CalcItem& item, int n, const float* raw, float* display, int16_t* pass,
                  const float* factors, char* text) {
    const int d = item.Unit.Decimals;
    // Limits are compared in raw units. With a factor of 1000 and no decimals, a raw 0.004
    // displays as 4 but would round to 0 like any other small value, so three decimals are kept
    // for enlarging factors.
    const int limitDigits = item.Unit.FactorX > 1.0f ? 3 : d;
    char parts[3][kTextSize];
    const char* ptrs[3];
    for (int i = 0; i < n; ++i) {
        pass[i] = 1;
        ptrs[i] = parts[i];
        if (IsInvalid(raw[i])) {
            // The marker is passed on unscaled; multiplied by a factor it would look like an
            // ordinary number. An invalid value fails only when limits are switched on.
            display[i] = raw[i];
            CopyBounded(parts[i], kTextSize, "Invalid");
            if (item.PFOn) pass[i] = 0;
            continue;
        }
        display[i] = raw[i] * factors[i];
        ValueText(display[i], d, parts[i], kTextSize);
        if (item.PFOn && OutsideLimits(raw[i], item.PFMin[i], item.PFMax[i], limitDigits)) pass[i] = 0;
    }
    JoinTexts(text, ptrs, n);
}

}  // namespace

double calcRoundDecimals(double value, int decimals) {
    // With one decimal, 1.26 becomes 12.6 + 0.5 = 13.1, cut to 13, giving 1.3; -1.26 becomes
    // -12.1, cut to -12, giving -1.2.
    const double f = decimals > 0 ? std::pow(10.0, decimals) : 1.0;
    return std::trunc(value * f + 0.5) / f;
}

void calcFormatScalar(const CalcItem& item, CalcResultScalar& result) {
    const int d = item.Unit.Decimals;
    if (IsInvalid(result.Raw)) {
        result.Display = result.Raw;
        CopyBounded(result.Text, kTextSize, "Invalid");
        result.Pass = item.PFOn ? 0 : 1;
        return;
    }
    result.Display = result.Raw * item.Unit.FactorX;
    char buf[kTextSize];
    ValueText(result.Display, d, buf, sizeof buf);
    CopyBounded(result.Text, kTextSize, buf);
    result.Pass = 1;
    const int limitDigits = item.Unit.FactorX > 1.0f ? 3 : d;
    if (item.PFOn && OutsideLimits(result.Raw, item.PFMin[0], item.PFMax[0], limitDigits)) result.Pass = 0;
}

void calcFormatPair(const CalcItem& item, CalcResultPair& result) {
    // The hundreds of the unit id choose the second factor: ids 100 to 299 scale the second value
    // by FactorY, others scale both by FactorX.
    const int category = item.Unit.UnitId / 100;
    const float factors[2] = {item.Unit.FactorX, category == 1 || category == 2 ? item.Unit.FactorY : item.Unit.FactorX};
    FormatValues(item, 2, result.Raw, result.Display, result.Pass, factors, result.Text);
}

void calcFormatTriple(const CalcItem& item, CalcResultTriple& result) {
    const float factors[3] = {item.Unit.FactorX, item.Unit.FactorX, item.Unit.FactorX};
    FormatValues(item, 3, result.Raw, result.Display, result.Pass, factors, result.Text);
}

void calcFormatPosition(const CalcItem& item, const RefPointSpec* refPoint, CalcResultPosition& result) {
    const bool refOn = refPoint && refPoint->On;
    // With the reference on, Y is subtracted the other way round, so points with a smaller Y than
    // the reference get a positive offset. Reference (100, 80) and point (130, 40) give offsets 30
    // and 40, and with factors of 1 a displayed R of 50.
    const float dx = refOn ? result.X - refPoint->X : result.X;
    const float dy = refOn ? refPoint->Y - result.Y : result.Y;
    result.DisplayX = dx * item.Unit.FactorX;
    result.DisplayY = dy * item.Unit.FactorY;
    // Taken from the scaled offsets, not from the record's own R, so it follows the reference
    // point and both factors.
    result.DisplayR = float(std::sqrt(double(result.DisplayX) * result.DisplayX + double(result.DisplayY) * result.DisplayY));

    const int d = item.Unit.Decimals;
    char x[kTextSize], y[kTextSize], r[kTextSize];
    ValueText(result.DisplayX, d, x, sizeof x);
    ValueText(result.DisplayY, d, y, sizeof y);
    ValueText(result.DisplayR, d, r, sizeof r);
    // Three numbers of at most 39 characters and five of punctuation fit in 160 bytes. The copy
    // into Text then cuts from the end, so R is lost first.
    char buf[kTextSize * 4];
    size_t n = 0;
    auto put = [&](const char* s) {
        const size_t len = std::strlen(s);
        std::memcpy(buf + n, s, len);
        n += len;
    };
    put("(");
    put(x);
    put(", ");
    put(y);
    put(") ");
    put(r);
    CopyBounded(result.Text, kTextSize, std::string_view(buf, n));

    result.Pass = 1;
    if (item.PFOn) {
        // The limit is a circle: PFCenterX and PFCenterY are its centre in unscaled offsets, with
        // the same Y direction as dy, and PFMax[0] is its radius.
        const double ex = double(dx) - item.PFCenterX, ey = double(dy) - item.PFCenterY;
        if (calcRoundDecimals(std::sqrt(ex * ex + ey * ey), d) > calcRoundDecimals(item.PFMax[0], d)) result.Pass = 0;
    }
}

void calcFormatResult(const CalcItem& item, const ImageRecord* image, CalcResult& result) {
    switch (result.Kind) {
    case ResultScalar: calcFormatScalar(item, result.Scalar); break;
    case ResultPair: calcFormatPair(item, result.Pair); break;
    case ResultTriple: calcFormatTriple(item, result.Triple); break;
    case ResultPosition: calcFormatPosition(item, image ? image->RefPoint : nullptr, result.Position); break;
    default: break;
    }
}

namespace {

// One statistics set. Result records are packed, so their 64-bit fields are
// copied in and out rather than bound to references.
struct Running {
    float min, max;
    double sum, sumSq;
};

// Adds one value; `first` when the set was just reset.
Running AddValue(float v, bool first, Running r) {
    // The stored minimum and maximum are ignored for a first value, as the zeros left by a reset
    // would otherwise remain the minimum of positive samples. The sums are added to regardless, so
    // a set with Count 0 must hold zero sums.
    if (first) {
        r.min = r.max = v;
    } else {
        if (v < r.min) r.min = v;
        if (v > r.max) r.max = v;
    }
    r.sum += v;
    // Squared in double: 4097 squared is 16785409, which a float cannot hold exactly.
    r.sumSq += double(v) * v;
    return r;
}

template <typename R>
void AddAt(R& r, int i) {
    const Running n = AddValue(r.Raw[i], r.Count == 0, Running{r.Min[i], r.Max[i], r.Sum[i], r.SumSq[i]});
    r.Min[i] = n.min;
    r.Max[i] = n.max;
    r.Sum[i] = n.sum;
    r.SumSq[i] = n.sumSq;
}

// The statistics of the N values of a pair or a triple.
template <int N, typename R>
void AddValues(R& r) {
    for (int i = 0; i < N; ++i) AddAt(r, i);
    // Raised only after all N values are added, because AddAt reads Count == 0 as "first" for each
    // of them.
    ++r.Count;
}

template <int N, typename R>
void ResetValues(R& r) {
    for (int i = 0; i < N; ++i) {
        r.Min[i] = r.Max[i] = 0;
        r.Sum[i] = r.SumSq[i] = 0;
    }
    r.Count = 0;
}

template <int N, typename R>
void CopyValues(R& d, const R& s) {
    for (int i = 0; i < N; ++i) d.Min[i] = s.Min[i], d.Max[i] = s.Max[i], d.Sum[i] = s.Sum[i], d.SumSq[i] = s.SumSq[i];
    d.Count = s.Count;
}

}  // namespace

int16_t calcAccumulateStats(CalcResult& result) {
    switch (result.Kind) {
    case ResultScalar: {
        auto& r = result.Scalar;
        const Running n = AddValue(r.Raw, r.Count == 0, Running{r.Min, r.Max, r.Sum, r.SumSq});
        r.Min = n.min;
        r.Max = n.max;
        r.Sum = n.sum;
        r.SumSq = n.sumSq;
        ++r.Count;
        return 0;
    }
    case ResultPair: AddValues<2>(result.Pair); return 0;
    case ResultTriple: AddValues<3>(result.Triple); return 0;
    case ResultPosition: {
        auto& r = result.Position;
        // The sample with the smallest and the largest R is kept whole.
        if (r.Count == 0 || r.R < r.MinR) {
            // MinX is therefore not the smallest X: after (3, 4) with R 5 and (0, 6) with R 6 it
            // is 3. On equal R the earlier sample stays.
            r.MinX = r.X;
            r.MinY = r.Y;
            r.MinR = r.R;
        }
        if (r.Count == 0 || r.R > r.MaxR) {
            r.MaxX = r.X;
            r.MaxY = r.Y;
            r.MaxR = r.R;
        }
        r.SumX += r.X;
        r.SumY += r.Y;
        r.SumR += r.R;
        r.SumSqX += double(r.X) * r.X;
        r.SumSqY += double(r.Y) * r.Y;
        r.SumSqR += double(r.R) * r.R;
        ++r.Count;
        return 0;
    }
    default: return 1;
    }
}

// Clears the statistics only; raw values, display, text and pass flags keep their contents.
int16_t calcResetStats(CalcResult& result) {
    switch (result.Kind) {
    case ResultScalar: {
        auto& r = result.Scalar;
        r.Min = r.Max = 0;
        r.Sum = r.SumSq = 0;
        r.Count = 0;
        return 0;
    }
    case ResultPair: ResetValues<2>(result.Pair); return 0;
    case ResultTriple: ResetValues<3>(result.Triple); return 0;
    case ResultPosition: {
        auto& r = result.Position;
        r.MinX = r.MinY = r.MinR = r.MaxX = r.MaxY = r.MaxR = 0;
        r.SumX = r.SumY = r.SumR = r.SumSqX = r.SumSqY = r.SumSqR = 0;
        r.Count = 0;
        return 0;
    }
    default: return 1;
    }
}

// The source's Kind alone decides what is copied. The destination's Kind is neither checked nor
// set, so it must already match.
int16_t calcCopyStats(CalcResult& destination, const CalcResult& source) {
    switch (source.Kind) {
    case ResultScalar: {
        auto& d = destination.Scalar;
        const auto& s = source.Scalar;
        d.Min = s.Min, d.Max = s.Max, d.Sum = s.Sum, d.SumSq = s.SumSq, d.Count = s.Count;
        return 0;
    }
    case ResultPair: CopyValues<2>(destination.Pair, source.Pair); return 0;
    case ResultTriple: CopyValues<3>(destination.Triple, source.Triple); return 0;
    case ResultPosition: {
        auto& d = destination.Position;
        const auto& s = source.Position;
        d.MinX = s.MinX, d.MinY = s.MinY, d.MinR = s.MinR, d.MaxX = s.MaxX, d.MaxY = s.MaxY, d.MaxR = s.MaxR;
        d.SumX = s.SumX, d.SumY = s.SumY, d.SumR = s.SumR;
        d.SumSqX = s.SumSqX, d.SumSqY = s.SumSqY, d.SumSqR = s.SumSqR;
        d.Count = s.Count;
        return 0;
    }
    default: return 1;
    }
}

// Y needs no reversal as in calcFormatPosition, since the difference is squared; no unit factor is
// applied.
float calcDistanceFromReference(float x, float y, const RefPointSpec* refPoint) {
    double dx = x, dy = y;
    if (refPoint && refPoint->On) {
        dx -= refPoint->X;
        dy -= refPoint->Y;
    }
    return float(std::sqrt(dx * dx + dy * dy));
}

}  // namespace kscalc
