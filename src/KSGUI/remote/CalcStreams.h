// The calculation streams: the whole catalogue, its groups, every current
// result and every statistic, one line per entry with the fields joined by
// ";", each line sent on its own in the link's framing, and a closing line
// "#EOF". They read the catalogue and the library's results; they change
// and calculate nothing.
#pragma once

#include <string>
#include <vector>

namespace Remote {

class RemoteMode;

// The lines of each stream, without the closing "#EOF".
std::vector<std::string> CalcMetadataLines();
std::vector<std::string> GroupMetadataLines();
std::vector<std::string> AllValueLines();
std::vector<std::string> AllStatisticLines();

// CALC_ST?, CALC_GROUP_ST?, CALC_GET_ALL? and CALC_GET_STATS?: each sends
// its lines and then "#EOF".
void AnalysisResultsSendCalcMetadata(RemoteMode& remote);
void AnalysisResultsSendGroupMetadata(RemoteMode& remote);
void AnalysisResultsSendAllValues(RemoteMode& remote);
void AnalysisResultsSendAllStatistics(RemoteMode& remote);

}  // namespace Remote
