// Feeds the driver a camera whose every answer (descriptors, string
// descriptors, registers, the record area) comes from the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mqcam1/DeviceData.h"
#include "Dispatcher.h"
#include "Fault.h"
#include "Pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kernel::KernelThreadScope registered;
    devicedata::Run(data, size);
    // A leak or a kernel fault is as much a finding as a crash.
    if (!kernel::pool::Outstanding().empty()) {
        std::fprintf(stderr, "pool leak:\n%s", kernel::pool::DescribeOutstanding().c_str());
        std::abort();
    }
    if (!kernel::TakeFaults().empty()) std::abort();
    return 0;
}
