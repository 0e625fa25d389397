#include "core/Zerude.h"

#include <exception>

#include "core/Brixel.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "ksfg32.h"

namespace Zerude {

std::string gsWorkStation;

int16_t ProbeLibraries() {
    // The libraries are bound when the program loads, so a probe cannot
    // fail to find one; a probe that fails all the same is reported and the
    // next one runs.
    auto probe = [](auto call) {
        try {
            call();
        } catch (const std::exception& e) {
            Ports::MsgBox(e.what(), Ports::vbOKOnly, "Error 48");
        }
    };
    probe([] { fgInit(0, 0, nullptr); });
    return 0;
}

void LoadWorkStation() {
    gsWorkStation = IniFiles::ReadString("OVTWIN", "WorkStation", "", Brixel::gsEnvIniPath);
}

void SaveWorkStation() { IniFiles::WriteString("OVTWIN", "WorkStation", gsWorkStation, Brixel::gsEnvIniPath); }

}  // namespace Zerude
