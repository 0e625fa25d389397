/*
 * Redraws the results grid, then copies gsToolTipText, which callers set beforehand.
 */
#include "core/ToolTip.h"

#include "core/CoreLinks.h"

std::string gsToolTipText;

void ToolTip::Load() {
    Links::Core().RedrawResultsGrid();
    text_ = gsToolTipText;
}
