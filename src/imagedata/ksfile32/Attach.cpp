// Load-time work of the shared library: create the shared frame mapping
// under the system's names.
#include "ksfile32/SharedFrameMapping.h"
#include "ksfile32.h"

namespace {

__attribute__((constructor)) void AttachSharedFrameMapping() {
    try {
        ksfile32::Mapping().Attach(kSharedMutexName, kSharedMappingName);
    } catch (...) {
    }
}

}  // namespace
