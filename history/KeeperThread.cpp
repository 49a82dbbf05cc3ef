#include "history/KeeperThread.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <functional>

namespace history {
namespace {

class Worker : public QObject {
public:
    std::unique_ptr<Keeper> keeper;
};

// Nothing thrown on the worker's thread may reach its event loop: a failure ends the history of
// this run, not the program.
void guarded(Worker &self, const std::function<void(Worker &)> &job)
{
    try {
        job(self);
    } catch (...) {
        self.keeper.reset();
    }
}

// Runs `job` on the worker's thread after everything posted before it.
void post(QObject *worker, std::function<void(Worker &)> job)
{
    QMetaObject::invokeMethod(
        worker, [worker, job = std::move(job)] { guarded(static_cast<Worker &>(*worker), job); }, Qt::QueuedConnection);
}

} // namespace

KeeperThread::KeeperThread() : m_thread(std::make_unique<QThread>()), m_worker(new Worker)
{
    m_thread->setObjectName(QStringLiteral("historia"));
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

KeeperThread::~KeeperThread()
{
    post(m_worker, [](Worker &self) {
        self.keeper.reset();
        QThread::currentThread()->quit();
    });
    if (!m_thread->wait(QDeadlineTimer(finishWithin))) {
        // Destroying a running thread would abort the program; it ends with the process instead.
        (void)m_thread.release();
    }
}

void KeeperThread::start(const QString &dir, const Options &options, const QString &folder, const QDateTime &now)
{
    post(m_worker, [dir, options, folder, now](Worker &self) {
        self.keeper = std::make_unique<Keeper>(dir, options, now);
        self.keeper->joined(folder);
        // While another copy of this user writes the folder's history, this one keeps what that
        // one has not written yet; once it ends, that is written here without waiting for a line.
        auto *takeOver = new QTimer(&self);
        QObject::connect(takeOver, &QTimer::timeout, &self, [&self] {
            guarded(self, [](Worker &worker) {
                if (worker.keeper)
                    worker.keeper->takeOver();
            });
        });
        takeOver->start(takeOverEvery);
    });
}

void KeeperThread::shown(const QStringList &lines, const QDateTime &arrived)
{
    post(m_worker, [lines, arrived](Worker &self) {
        if (self.keeper)
            self.keeper->shown(lines, arrived);
    });
}

bool KeeperThread::flush(int ms) const
{
    // Shared: a wait that gives up must not leave the thread releasing a semaphore that is gone.
    const auto done = std::make_shared<QSemaphore>();
    post(m_worker, [done](Worker &) { done->release(); });
    return done->tryAcquire(1, ms);
}

} // namespace history
