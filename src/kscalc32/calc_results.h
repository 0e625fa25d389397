// Result formatting, pass/fail tests and running statistics of the items'
// CalcResult records. A computation stores raw values (micrometres, counts,
// degrees) into an item's result and calls the formatter of its kind; the
// statistics change only through the statistics commands.
#pragma once

#include <cstdint>

#include "kscalc32.h"

namespace kscalc {

// trunc(value * 10^d + 0.5) / 10^d: 0.5 is added, then the value is
// truncated towards zero (so -2.7 with d = 0 gives -2); d <= 0 rounds to
// whole numbers. Values whose value * 10^d lies outside the 32-bit range are
// rounded the same way in double precision instead of overflowing.
double calcRoundDecimals(double value, int decimals);

// Display value, text and pass/fail of one result from its raw values and
// the item's unit (decimals, factors, unit id) and limits.
void calcFormatScalar(const CalcItem& item, CalcResultScalar& result);
void calcFormatPair(const CalcItem& item, CalcResultPair& result);
void calcFormatTriple(const CalcItem& item, CalcResultTriple& result);
// refPoint may be null (reference off).
void calcFormatPosition(const CalcItem& item, const RefPointSpec* refPoint, CalcResultPosition& result);

// Formats a result of any kind 1-4 (position with the image record's
// reference point; image may be null). Kind 5 and others: nothing.
void calcFormatResult(const CalcItem& item, const ImageRecord* image, CalcResult& result);

// Statistics of a result record by its Kind: 0 done, 1 for a kind outside 1-4.
int16_t calcAccumulateStats(CalcResult& result);
int16_t calcResetStats(CalcResult& result);
int16_t calcCopyStats(CalcResult& destination, const CalcResult& source);

// Distance of a point (micrometres) from the reference point when it is on,
// else from the origin. refPoint may be null (reference off).
float calcDistanceFromReference(float x, float y, const RefPointSpec* refPoint);

}  // namespace kscalc
