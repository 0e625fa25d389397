#include "sharedmem.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace sharedmem {

namespace {

constexpr uint32_t kReadyMagic = 0x4B534D58;  // set once the creator has initialised the mutex
constexpr auto kOpenPatience = std::chrono::seconds(2);
// A name taken over by a new object between opening and locking is opened
// again; more turns than this mean something keeps replacing it.
constexpr int kOpenTurns = 8;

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

// Whole-object locks of the open file description: they go with the
// descriptor (not the process), a killed process loses them at once, and a
// shared lock turns into an exclusive one and back atomically.
bool SetLock(int fd, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Is fd still the object that the name refers to (not removed, not
// replaced by a newer one)?
bool StillNamed(int fd, const std::string& name) {
    const int other = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (other < 0) return false;
    struct stat a {}, b {};
    const bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    close(other);
    return same;
}

struct Opened {
    int fd = -1;
    bool sole = false;  // nobody else has it open: the caller (re)initialises it, then calls Share
};

// Opens (with create, creating if needed) the object of this user and
// takes a lock on it: an exclusive one when no other process has it open,
// else a shared one, waiting while another process initialises it.
Opened OpenLocked(const std::string& name, bool create) {
    for (int turn = 0; turn < kOpenTurns; ++turn) {
        const int fd = shm_open(name.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
            close(fd);
            return {};
        }
        const bool sole = create && SetLock(fd, F_WRLCK, false);
        if (!sole && !SetLock(fd, F_RDLCK, true)) {
            close(fd);
            return {};
        }
        if (StillNamed(fd, name)) return {fd, sole};
        close(fd);  // its last user removed it meanwhile
    }
    return {};
}

void Share(int fd) { SetLock(fd, F_RDLCK, true); }

}  // namespace

class Hold {
public:
    Hold(int fd, std::string name) : fd_(fd), name_(std::move(name)), owner_(getpid()) {}
    // The last process to close the object removes it. A forked child that
    // inherited the descriptor shares the parent's lock and never removes
    // what the parent still uses.
    ~Hold() {
        if (getpid() == owner_ && SetLock(fd_, F_WRLCK, false) && StillNamed(fd_, name_))
            shm_unlink(name_.c_str());
        close(fd_);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
    std::string name_;
    pid_t owner_;
};

std::string PosixName(std::string_view name, uid_t user) {
    bool local = false;
    const size_t cut = name.find_last_of('\\');
    if (cut != std::string_view::npos) {
        local = name.substr(0, cut) == "Local";
        name.remove_prefix(cut + 1);
    }
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty()) return {};
    std::string out = "/";
    for (char c : name) out += (c == '/') ? '_' : c;
    if (local) out += "-" + std::to_string(user);
    return out;
}

std::string PosixName(std::string_view name) { return PosixName(name, geteuid()); }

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

NamedMutex::NamedMutex(Area* area, std::unique_ptr<Hold> hold) : area_(area), hold_(std::move(hold)) {}

namespace {

// Maps the mutex area of an opened object; a sole user makes the mutex
// afresh, whatever a killed run left in it.
void* MapMutexArea(const Opened& o, size_t size, bool (*init)(void*)) {
    if (o.sole) {
        void* area = ftruncate(o.fd, off_t(size)) == 0 ? MapFd(o.fd, size) : nullptr;
        if (area && !init(area)) {
            munmap(area, size);
            area = nullptr;
        }
        Share(o.fd);
        return area;
    }
    return WaitForSize(o.fd, size) ? MapFd(o.fd, size) : nullptr;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name) {
    const std::string n = PosixName(name);
    if (n.empty()) return nullptr;
    const Opened o = OpenLocked(n, true);
    if (o.fd < 0) return nullptr;
    auto hold = std::make_unique<Hold>(o.fd, n);
    auto* area = static_cast<Area*>(MapMutexArea(o, sizeof(Area), [](void* p) {
        auto* a = static_cast<Area*>(p);
        a->ready.store(0, std::memory_order_relaxed);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        const int rc = pthread_mutex_init(&a->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        if (rc != 0) return false;
        a->ready.store(kReadyMagic, std::memory_order_release);
        return true;
    }));
    if (area == nullptr) return nullptr;
    if (area->ready.load(std::memory_order_acquire) != kReadyMagic) {
        munmap(area, sizeof(Area));
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(area, std::move(hold)));
}

std::unique_ptr<NamedMutex> NamedMutex::Open(std::string_view name) {
    const std::string n = PosixName(name);
    if (n.empty()) return nullptr;
    const Opened o = OpenLocked(n, false);
    if (o.fd < 0) return nullptr;
    auto hold = std::make_unique<Hold>(o.fd, n);
    auto* area = static_cast<Area*>(MapMutexArea(o, sizeof(Area), nullptr));
    if (area == nullptr) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + kOpenPatience;
    while (area->ready.load(std::memory_order_acquire) != kReadyMagic) {
        if (std::chrono::steady_clock::now() > deadline) {
            munmap(area, sizeof(Area));
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(area, std::move(hold)));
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

SharedBlock::SharedBlock(void* data, size_t size, std::unique_ptr<Hold> hold)
    : data_(data), size_(size), hold_(std::move(hold)) {}

std::unique_ptr<SharedBlock> SharedBlock::Create(std::string_view name, size_t size) {
    const std::string n = PosixName(name);
    if (n.empty() || size == 0) return nullptr;
    const Opened o = OpenLocked(n, true);
    if (o.fd < 0) return nullptr;
    auto hold = std::make_unique<Hold>(o.fd, n);
    void* data = nullptr;
    struct stat st {};
    if (fstat(o.fd, &st) == 0 && (size_t(st.st_size) >= size || ftruncate(o.fd, off_t(size)) == 0))
        data = MapFd(o.fd, size);
    if (o.sole) {
        // No process of ours has it open: what an earlier run left in it is
        // cleared. It is never shrunk, in case a reader of another program
        // still maps it.
        if (data) std::memset(data, 0, size);
        Share(o.fd);
    }
    if (data == nullptr) return nullptr;
    return std::unique_ptr<SharedBlock>(new SharedBlock(data, size, std::move(hold)));
}

std::unique_ptr<SharedBlock> SharedBlock::Open(std::string_view name, size_t size) {
    const std::string n = PosixName(name);
    if (n.empty() || size == 0) return nullptr;
    const Opened o = OpenLocked(n, false);
    if (o.fd < 0) return nullptr;
    auto hold = std::make_unique<Hold>(o.fd, n);
    void* data = WaitForSize(o.fd, size) ? MapFd(o.fd, size) : nullptr;
    if (data == nullptr) return nullptr;
    return std::unique_ptr<SharedBlock>(new SharedBlock(data, size, std::move(hold)));
}

SharedBlock::~SharedBlock() { munmap(data_, size_); }

}  // namespace sharedmem
