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

void NeighbourServices::ShowFrameGrabberError(int16_t status) { FrameGrabber::ShowFrameGrabberError(status); }

bool NeighbourServices::InRemoteMode() { return Remote::InRemoteMode(); }

bool NeighbourServices::UsingTcpIp() { return Remote::LinkWindow().link.bUsingTCPIP; }

int16_t NeighbourServices::TcpServerState() { return Remote::LinkWindow().link.tcpServer.State(); }

void NeighbourServices::SelectCamera(int16_t& n) { fgConfig(FGM_SELECT_CAMERA, n, nullptr); }
