// Loaded into a program under test with LD_PRELOAD: counts the calls that change a file named
// Set.usr (writes, cuts, reservations) and kills the process with SIGKILL right after the Nth,
// as a crash at that step of a write would. Or it refuses calls as a file server may after a
// lock was granted (an NFSv4 client that lost its state for that open). Nothing of it is in the
// program itself.
//
//   CZATOWIK_KILL_AT_STEP=N     kill after step N (1-based); unset or 0: only count
//   CZATOWIK_REFUSE_AT_STEP=N   step N fails with EBADF instead of being made
//   CZATOWIK_REFUSE_ERRNO=E     the refused step's errno instead (ESTALE: the server no longer
//                               has the file, as after another machine replaced it)
//   CZATOWIK_STALE_SLOT_AT=N    the Nth exclusive lock of a slot's byte fails with ESTALE
//   CZATOWIK_REFUSE_READS_AT=N  the Nth read of the file, and every later one through the same
//                               descriptor until it is closed, fail with EIO
//   CZATOWIK_FAIL_READ_AT=N     the Nth read of the file fails with EIO, that one only
//   CZATOWIK_STEP_LOG=FILE      each step appends "N call size" to FILE, a refused one
//                               "N refused-call size", the first refused read "N refused-read R"
//                               (N: the steps made so far, R: the read's number)

#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>

#include <cerrno>

extern "C" {
ssize_t readlink(const char *path, char *buffer, size_t size);
ssize_t pread(int fd, void *data, size_t size, off_t offset);
ssize_t pread64(int fd, void *data, size_t size, off_t offset);
int close(int fd);
ssize_t pwrite(int fd, const void *data, size_t size, off_t offset);
ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset);
int ftruncate(int fd, off_t length);
int ftruncate64(int fd, off_t length);
int fallocate(int fd, int mode, off_t offset, off_t length);
int fallocate64(int fd, int mode, off_t offset, off_t length);
int fcntl(int fd, int cmd, ...);
int fcntl64(int fd, int cmd, ...);
}

namespace {

bool isRegistry(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    const char name[] = "/Set.usr";
    const size_t length = size_t(n);
    return length >= sizeof name - 1 && std::strcmp(target + length - (sizeof name - 1), name) == 0;
}

int count = 0;

int envNumber(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

void logStep(const char *call, long long size)
{
    if (const char *log = std::getenv("CZATOWIK_STEP_LOG")) {
        if (FILE *out = std::fopen(log, "a")) {
            std::fprintf(out, "%d %s %lld\n", count, call, size);
            std::fclose(out);
        }
    }
}

void step(int fd, const char *call, long long size)
{
    if (!isRegistry(fd))
        return;
    ++count;
    logStep(call, size);
    if (envNumber("CZATOWIK_KILL_AT_STEP") == count)
        raise(SIGKILL);
}

// Before the call: true when it is the step to refuse, which then counts as made.
bool refused(int fd, const char *call, long long size)
{
    if (envNumber("CZATOWIK_REFUSE_AT_STEP") != count + 1 || !isRegistry(fd))
        return false;
    ++count;
    char refusedCall[64];
    std::snprintf(refusedCall, sizeof refusedCall, "refused-%s", call);
    logStep(refusedCall, size);
    const int refusal = envNumber("CZATOWIK_REFUSE_ERRNO");
    errno = refusal > 0 ? refusal : EBADF;
    return true;
}

// The registry's slot bytes lie past its data range (see store/SlotLiveness.cpp).
constexpr long long SlotBytesFrom = 0x7FFFFF00;
constexpr long long SlotBytesTo = SlotBytesFrom + 0xFF;
int slotLocks = 0;

bool slotLockStale(int fd, int cmd, const struct flock *lock)
{
    if ((cmd != F_OFD_SETLK && cmd != F_SETLK) || !lock || lock->l_type != F_WRLCK || lock->l_len != 1
        || lock->l_start < SlotBytesFrom || lock->l_start >= SlotBytesTo || !isRegistry(fd))
        return false;
    if (++slotLocks != envNumber("CZATOWIK_STALE_SLOT_AT"))
        return false;
    logStep("refused-slot-lock", lock->l_start - SlotBytesFrom);
    errno = ESTALE;
    return true;
}

int reads = 0;
int refusingFd = -1;

bool readRefused(int fd)
{
    if (fd == refusingFd) {
        errno = EIO;
        return true;
    }
    if (!isRegistry(fd))
        return false;
    ++reads;
    if (reads == envNumber("CZATOWIK_FAIL_READ_AT")) {
        errno = EIO;
        return true;
    }
    if (reads != envNumber("CZATOWIK_REFUSE_READS_AT"))
        return false;
    refusingFd = fd;
    logStep("refused-read", reads);
    errno = EIO;
    return true;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    if (refused(fd, "pwrite", (long long)size))
        return -1;
    const ssize_t n = real(fd, data, size, offset);
    step(fd, "pwrite", (long long)size);
    return n;
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    if (refused(fd, "pwrite", (long long)size))
        return -1;
    const ssize_t n = real(fd, data, size, offset);
    step(fd, "pwrite", (long long)size);
    return n;
}

int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    if (refused(fd, "ftruncate", (long long)length))
        return -1;
    const int rc = real(fd, length);
    step(fd, "ftruncate", (long long)length);
    return rc;
}

int ftruncate64(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate64");
    if (refused(fd, "ftruncate", (long long)length))
        return -1;
    const int rc = real(fd, length);
    step(fd, "ftruncate", (long long)length);
    return rc;
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
    if (refused(fd, "fallocate", (long long)length))
        return -1;
    const int rc = real(fd, mode, offset, length);
    step(fd, "fallocate", (long long)length);
    return rc;
}

int fallocate64(int fd, int mode, off_t offset, off_t length)
{
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate64");
    if (refused(fd, "fallocate", (long long)length))
        return -1;
    const int rc = real(fd, mode, offset, length);
    step(fd, "fallocate", (long long)length);
    return rc;
}

// Every lock request passes here; only the one named above is refused. The argument is passed on
// as a pointer, which holds an int argument too on this ABI.
int fcntl(int fd, int cmd, ...)
{
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    va_list args;
    va_start(args, cmd);
    void *argument = va_arg(args, void *);
    va_end(args);
    return slotLockStale(fd, cmd, static_cast<const struct flock *>(argument)) ? -1 : real(fd, cmd, argument);
}

int fcntl64(int fd, int cmd, ...)
{
    static const auto real = next<int (*)(int, int, ...)>("fcntl64");
    va_list args;
    va_start(args, cmd);
    void *argument = va_arg(args, void *);
    va_end(args);
    return slotLockStale(fd, cmd, static_cast<const struct flock *>(argument)) ? -1 : real(fd, cmd, argument);
}

ssize_t pread(int fd, void *data, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    return readRefused(fd) ? -1 : real(fd, data, size, offset);
}

ssize_t pread64(int fd, void *data, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread64");
    return readRefused(fd) ? -1 : real(fd, data, size, offset);
}

int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    if (fd == refusingFd)
        refusingFd = -2; // once only
    return real(fd);
}
}
