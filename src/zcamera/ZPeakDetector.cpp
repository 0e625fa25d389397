// The main peak of a profile and where it falls back to a threshold on
// either side.
#include <algorithm>
#include <memory>
#include <new>

#include "zcamera_filters.h"

namespace {

// The largest of 0 and values[first .. last] inside 0 .. length - 1.
int32_t WindowMax(const int32_t* values, int32_t length, int64_t first, int64_t last) {
    int32_t best = 0;
    for (int64_t j = std::max<int64_t>(first, 0); j <= last && j < length; ++j) best = std::max(best, values[j]);
    return best;
}

}  // namespace

void ZC_PeakDetector(const int32_t* values, bool* marks, int32_t& peak, int32_t& right, int32_t& left,
                     int32_t length, int32_t window, int32_t threshold) {
    const int32_t n = std::max(length, 0);
    std::unique_ptr<bool[]> local(new (std::nothrow) bool[static_cast<size_t>(n) + 1]);
    if (!local) return;
    peak = 0;
    left = 0;
    right = length;
    if (marks) std::fill(marks, marks + n, false);
    if (!values || n == 0) return;
    // A window of 2 x window positions, one more on the left than on the right.
    for (int32_t i = 0; i < n; ++i)
        local[i] = values[i] == WindowMax(values, n, int64_t{i} - window, int64_t{i} + window - 1);
    local[n] = false;
    int32_t best = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!local[i] || local[i + 1]) continue;  // the last of a run of local maxima
        if (marks) marks[i] = true;
        if (values[i] > best) {
            best = values[i];
            peak = i;
        }
    }
    if (threshold == -1) threshold = values[peak] / 10;
    const int32_t q = window / 4;
    for (int64_t p = int64_t{peak} - q; p > q; --p)
        if (WindowMax(values, n, p - q, p + q - 1) <= threshold) {
            left = static_cast<int32_t>(p);
            break;
        }
    for (int64_t p = int64_t{peak} + q; p < int64_t{n} - q; ++p)
        if (WindowMax(values, n, p - q, p + q - 1) <= threshold) {
            right = static_cast<int32_t>(p);
            break;
        }
}
