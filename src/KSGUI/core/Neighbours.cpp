/*
 * Carries the core's calls into neighbouring subsystems: results, statistics, fault actions and
 * the status bar go to their modules, link queries to the remote module, and camera selection to
 * the camera library. Callers go through the object that Neighbours() returns, which is the
 * built-in base until SetNeighbours installs another. Camera-library status codes are turned into
 * operator messages here through a table, and some of them also stop capture. The capture state
 * and active camera number live here as plain globals.
 */
#include "core/Neighbours.h"

#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "core/Brixel.h"
#include "core/Ports.h"
#include "ksfg32.h"
#include "remote/Program.h"

namespace Capture {
int16_t gnCaptureState = Stop;
}

namespace Camera {
int16_t gnActiveCamera = 0;
}

namespace {

const char* const kPressHelp = "\rPress Help to learn how to correct this problem.";
const char* const kSupportSuffix =
    "\r\rIf this error is displayed, please contact Customer Support and\r"
    "explain how this error occurred so that we may fix this problem.";
const char* const kNotCompatible =
    "Camera Error: The camera detected is not compatible with this application.";

struct GrabberMessage {
    int16_t Status;
    const char* Text;
    int HelpContext;  // 0: none
    bool Support;
};

// Status codes missing from the table, such as 15, fall back to the kNotCompatible text. Rows with
// Support set get kSupportSuffix appended and carry no help context.
const GrabberMessage kGrabberMessages[] = {
    {1, "IO Port Error: Could not find the frame grabber.", 355, false},
    {2, "Memory Error: Conflict with frame grabber memory.", 356, false},
    {3, "Frame grabber feature is not supported", 0, true},
    {4, "Internal Error: Invalid Window handle.", 0, true},
    {5, "Internal Error: Data for Param1 is Invalid.", 0, true},
    {6, "Internal Error: Data for Param2 is Invalid.", 0, true},
    {7,
     "Video signal not present.\rCheck that camera is connected with the Video IN cable "
     "and that the camera is receiving power. Check that the Setup\\Camera"
     "Video Connector selection matches the video connector label.",
     376, false},
    {8, "Wrong frame grabber driver version.", 0, true},
    {9, "Could not load frame grabber driver.", 0, true},
    {10,
     "Frame grabber operation aborted due to keypress, mouse click or"
     " Windows requesting control.",
     377, false},
    {11, "Frame grabber timed out waiting for trigger.", 377, false},
    {12, "Frame grabber has a problem with on-board code.", 0, true},
    {13, "IO Port Error: Could not find the frame grabber.", 355, false},
    {16, "Warning: an error occured reading a camera initialization file.", 0, true},
    {17, kNotCompatible, 0, false},
    {18, " Your Zentacam needs calibration; please contact Marquell Customer Support.", 0, false},
    {19, "A camera function failed. The camera has been disabled.", 0, false},
};

NeighbourServices gBase;
NeighbourServices* gServices = &gBase;

}  // namespace

void NeighbourServices::SetCaptureState(int16_t state) {
    Capture::gnCaptureState = state;
    Brixel::gnCameraCheckPeriod = 1;
}

void NeighbourServices::ShowSampleResults() { Results::ShowSampleResults(); }

void NeighbourServices::AccumulateStatistics() { Results::AccumulateStatistics(); }

void NeighbourServices::UpdatePolarStatistics() { Results::UpdatePolarStatistics(); }

bool NeighbourServices::IsStatsOn() { return calcs::gbStatsOn; }

void NeighbourServices::ShowStatistics() { Results::ShowStatistics(); }

void NeighbourServices::RunFaultActions() { calcs::RunFaultActions(); }

void NeighbourServices::PrepareProfiles() { Results::PrepareProfiles(); }

void NeighbourServices::SetStatusPanel(int16_t messageId, const StatusValue& value) {
    StatusBar::SetStatusPanel(messageId, value);
}

void NeighbourServices::ShowFrameGrabberError(int16_t status) {
    // These codes end here with no box and no state change; 14 is also what the base CaptureImage
    // and CaptureLiveFrame answer.
    if (status == 0 || status == 14 || status == 99) return;
    const GrabberMessage* found = nullptr;
    for (const auto& m : kGrabberMessages)
        if (m.Status == status) found = &m;
    std::string text = found ? found->Text : kNotCompatible;
    int help = found ? found->HelpContext : 0;
    // Status 11, for example, gets the Help hint and context "377", while 7 and 10 have a help
    // context but get no hint.
    if (status == 1 || status == 2 || status == 11 || status == 13) text += kPressHelp;
    if (found && found->Support) text += kSupportSuffix;
    // Runs before the start-error test below, so capture stops even when the box is suppressed.
    // The call is virtual, so an installed subclass applies its own stop actions. An unknown
    // status does this only when capture is not already in Stop, whereas 17 does it regardless.
    if (status == 17 || (!found && Capture::gnCaptureState != Capture::Stop)) SetCaptureState(Capture::Stop);
    if (Brixel::gnCameraStartError != 0) return;
    Ports::MsgBox(text, Ports::vbInformation, "USB Camera Error", help ? std::to_string(help) : std::string());
}

bool NeighbourServices::InRemoteMode() { return Remote::InRemoteMode(); }

bool NeighbourServices::UsingTcpIp() { return Remote::LinkWindow().link.bUsingTCPIP; }

int16_t NeighbourServices::TcpServerState() { return Remote::LinkWindow().link.tcpServer.State(); }

void NeighbourServices::SelectCamera(int16_t n) { fgConfig(FGM_SELECT_CAMERA, n, nullptr); }

NeighbourServices& Neighbours() { return *gServices; }

// Null puts the built-in base object back. The pointer is kept but not owned, so the object must
// outlive its installation.
void SetNeighbours(NeighbourServices* services) { gServices = services ? services : &gBase; }
