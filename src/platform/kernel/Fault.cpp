/*
 * Collects fault messages under one lock until TakeFaults swaps them out, and passes each on to
 * the hook or to stderr.
 */
#include "Fault.h"

#include <cstdio>
#include <mutex>

namespace kernel {
namespace {
std::mutex gFaultLock;
std::vector<std::string> gFaults;
std::function<void(const std::string&)> gHook;
}  // namespace

void ReportFault(const std::string& what) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lk(gFaultLock);
        gFaults.push_back(what);
        // Copied so that the call comes after the lock is let go; the hook may then use these
        // functions itself.
        hook = gHook;
    }
    if (hook)
        hook(what);
    else
        std::fprintf(stderr, "kernel fault: %s\n", what.c_str());
}

std::vector<std::string> TakeFaults() {
    std::lock_guard<std::mutex> lk(gFaultLock);
    std::vector<std::string> out;
    out.swap(gFaults);
    return out;
}

void SetFaultHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lk(gFaultLock);
    gHook = std::move(hook);
}

}  // namespace kernel
