// The reference pass: read every sample of a working frame once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// A 1280 x 1024 frame with a smooth beam in it, made once per program.
const std::vector<uint16_t>& ReferenceFrame();

// Sum of all samples, vectorised; the compiler may not skip the reads.
uint64_t ReadPass(const uint16_t* pixels, size_t count);

// Processor time of the calling thread, in seconds: on a shared machine a
// pass waiting for a processor counts in wall time but not here.
double ThreadSeconds();

// Fastest of several read passes of the reference frame in the calling
// thread's processor time (measured once per program).
double ReadPassThreadSeconds();

}  // namespace bench
