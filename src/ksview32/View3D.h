// The isometric 3D view: a grid over the zoom window turned, tilted and
// lifted by intensity, drawn far side first as a wire mesh, a mesh with
// hidden lines removed, or filled cells.
#pragma once

#include <cstdint>

#include "ksview32/ViewState.h"

namespace ksview {

uint16_t view3DEnter();
uint16_t view3DConfig(int selector, PlotSpec* plot);
uint16_t view3DSetUp();
// The look-up table (16 colours up) to high and the colour bands over lo..hi.
void view3DBuildLut(int high);
void view3DBuildBands(int lo, int hi);
uint16_t view3DDraw();
uint16_t view3DMouse(int button, int x, int y);

}  // namespace ksview
