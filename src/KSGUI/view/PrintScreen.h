// Settings of the view records as a whole: the defaults they take before
// the settings file is read.
#pragma once

#include <cstdint>

namespace PrintScreen {

// Stores the defaults into every view record and the shape table. The
// camera's largest pixel counts across and down size the profiles and the
// inclusion region. Fields without a default keep what they hold.
void SetDefaultViewSettings(int16_t maxPixelsX, int16_t maxPixelsY);

}  // namespace PrintScreen
