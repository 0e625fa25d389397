// Pool memory with a leak ledger and failure injection. Every block the
// driver takes is entered with its tag and size; tests check that the
// ledger is empty at the end and make the n-th allocation fail to walk
// every failure path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace kernel {

enum class PoolType { NonPaged, Paged };

// A tag from four characters, stored so that its bytes read them in order.
constexpr uint32_t PoolTag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// Zero-filled is not promised (as in the kernel); nullptr on failure.
void* AllocatePool(PoolType type, size_t bytes, uint32_t tag);
void FreePool(void* block);

// An object in pool memory (constructed in place); nullptr on failure.
template <typename T, typename... Args>
T* NewPoolObject(PoolType type, uint32_t tag, Args&&... args) {
    void* p = AllocatePool(type, sizeof(T), tag);
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void DeletePoolObject(T* object) {
    if (!object) return;
    object->~T();
    FreePool(object);
}

namespace pool {
struct Block {
    size_t bytes;
    uint32_t tag;
    uint64_t serial;  // order of allocation
};
// Blocks not freed, oldest first.
std::vector<Block> Outstanding();
// Human-readable list of the outstanding blocks (tag, size, serial).
std::string DescribeOutstanding();
// Forgets the outstanding blocks without freeing them (after a test that
// failed, so the next starts clean).
void ForgetOutstanding();
// The allocation `skip` allocations from now fails (0: the next one);
// negative turns injection off.
void FailAfter(int64_t skip);
// Number of allocations made since the start (lets a test count the steps
// of an operation before injecting a failure into each).
uint64_t AllocationCount();
}  // namespace pool

}  // namespace kernel
