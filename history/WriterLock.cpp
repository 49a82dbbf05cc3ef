#include "history/WriterLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace history {

WriterLock::WriterLock(const QString &path)
{
    if (!path.isEmpty())
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

WriterLock::~WriterLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WriterLock::tryTake()
{
    if (m_held)
        return true;
    if (m_fd < 0)
        return m_held = true;
    // flock belongs to the open file description: another recorder of this very process is kept
    // out as surely as another process.
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    m_held = rc == 0;
    return m_held;
}

} // namespace history
