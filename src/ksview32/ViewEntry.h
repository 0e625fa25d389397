// Opening, sizing, drawing and closing the view: the library entry's own
// work behind ZerudeHandler.
#pragma once

#include <cstdint>

#include "ksview32/ViewState.h"

namespace ksview {

uint16_t viewOpen(ViewWindow* window);
uint16_t viewStartup();
uint16_t viewExit(int step);
uint16_t viewReset();
uint16_t viewSetImage(const ImageRecord* record);
uint16_t viewSelectPlotType(int type);
uint16_t viewDrawPlot();
uint16_t viewSizeFromWindow();
uint16_t viewAttachWindow(ViewWindow* window);
uint16_t viewCloseView();
uint16_t viewShow(const ImageRecord* record);
uint16_t viewPaint();
uint16_t viewResize(int32_t* width, int32_t* height);
uint16_t viewRender();
uint16_t viewRepaint();
uint16_t viewPlotConfig(int selector, PlotSpec* plot);

// Looks the image's pixel buffer up in the virtual buffer table and decides
// whether it can be read: 0, 103 when it is not in the table, 15 when it is
// smaller than Stride x Height samples.
uint16_t viewLookUpPixels();

// Forgets a pixel buffer that the table no longer holds.
void viewForgetBuffer(int index);


}  // namespace ksview
