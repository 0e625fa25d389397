// The answers the neighbours give before a subsystem installs its own: the
// program's results, statistics, fault actions, status bar and remote link.
#include "core/Neighbours.h"

#include "analysis/FaultActions.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"
#include "capture/FrameGrabber.h"
#include "core/Ports.h"
#include "ksfg32.h"
#include "remote/Program.h"

void NeighbourLinks::ShowSampleResults() { Results::ShowSampleResults(); }

void NeighbourLinks::AccumulateStatistics() { Results::AccumulateStatistics(); }

void NeighbourLinks::UpdatePolarStatistics() { Results::UpdatePolarStatistics(); }

bool NeighbourLinks::IsStatsOn() { return calcs::gbStatsOn; }

void NeighbourLinks::ShowStatistics() { Results::ShowStatistics(); }

void NeighbourLinks::RunFaultActions() { calcs::RunFaultActions(); }

void NeighbourLinks::PrepareProfiles() { Results::PrepareProfiles(); }

void NeighbourLinks::SetStatusPanel(int16_t messageId, const StatusValue& value) {
    StatusBar::SetStatusPanel(messageId, value);
}

void NeighbourLinks::ShowFrameGrabberError(int16_t status) { FrameGrabber::ShowFrameGrabberError(status); }

// The Remote button's pressed state decides this, so asking does not build the remote link.
bool NeighbourLinks::InRemoteMode() { return Remote::InRemoteMode(); }

// LinkWindow() builds the link on first use, so even this question can create the serial and TCP
// controls and register the poller.
bool NeighbourLinks::UsingTcpIp() { return Remote::LinkWindow().link.bUsingTCPIP; }

// Goes through LinkWindow() as well, with the same effect on first use.
int16_t NeighbourLinks::TcpServerState() { return Remote::LinkWindow().link.tcpServer.State(); }

// The camera number travels in the argument that carries FG_GET when settings are read, and no
// data record goes with it, hence the null pointer.
void NeighbourLinks::SelectCamera(int16_t& n) { fgConfig(FGM_SELECT_CAMERA, n, nullptr); }
