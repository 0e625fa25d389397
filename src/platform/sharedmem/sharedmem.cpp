#include "sharedmem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sharedmem {

namespace {

constexpr uint32_t kReadyMagic = 0x4B534D58;  // set once the creator has initialised the mutex
constexpr auto kOpenPatience = std::chrono::seconds(2);

void* MapFd(int fd, size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Waits until the object behind fd is at least size bytes, which a creator
// in another process may not have reached yet.
bool WaitForSize(int fd, size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + kOpenPatience;
    for (;;) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return false;
        if (size_t(st.st_size) >= size) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

std::string PosixName(std::string_view name) {
    const size_t cut = name.find_last_of('\\');
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty()) return {};
    std::string out = "/";
    for (char c : name) out += (c == '/') ? '_' : c;
    return out;
}

bool Remove(std::string_view name) {
    const std::string n = PosixName(name);
    if (n.empty()) return false;
    return shm_unlink(n.c_str()) == 0 || errno == ENOENT;
}

struct NamedMutex::Area {
    std::atomic<uint32_t> ready;
    pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name) {
    const std::string n = PosixName(name);
    if (n.empty()) return nullptr;
    const int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return Open(name);
        return nullptr;
    }
    Area* area = nullptr;
    if (ftruncate(fd, sizeof(Area)) == 0) area = static_cast<Area*>(MapFd(fd, sizeof(Area)));
    close(fd);
    if (area == nullptr) {
        shm_unlink(n.c_str());
        return nullptr;
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const int rc = pthread_mutex_init(&area->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        munmap(area, sizeof(Area));
        shm_unlink(n.c_str());
        return nullptr;
    }
    area->ready.store(kReadyMagic, std::memory_order_release);
    return std::unique_ptr<NamedMutex>(new NamedMutex(area));
}

std::unique_ptr<NamedMutex> NamedMutex::Open(std::string_view name) {
    const std::string n = PosixName(name);
    if (n.empty()) return nullptr;
    const int fd = shm_open(n.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    Area* area = nullptr;
    if (WaitForSize(fd, sizeof(Area))) area = static_cast<Area*>(MapFd(fd, sizeof(Area)));
    close(fd);
    if (area == nullptr) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + kOpenPatience;
    while (area->ready.load(std::memory_order_acquire) != kReadyMagic) {
        if (std::chrono::steady_clock::now() > deadline) {
            munmap(area, sizeof(Area));
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(area));
}

NamedMutex::~NamedMutex() { munmap(area_, sizeof(Area)); }

bool NamedMutex::Lock() {
    const int rc = pthread_mutex_lock(&area_->mutex);
    if (rc == 0) return true;
    if (rc == EOWNERDEAD) {
        // The owner died holding it; what it guarded is rewritten whole by
        // every holder, so the mutex is simply made usable again.
        return pthread_mutex_consistent(&area_->mutex) == 0;
    }
    return false;
}

void NamedMutex::Unlock() { pthread_mutex_unlock(&area_->mutex); }

std::unique_ptr<SharedBlock> SharedBlock::Create(std::string_view name, size_t size) {
    const std::string n = PosixName(name);
    if (n.empty() || size == 0) return nullptr;
    const int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* data = nullptr;
    if (fstat(fd, &st) == 0 && (size_t(st.st_size) >= size || ftruncate(fd, off_t(size)) == 0))
        data = MapFd(fd, size);
    close(fd);
    if (data == nullptr) return nullptr;
    return std::unique_ptr<SharedBlock>(new SharedBlock(data, size));
}

std::unique_ptr<SharedBlock> SharedBlock::Open(std::string_view name, size_t size) {
    const std::string n = PosixName(name);
    if (n.empty() || size == 0) return nullptr;
    const int fd = shm_open(n.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    void* data = nullptr;
    if (WaitForSize(fd, size)) data = MapFd(fd, size);
    close(fd);
    if (data == nullptr) return nullptr;
    return std::unique_ptr<SharedBlock>(new SharedBlock(data, size));
}

SharedBlock::~SharedBlock() { munmap(data_, size_); }

}  // namespace sharedmem
