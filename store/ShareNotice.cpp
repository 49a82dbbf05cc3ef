#include "store/ShareNotice.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace store::sharenotice {
namespace {

// The client's request as its ioctl takes it: a packed 32-bit filter and a flag for subfolders.
struct [[gnu::packed]] NotifyRequest {
    quint32 completionFilter;
    bool watchTree;
};
static_assert(sizeof(NotifyRequest) == 5);
constexpr unsigned long NotifyIoctl = _IOW(0xCF, 9, NotifyRequest);

// Names created, deleted or renamed; writes (the server's own watch reports a write as a change
// of attributes); size and last-write time. Not last access: reads by every copy would count.
constexpr quint32 FileName = 0x1, Attributes = 0x4, Size = 0x8, LastWrite = 0x10;
constexpr quint32 Filter = FileName | Attributes | Size | LastWrite;

// The magic numbers the client gives its file systems (SMB1 and, on newer kernels, SMB2+).
constexpr unsigned long CifsMagic = 0xFF534D42ul, Smb2Magic = 0xFE534D42ul;

void writeByte(int fd, char c)
{
    while (::write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

QString unavailable(const QByteArray &dir)
{
    struct statfs fs{};
    if (::statfs(dir.constData(), &fs) != 0)
        return QStringLiteral("cannot look at the folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    const unsigned long magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    if (magic != CifsMagic && magic != Smb2Magic)
        return QStringLiteral("not an SMB share");
    return QString();
}

pid_t startWatch(const QByteArray &dir, int pipeFd)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A copy of a threaded program: only calls that are safe after fork from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(0);
        // Only the folder and the pipe stay open: a copy of the program's other files would keep
        // them open on the server (a share refuses to delete or re-create a file open elsewhere)
        // and hold on to its locks.
        const int pipeCopy = ::fcntl(pipeFd, F_DUPFD, 3), dirCopy = ::fcntl(fd, F_DUPFD, 3);
        if (pipeCopy < 0 || dirCopy < 0 || ::dup2(pipeCopy, 0) < 0 || ::dup2(dirCopy, 1) < 0 ||
            ::close_range(2, ~0u, 0) != 0)
            ::_exit(0);
        ::signal(SIGPIPE, SIG_DFL);
        NotifyRequest request{Filter, false};
        for (;;) {
            timespec asked{};
            ::clock_gettime(CLOCK_MONOTONIC, &asked);
            if (::ioctl(1, NotifyIoctl, &request) != 0) {
                const char why[2] = {Refused, char(errno & 0x7F)};
                (void)!::write(0, why, 2);
                ::_exit(0);
            }
            // A reader gone (the pipe closed) ends the watch by SIGPIPE.
            writeByte(0, Notice);
            // A server that answers at once, again and again, is asked at most ten times a second.
            timespec answered{};
            ::clock_gettime(CLOCK_MONOTONIC, &answered);
            const long waitedUs = (answered.tv_sec - asked.tv_sec) * 1000000L + (answered.tv_nsec - asked.tv_nsec) / 1000;
            if (waitedUs < 1000) {
                const timespec pause{0, 100 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return pid;
}

void stopWatch(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // A killed wait ends at once, but its last word to the server is not waited for here.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace store::sharenotice
