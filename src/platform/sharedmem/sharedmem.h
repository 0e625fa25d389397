// Named shared memory and a named mutex that other processes can open by
// name. A name in the session-local namespace, "Local\Name", becomes the
// POSIX object "/Name-<uid>": private to the user, so that two users on one
// machine never share or block each other's objects. Objects are readable by
// their owner only, and an object of that name that anyone else owns is
// never used. The mutex is process-shared and robust: when its owner dies,
// the next Lock takes it over instead of waiting for ever.
//
// An object lives as long as some process has it open: each process holds a
// shared lock on every object it opened, and the last one to close an object
// removes it. An object left behind by a process that was killed is found
// unused by the next Create and made afresh.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace sharedmem {

// "Local\KS_Mutex" -> "/KS_Mutex-<user>"; with another prefix ("Global\")
// the name is one for all users; a name without a prefix is taken as it is,
// with a leading '/'. Empty when the name has no usable characters.
std::string PosixName(std::string_view name, uid_t user);
// The same for the effective user of this process.
std::string PosixName(std::string_view name);

// Removes the named object (both kinds) whoever still uses it. True when it
// is gone afterwards.
bool Remove(std::string_view name);

// A process's hold on one open object (in the implementation).
class Hold;

class NamedMutex {
public:
    // Creates the mutex, or opens it when another process uses it already.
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
    NamedMutex(Area* area, std::unique_ptr<Hold> hold);
    Area* area_;
    std::unique_ptr<Hold> hold_;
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
    // Creates a zero-filled block of size bytes, or opens the one another
    // process uses already (grown to size when it is smaller).
    static std::unique_ptr<SharedBlock> Create(std::string_view name, size_t size);
    // Opens an existing block of at least size bytes.
    static std::unique_ptr<SharedBlock> Open(std::string_view name, size_t size);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    void* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    SharedBlock(void* data, size_t size, std::unique_ptr<Hold> hold);
    void* data_;
    size_t size_;
    std::unique_ptr<Hold> hold_;
};

}  // namespace sharedmem
