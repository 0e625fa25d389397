/*
 * Defines the one TestInformation record shared across the program.
 */
#include "mainwin/TestInfo.h"

namespace TestInfo {

TestInformationRecord TestInformation;

}  // namespace TestInfo
