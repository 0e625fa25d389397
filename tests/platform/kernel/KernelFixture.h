// Test base for code over the kernel services: a registered test thread,
// the clock in AutoAdvance, an empty in-memory registry, and at the end the
// checks that nothing leaked and no kernel fault happened.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Dispatcher.h"
#include "Fault.h"
#include "Pool.h"
#include "Registry.h"
#include "WorkQueue.h"

namespace kerneltest {

// Fails the current test for every outstanding pool block and every kernel
// fault, then forgets them so the next test starts clean.
inline void ExpectNoLeaksOrFaults() {
    for (const std::string& fault : kernel::TakeFaults()) ADD_FAILURE() << "kernel fault: " << fault;
    if (!kernel::pool::Outstanding().empty())
        ADD_FAILURE() << "pool leak:\n" << kernel::pool::DescribeOutstanding();
    kernel::pool::ForgetOutstanding();
}

class KernelTest : public ::testing::Test {
   protected:
    void SetUp() override {
        kernel::TakeFaults();
        kernel::pool::ForgetOutstanding();
        kernel::pool::FailAfter(-1);
        kernel::registry::Reset();
        kernel::SetWdmVersion(6, 0);
        kernel::clock::SetMode(kernel::ClockMode::AutoAdvance);
        kernel::InstallDelayedWorkQueue(nullptr);
        thread_ = std::make_unique<kernel::KernelThreadScope>();
    }
    void TearDown() override {
        kernel::DelayedWorkQueue().Pump();
        thread_.reset();
        kernel::pool::FailAfter(-1);
        ExpectNoLeaksOrFaults();
        kernel::clock::SetMode(kernel::ClockMode::Steady);
    }

   private:
    std::unique_ptr<kernel::KernelThreadScope> thread_;
};

}  // namespace kerneltest
