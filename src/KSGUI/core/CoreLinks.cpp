#include "core/CoreLinks.h"

namespace Links {
namespace {
CoreLinks gDefault;
CoreLinks* gLinks = &gDefault;
}  // namespace

CoreLinks& Core() { return *gLinks; }

void SetCore(CoreLinks* links) { gLinks = links ? links : &gDefault; }

}  // namespace Links
