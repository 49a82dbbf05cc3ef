// Loaded into a program under test with LD_PRELOAD: counts the calls that change a file named
// Set.usr (writes, cuts, reservations) and kills the process with SIGKILL right after the Nth,
// as a crash at that step of a write would. Nothing of it is in the program itself.
//
//   CZATOWIK_KILL_AT_STEP=N   kill after step N (1-based); unset or 0: only count
//   CZATOWIK_STEP_LOG=FILE    each step appends "N call size" to FILE

#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <signal.h>

extern "C" {
ssize_t readlink(const char *path, char *buffer, size_t size);
ssize_t pwrite(int fd, const void *data, size_t size, off_t offset);
ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset);
int ftruncate(int fd, off_t length);
int ftruncate64(int fd, off_t length);
int fallocate(int fd, int mode, off_t offset, off_t length);
int fallocate64(int fd, int mode, off_t offset, off_t length);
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

void step(int fd, const char *call, long long size)
{
    if (!isRegistry(fd))
        return;
    static int count = 0;
    ++count;
    if (const char *log = std::getenv("CZATOWIK_STEP_LOG")) {
        if (FILE *out = std::fopen(log, "a")) {
            std::fprintf(out, "%d %s %lld\n", count, call, size);
            std::fclose(out);
        }
    }
    const char *killAt = std::getenv("CZATOWIK_KILL_AT_STEP");
    if (killAt && std::atoi(killAt) == count)
        raise(SIGKILL);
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
    const ssize_t n = real(fd, data, size, offset);
    step(fd, "pwrite", (long long)size);
    return n;
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    const ssize_t n = real(fd, data, size, offset);
    step(fd, "pwrite", (long long)size);
    return n;
}

int ftruncate(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    const int rc = real(fd, length);
    step(fd, "ftruncate", (long long)length);
    return rc;
}

int ftruncate64(int fd, off_t length)
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate64");
    const int rc = real(fd, length);
    step(fd, "ftruncate", (long long)length);
    return rc;
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
    const int rc = real(fd, mode, offset, length);
    step(fd, "fallocate", (long long)length);
    return rc;
}

int fallocate64(int fd, int mode, off_t offset, off_t length)
{
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate64");
    const int rc = real(fd, mode, offset, length);
    step(fd, "fallocate", (long long)length);
    return rc;
}
}
