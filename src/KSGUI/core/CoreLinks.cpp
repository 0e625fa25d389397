/*
 * Keeps the installed links object, falling back to a default whose paths and debug flag are read
 * from the Brixel globals at each call.
 */
#include "core/CoreLinks.h"

#include "core/Brixel.h"

namespace Links {
namespace {
CoreLinks gDefault;
CoreLinks* gLinks = &gDefault;
}  // namespace

std::string CoreLinks::MainIniPath() { return Brixel::gsMainIniPath; }
std::string CoreLinks::EnvIniPath() { return Brixel::gsEnvIniPath; }
bool CoreLinks::DebugMode() { return Brixel::gbDebugMode; }

CoreLinks& Core() { return *gLinks; }

void SetCore(CoreLinks* links) { gLinks = links ? links : &gDefault; }

}  // namespace Links
