// The reference pass: read every sample of a working frame once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchmark {
class State;
}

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

// A computation timed in turn with a read pass over the frame it works on,
// iteration by iteration, so that both meet the same state of the machine:
// on a shared host the caches and the processor's other tenants change from
// second to second, and a pass timed once at the start (the floor above) does
// not meet what a computation timed over a whole run meets. Reports the
// counters x_paired (the computations' sum over the read passes' sum) and
// x_paired_best (the fastest computation over the fastest read pass).
class PairedReadPass {
public:
    // One computation and the read pass beside it, in seconds.
    void Add(double computation, double readPass);
    void Report(benchmark::State& state) const;

private:
    double computations_ = 0, readPasses_ = 0;
    double fastestComputation_ = 1e9, fastestReadPass_ = 1e9;
};

}  // namespace bench
