#pragma once

#include "history/Keeper.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class QObject;
class QThread;

namespace history {

// A Keeper whose file work runs on a thread of its own, so that the window showing the lines
// never waits on a disk. The work is done in the order it was asked for; each line keeps the time
// it was handed over, not the time it reached the file.
class KeeperThread {
public:
    KeeperThread();
    // Waits up to `finishWithin` for the lines asked so far to be written. A disk that takes longer
    // does not hold up the end of the program: the thread is left to finish by itself.
    ~KeeperThread();
    KeeperThread(const KeeperThread &) = delete;
    KeeperThread &operator=(const KeeperThread &) = delete;

    static constexpr int finishWithin = 5000; // ms
    // How often a copy that stands by for another one's history looks whether that one has ended.
    static constexpr int takeOverEvery = 2000; // ms

    // Old conversations go, then what is shown from `folder` is recorded (see Keeper).
    void start(const QString &dir, const Options &options, const QString &folder,
               const QDateTime &now = QDateTime::currentDateTime());
    void shown(const QStringList &lines, const QDateTime &arrived = QDateTime::currentDateTime());

    // Returns once everything asked for so far is done, or false after `ms` milliseconds.
    bool flush(int ms = finishWithin) const;

private:
    std::unique_ptr<QThread> m_thread;
    QObject *m_worker = nullptr; // lives on m_thread, which deletes it when it ends
};

} // namespace history
