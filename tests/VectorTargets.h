// Runs a check once on every vector target this build compiled and this
// processor runs, with Highway's dispatch pinned to it, so a comparison of
// a vector path with the plain one covers each form that ships.
#pragma once

#include <hwy/targets.h>

#include <cstdint>
#include <string>

namespace kstest {

template <class Check>
void ForEachVectorTarget(Check&& check) {
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        check(std::string(hwy::TargetName(target)));
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace kstest
