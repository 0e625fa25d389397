#include "program/Zerude.h"

#include <exception>

#include "core/Brixel.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/TestInfo.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksfile32.h"
#include "ksimg32.h"
#include "ksview32.h"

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
    probe([] { imgHandler(0, 0, 0, 0, 0); });
    probe([] { fileBufIDExist(0); });
    probe([] { fgInit(0, 0, nullptr); });
    probe([] { calcHandler(0, 0, 0, nullptr); });
    probe([] { ZerudeHandler(0, 0, 0, 0); });
    return 0;
}

void LoadWorkStation() {
    gsWorkStation = IniFiles::ReadString("OVTWIN", "WorkStation", "", Brixel::gsEnvIniPath);
    TestInfo::TestInformation.WorkStation = gsWorkStation;
}

void SaveWorkStation() { IniFiles::WriteString("OVTWIN", "WorkStation", gsWorkStation, Brixel::gsEnvIniPath); }

}  // namespace Zerude
