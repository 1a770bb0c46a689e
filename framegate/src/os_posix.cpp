// The POSIX form: shared memory objects named after the user (0600, refused
// when another user owns them), a robust process-shared mutex in an object of
// its own that is never removed, and an exclusive lock on the region that
// the sender holds while it lives, so that a region left by a killed sender
// is told from a living one.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

#include "os.hpp"

namespace framegate::os {

namespace {

std::string objectName(const char* what) { return "/qivo-vcam-" + std::string(what) + "-" + std::to_string(::geteuid()); }

const std::string& mutexName() {
    static const std::string name = objectName("mutex");
    return name;
}
const std::string& regionName() {
    static const std::string name = objectName("frames");
    return name;
}

bool lockFile(int fd, int op) {
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// An object of ours: owned by this user and closed to everyone else.
bool ownedPrivately(int fd, struct stat* st) {
    if (::fstat(fd, st) != 0) return false;
    return st->st_uid == ::geteuid() && (st->st_mode & 077) == 0;
}

class PosixTime final : public TimeSource {
public:
    std::int64_t counter() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    std::int64_t frequency() const override { return 1'000'000'000; }
    void sleepMs(std::uint32_t ms) const override {
        timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
        while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &req) == EINTR) {
        }
    }
};

struct MutexBlock {
    pthread_mutex_t mutex;
    std::atomic<std::uint32_t> ready;
};
constexpr std::uint32_t kReady = 0x51564D58;

class PosixMutex final : public NamedMutex {
public:
    explicit PosixMutex(MutexBlock* block) : block_(block) {}
    ~PosixMutex() override { ::munmap(block_, sizeof(MutexBlock)); }
    void lock() override {
        int rc = ::pthread_mutex_lock(&block_->mutex);
        // The holder died: its change may be half done, as on Windows; the
        // mutex is made usable again and the data read as it stands.
        if (rc == EOWNERDEAD) ::pthread_mutex_consistent(&block_->mutex);
    }
    void unlock() override { ::pthread_mutex_unlock(&block_->mutex); }

private:
    MutexBlock* block_;
};

class PosixMapping final : public Mapping {
public:
    PosixMapping(int fd, bool owner) : fd_(fd), owner_(owner) {}
    ~PosixMapping() override {
        // The sender's name goes first, then its lock with the descriptor.
        if (owner_) ::shm_unlink(regionName().c_str());
        ::close(fd_);
    }

private:
    int fd_;
    bool owner_;
};

std::shared_ptr<std::uint8_t> mapShared(int fd, std::size_t length) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    return std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(p),
                                         [length](std::uint8_t* q) { ::munmap(q, length); });
}

class PosixThread final : public Thread {
public:
    explicit PosixThread(pthread_t id) : id_(id) {}
    ~PosixThread() override { join(); }
    void join() override {
        if (joinable_) {
            ::pthread_join(id_, nullptr);
            joinable_ = false;
        }
    }

private:
    pthread_t id_;
    bool joinable_ = true;
};

void* threadMain(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

const TimeSource& systemTime() {
    static const PosixTime time;
    return time;
}

std::shared_ptr<NamedMutex> openNamedMutex() {
    const char* name = mutexName().c_str();
    int fd = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::shm_open(name, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // The object's lock serialises its making: whoever finds it unmade makes
    // it, so a maker that died half way is finished by the next one.
    std::shared_ptr<NamedMutex> result;
    struct stat st{};
    if (lockFile(fd, LOCK_EX) && ownedPrivately(fd, &st) &&
        (st.st_size >= static_cast<off_t>(sizeof(MutexBlock)) || ::ftruncate(fd, sizeof(MutexBlock)) == 0)) {
        void* p = ::mmap(nullptr, sizeof(MutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            auto* block = static_cast<MutexBlock*>(p);
            bool ok = true;
            if (block->ready.load() != kReady) {
                pthread_mutexattr_t attr;
                ok = ::pthread_mutexattr_init(&attr) == 0 &&
                     ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                     ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                     ::pthread_mutex_init(&block->mutex, &attr) == 0;
                ::pthread_mutexattr_destroy(&attr);
                if (ok) block->ready.store(kReady);
            }
            if (ok)
                result = std::make_shared<PosixMutex>(block);
            else
                ::munmap(p, sizeof(MutexBlock));
        }
    }
    // The mapping keeps the open file, and with it the lock, alive: the lock
    // is let go explicitly.
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return result;
}

std::optional<Region> createRegion(std::uint32_t size) {
    const char* name = regionName().c_str();
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST || attempt == 1) break;
        // The name is taken. A living sender holds its lock; one that was
        // killed left the name unlocked, and it is removed once.
        int old = ::shm_open(name, O_RDWR | O_CLOEXEC, 0);
        if (old < 0) continue;  // gone meanwhile
        struct stat st{};
        const bool stale = ownedPrivately(old, &st) && lockFile(old, LOCK_EX | LOCK_NB);
        if (stale) ::shm_unlink(name);
        ::close(old);
        if (!stale) return std::nullopt;
    }
    if (fd < 0) return std::nullopt;
    auto fail = [&]() -> std::optional<Region> {
        ::shm_unlink(name);
        ::close(fd);
        return std::nullopt;
    };
    if (!lockFile(fd, LOCK_EX | LOCK_NB) || ::ftruncate(fd, size) != 0) return fail();
    auto view = mapShared(fd, size);
    if (!view) return fail();
    return Region{std::make_shared<PosixMapping>(fd, true), std::move(view), size};
}

std::optional<Region> openRegion() {
    int fd = ::shm_open(regionName().c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    if (!ownedPrivately(fd, &st) || st.st_size <= 0 || st.st_size > 0xFFFFFFFFLL) {
        ::close(fd);
        return std::nullopt;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t length = (static_cast<std::uint64_t>(st.st_size) + page - 1) / page * page;
    auto view = mapShared(fd, length);
    if (!view) {
        ::close(fd);
        return std::nullopt;
    }
    return Region{std::make_shared<PosixMapping>(fd, false), std::move(view), static_cast<std::uint32_t>(length)};
}

std::unique_ptr<Thread> startThread(std::function<void()> body) {
    auto* arg = new (std::nothrow) std::function<void()>(std::move(body));
    if (!arg) return nullptr;
    pthread_t id;
    if (::pthread_create(&id, nullptr, threadMain, arg) != 0) {
        delete arg;
        return nullptr;
    }
    return std::make_unique<PosixThread>(id);
}

}  // namespace framegate::os
