#pragma once

#include <QString>

namespace history {

// The right to write one folder's history on this machine: an exclusive lock on a small file of
// the history folder. The kernel lets go of it when the holder ends, however it ends, so a copy
// that was killed never keeps it. The history folder is the user's own and local, so the lock
// only has to reach the copies of this machine.
class WriterLock {
public:
    explicit WriterLock(const QString &path);
    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // Takes it if nobody holds it, without waiting. A file that cannot be opened holds nobody
    // back: the history is then written as if this copy were alone.
    bool tryTake();
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace history
