// A short run of the real program from the keyboard, sequenced on what the
// program shows rather than on a time: Run (F12) until the program traces
// the run and new samples are drawn in the image pane, then Stop (F12)
// until it traces the stop.
#pragma once

#include <X11/keysym.h>

#include <cstddef>

#include <gtest/gtest.h>

#include "e2e/ProgramProcess.h"
#include "e2e/XDisplay.h"

namespace e2e {

inline const char* const kRunTraceLine = "        -> Capture RUN/BURST";
inline const char* const kStopTraceLine = "        -> Capture Stop";

// Pixels of the image pane that differ between two pictures of the main
// window: the left half from a tenth to six tenths of its height (below the
// toolbar, above the status bar; the results are on the right).
inline long PaneChange(const XDisplay::Picture& a, const XDisplay::Picture& b) {
    if (a.Width != b.Width || a.Height != b.Height || a.Rgb.size() != b.Rgb.size()) return -1;
    long changed = 0;
    for (int y = a.Height / 10; y < a.Height * 6 / 10; ++y)
        for (int x = 20; x < a.Width / 2; ++x) {
            const size_t i = (size_t(y) * size_t(a.Width) + size_t(x)) * 3;
            changed += a.Rgb[i] != b.Rgb[i] || a.Rgb[i + 1] != b.Rgb[i + 1] || a.Rgb[i + 2] != b.Rgb[i + 2];
        }
    return changed;
}

// Waits until `samples` samples were drawn one after the other, each one
// changing the pane from the picture before it; `shown` is the picture to
// start from and ends as the last one seen.
inline bool WaitForSamplesShown(XDisplay& x, unsigned long main, XDisplay::Picture& shown, int samples,
                                double seconds) {
    // A beam covers thousands of the pane's pixels; the toolbar's and the
    // status bar's changes lie outside it.
    for (int n = 0; n < samples; ++n) {
        const XDisplay::Picture before = shown;
        if (!WaitUntil(seconds, [&] { return PaneChange(before, shown = x.WindowPicture(main)) > 2000; }))
            return false;
    }
    return true;
}

// Runs until `samples` samples were drawn, then stops; says which step did
// not come within `seconds`.
inline ::testing::AssertionResult RunUntilASampleShows(XDisplay& x, const ProgramProcess& program,
                                                       unsigned long main, int samples = 1, double seconds = 60) {
    const size_t runs = program.TraceCount(kRunTraceLine);
    const size_t stops = program.TraceCount(kStopTraceLine);
    XDisplay::Picture shown = x.WindowPicture(main);
    if (!x.PressKey(main, XK_F12) || !program.WaitForTraceCount(kRunTraceLine, runs + 1, seconds))
        return ::testing::AssertionFailure() << "Run (F12) did not start a run";
    if (!WaitForSamplesShown(x, main, shown, samples, seconds))
        return ::testing::AssertionFailure() << "the run did not draw " << samples << " samples";
    if (!x.PressKey(main, XK_F12) || !program.WaitForTraceCount(kStopTraceLine, stops + 1, seconds))
        return ::testing::AssertionFailure() << "Stop (F12) did not stop the run";
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
