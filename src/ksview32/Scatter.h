// The centroid scatter plot: each frame's beam position as a small cross
// over the zoomed image area, pass and fail against the target circle, with
// the mean and the reference circle of the program's polar statistics.
#pragma once

#include <cstdint>

#include "ksview32/ViewState.h"

namespace ksview {

void viewScatterEnter();
void viewScatterLeave();
uint16_t viewScatterPlotConfig(int selector, PlotSpec* plot);
uint16_t viewScatterData(int selector, int count, ScatterPoint* points);
uint16_t viewScatterTarget(int selector, ScatterTargetSpec* target);
uint16_t viewScatterDraw();
uint16_t viewScatterPick(int button, int x, int y);

}  // namespace ksview
