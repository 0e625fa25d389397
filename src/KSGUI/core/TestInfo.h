// The test information: the texts that describe the current test, shown
// below the results, stored in test sessions and edited in the Test
// Information dialog. Empty at start-up except the work station.
#pragma once

#include <string>

namespace TestInfo {

struct TestInformationRecord {
    std::string TestTitle;
    std::string SerialNum;
    std::string TestOperator;
    std::string TestComments;
    std::string WorkStation;
    std::string AppVersion;
};

extern TestInformationRecord TestInformation;

}  // namespace TestInfo
