// The calculation result commands: AR (a calculation's switch, unit,
// parameter, fluence and value), PF (its pass/fail switch, limits and
// verdict) and SR (its statistics over the analysed samples). A line
// "FFCCS?" or "FFCCS;argument;" names the family FF, the calculation code CC
// and the sub-command S. The commands read and change the program's copy
// of the calculation catalogue; a change is sent to the calculations
// library, saved and shown as the Calculations dialog's OK would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kscalc32.h"

namespace Remote {

class RemoteCommand;

enum CalcFamily : int16_t { FamilyAR = 1, FamilyPF = 2, FamilySR = 3 };

// Sub-commands by number.
enum CalcSubCommand : int16_t {
    SubUnknown = 0,
    SubOnOff = 1,
    SubUnits = 2,
    SubParameter = 3,
    SubValue = 4,
    SubStatMin = 5,
    SubStatMean = 6,
    SubStatMax = 7,
    SubStatSigma = 8,
    SubLimits = 9,
    SubFluenceOn = 10,
    SubFluenceLevel = 11,
};

// What the commands use of the capture settings.
class ResultCommandLinks {
public:
    virtual ~ResultCommandLinks() = default;
    // Reads the capture settings from the camera library again; the trigger
    // mode (the low four bits of the mode word, 1 for CW).
    virtual int32_t ReadTriggerMode();
};

ResultCommandLinks& ResultCommandProgram();
// null restores the program's answers.
void SetResultCommandLinks(ResultCommandLinks* services);

// The last result fetched for the commands, one record per result kind
// (1 scalar to 4 position; element 0 unused).
extern CalcResult RemoteCalcResults[5];

// The dispatch: finds the calculation and the sub-command and runs the
// family's handler; the answer is left in the command's reply.
int16_t RunCalcCommand(int16_t family, RemoteCommand& command);
void RunResultCommand(int16_t groupKey, int16_t position, int16_t itemKey, int16_t sub, bool query,
                      RemoteCommand& command);
void RunPassFailCommand(int16_t groupKey, int16_t position, int16_t itemKey, int16_t sub, bool query,
                        RemoteCommand& command);
void RunStatisticsCommand(int16_t groupKey, int16_t position, int16_t itemKey, int16_t sub, RemoteCommand& command);

// Whether a four-letter unit code may be chosen for the calculation at a
// catalogue position in the current beam mode.
bool IsUnitCodeValid(int16_t position, std::string_view code);

// Sends the catalogue to the library, saves it, marks the sample buffer for
// a reset at the next Run and shows the results again; 0 when all went
// well.
int16_t ApplyCalcChanges();

// Calculates the group on the current image and fetches the item's result
// into RemoteCalcResults: 0 fetched, 1 the calculation or the fetch
// failed, 2 no image has been analysed yet.
int16_t CalculateItemResult(int16_t groupKey, int16_t position, int16_t itemKey);

}  // namespace Remote
