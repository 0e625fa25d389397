/*
 * Serves pool requests from malloc and enters each block in a map keyed by its address, so that a
 * free can be checked and what is left can be listed. One mutex guards the map, the serial counter
 * and the failure countdown.
 */
#include "Pool.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Dispatcher.h"
#include "Fault.h"

namespace kernel {
namespace {
std::mutex gPoolLock;
std::map<void*, pool::Block> gLedger;
uint64_t gSerial = 0;
int64_t gFailIn = -1;
}  // namespace

void* AllocatePool(PoolType type, size_t bytes, uint32_t tag) {
    if (type == PoolType::Paged && CurrentIrql() >= Irql::Dispatch)
        ReportFault("paged pool allocated at DISPATCH_LEVEL");
    std::lock_guard<std::mutex> lk(gPoolLock);
    // Counted before the injection test, so an allocation made to fail uses up a serial too.
    ++gSerial;
    if (gFailIn >= 0) {
        // FailAfter(2) lets two allocations through (2, 1, 0) and fails the third; -1 then ends
        // the injection.
        if (gFailIn == 0) {
            gFailIn = -1;
            return nullptr;
        }
        --gFailIn;
    }
    // malloc(0) may answer null, which would read as a failure.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) return nullptr;
    gLedger[p] = pool::Block{bytes, tag, gSerial};
    return p;
}

void FreePool(void* block) {
    if (!block) {
        ReportFault("FreePool of a null block");
        return;
    }
    bool known;
    {
        // The entry goes before the memory: once freed, the address may be handed out again and
        // entered by another thread.
        std::lock_guard<std::mutex> lk(gPoolLock);
        known = gLedger.erase(block) == 1;
    }
    // A block that is not ours (or freed twice) is left alone.
    if (!known) {
        ReportFault("FreePool of a block that is not allocated");
        return;
    }
    std::free(block);
}

namespace pool {
std::vector<Block> Outstanding() {
    std::lock_guard<std::mutex> lk(gPoolLock);
    std::vector<Block> out;
    for (auto& [p, b] : gLedger) out.push_back(b);
    std::sort(out.begin(), out.end(), [](const Block& a, const Block& b) { return a.serial < b.serial; });
    return out;
}

std::string DescribeOutstanding() {
    std::string text;
    for (const Block& b : Outstanding()) {
        char line[96];
        // The lowest byte is the first character, as PoolTag packs it.
        char tag[5] = {char(b.tag & 0xFF), char(b.tag >> 8 & 0xFF), char(b.tag >> 16 & 0xFF), char(b.tag >> 24), 0};
        std::snprintf(line, sizeof line, "  tag '%s' %zu bytes (allocation %llu)\n", tag, b.bytes,
                      static_cast<unsigned long long>(b.serial));
        text += line;
    }
    return text;
}

void ForgetOutstanding() {
    std::lock_guard<std::mutex> lk(gPoolLock);
    gLedger.clear();
}

void FailAfter(int64_t skip) {
    std::lock_guard<std::mutex> lk(gPoolLock);
    gFailIn = skip;
}

uint64_t AllocationCount() {
    std::lock_guard<std::mutex> lk(gPoolLock);
    return gSerial;
}
}  // namespace pool

}  // namespace kernel
