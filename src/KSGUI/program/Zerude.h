// Library probes and the work-station name.
#pragma once

#include <cstdint>
#include <string>

namespace Zerude {

// Work-station name of the test information ([OVTWIN] WorkStation of the
// environment file).
extern std::string gsWorkStation;

// Calls command 0 of each library in turn so that each is loaded; always 0.
int16_t ProbeLibraries();
void LoadWorkStation();
void SaveWorkStation();

}  // namespace Zerude
