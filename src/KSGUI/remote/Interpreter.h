// The command interpreter (CheckVB): REPEAT;LAST;, then the command families
// in the order of the dispatch table, the first that takes the line runs;
// a line nobody takes is "ERROR 011". A fault inside a command is trapped
// and answered with an error. While a command runs, no message box waits for
// a person: each is answered at once with its declining button and noted in
// the link trace.
//
// Rows of the dispatch table (a family registers at its row; families of the
// same row are tried in the order they registered):
//    1 REPEAT;LAST;                     10 unit and fault-action commands
//    2 HELP; anywhere                   11 test information commands
//    3 HELP anywhere                    12 analysis object commands
//    4 *IDN?                            13 calculation results (AR, PF, SR)
//    5 calculation streams              14 beam data queries
//    6 image list, SAVE_IMAGES;         15 BDIR rows
//    7 SCBS, SCBB, SCCS, SCCT, SCCI     16 sample and capture mode
//    8 QUIT, EXIT                       17 file commands
//    9 the other capture and camera     18 link options
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "remote/RemoteCommand.h"

namespace Remote {

class RemoteMode;

// True while the interpreter runs a command.
extern bool gbRemoteCommandBusy;

namespace Row {
enum : int {
    Repeat = 1,
    HelpTopic = 2,
    HelpAll = 3,
    Identification = 4,
    CalculationStreams = 5,
    ImageList = 6,
    CaptureFirst = 7,
    Exit = 8,
    Capture = 9,
    Units = 10,
    TestInformation = 11,
    AnalysisObjects = 12,
    CalculationResults = 13,
    BeamData = 14,
    BeamDataRows = 15,
    SampleAndCaptureMode = 16,
    Files = 17,
    LinkOptions = 18,
};
}

class Interpreter {
public:
    // Takes the command (true) after setting its reply and result, or leaves
    // it to the next family (false). May raise CommandFault.
    using Family = std::function<bool(RemoteCommand& command)>;

    explicit Interpreter(RemoteMode& owner);

    void Register(int row, std::string name, Family family);
    // Names of the registered families in test order.
    std::vector<std::string> FamilyNames() const;

    // Runs one command; its result (also in command.Result).
    int16_t CheckVB(RemoteCommand& command);

    // The previous command line, for REPEAT;LAST;.
    std::string LastCommandLine;

    // The identification reply: "Kestrova-USB 32-bit 4.8.3".
    static std::string IdentificationText();

private:
    struct Entry {
        int row;
        std::string name;
        Family family;
    };
    void Dispatch(RemoteCommand& command);

    RemoteMode& owner_;
    std::vector<Entry> families_;
};

}  // namespace Remote
