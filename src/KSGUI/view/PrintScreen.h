// Settings of the view records as a whole: the defaults they take before
// the settings file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PrintScreen {

// Stores the defaults into every view record and the shape table. The
// camera's largest pixel counts across and down size the profiles and the
// inclusion region. Fields without a default keep what they hold.
void SetDefaultViewSettings(int16_t maxPixelsX, int16_t maxPixelsY);

// The name tables the dialogs list, filled by LoadViewSettings.
extern std::vector<std::string> ColorNames;
extern std::vector<std::string> LineStyleNames;
extern std::vector<std::string> ColorScaleNames;
extern std::vector<std::string> PaletteNames;
extern std::vector<std::string> ProfileScaleNames;
extern std::vector<std::string> RefProfileTypeNames;

// Puts every view record into its default state and reads the view
// sections of a settings file over it (a missing key leaves its field, a
// value out of its range is ignored). The caller sends the records.
void LoadViewSettings(const std::string& file);
// Writes the view sections: 0 when every section was written, 1 when a
// write failed (the sections after the failing one are not written).
int16_t SaveViewSettings(const std::string& file);

// Sends the records a load filled, as start-up does after loading them:
// crosshair, profile, reference and fit profiles, aperture, reference
// point, inclusion region, then the plot.
void SendViewSettings();

}  // namespace PrintScreen
