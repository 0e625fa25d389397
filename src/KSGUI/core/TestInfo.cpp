/*
 * Defines the shared test information record; its texts start out empty.
 */
#include "core/TestInfo.h"

namespace TestInfo {

TestInformationRecord TestInformation;

}  // namespace TestInfo
