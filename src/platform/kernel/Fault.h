// Faults: misuse of the kernel services that a real kernel would answer
// with a crash (a blocking wait at DISPATCH_LEVEL, paged memory at
// DISPATCH_LEVEL, an IRP completed twice, a lock released that was not
// held). Each is recorded; the test fixtures fail a test that left any.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kernel {

void ReportFault(const std::string& what);

// Returns and forgets the faults recorded so far.
std::vector<std::string> TakeFaults();

// Called on each fault in the thread that caused it (tests use it to fail
// at the point of the fault); empty restores the default, which writes the
// fault to stderr.
void SetFaultHook(std::function<void(const std::string&)> hook);

}  // namespace kernel
