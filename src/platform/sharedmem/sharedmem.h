// Named shared memory and a named mutex that other processes can open, in
// the manner of the session-local kernel objects of the original platform:
// "Local\Name" becomes the POSIX object "/Name" (readable by this user
// only). The mutex is process-shared and robust: when its owner dies, the
// next Lock takes it over instead of waiting for ever.
//
// Objects stay until Remove: like the originals, they outlive any one
// process that opened them, so that a reader started later finds them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace sharedmem {

// "Local\KS_Mutex" -> "/KS_Mutex"; a name without a prefix gets a leading
// '/'. Empty when the name has no usable characters.
std::string PosixName(std::string_view name);

// Removes the named object (both kinds). True when it is gone afterwards.
bool Remove(std::string_view name);

class NamedMutex {
public:
    // Creates the mutex, or opens it when another process made it first.
    static std::unique_ptr<NamedMutex> Create(std::string_view name);
    // Opens an existing mutex only.
    static std::unique_ptr<NamedMutex> Open(std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits without limit. True when held (also when taken over from a
    // dead owner); false when the mutex can no longer be used.
    bool Lock();
    void Unlock();

private:
    struct Area;
    explicit NamedMutex(Area* area) : area_(area) {}
    Area* area_;
};

// Holds a NamedMutex for one scope.
class MutexGuard {
public:
    explicit MutexGuard(NamedMutex& m) : m_(m), held_(m.Lock()) {}
    ~MutexGuard() {
        if (held_) m_.Unlock();
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    bool Held() const { return held_; }

private:
    NamedMutex& m_;
    bool held_;
};

class SharedBlock {
public:
    // Creates a zero-filled block of size bytes, or opens the existing one
    // (grown to size when it is smaller).
    static std::unique_ptr<SharedBlock> Create(std::string_view name, size_t size);
    // Opens an existing block of at least size bytes.
    static std::unique_ptr<SharedBlock> Open(std::string_view name, size_t size);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    void* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    SharedBlock(void* data, size_t size) : data_(data), size_(size) {}
    void* data_;
    size_t size_;
};

}  // namespace sharedmem
