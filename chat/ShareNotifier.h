#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace chat {

// The file server's own notices of changes in the chat folder, where the folder is on an SMB
// share whose server sends them: other machines' lines then arrive when written, not at the next
// poll. Elsewhere (a local disk, NFS) and when the server refuses, it says so and does nothing.
// The wait for the server never holds up the thread it lives on, nor a leave or the program's end.
class ShareNotifier : public QObject {
    Q_OBJECT
public:
    explicit ShareNotifier(QObject *parent = nullptr);
    ~ShareNotifier() override;

    // Starts waiting for the server's notices on `dir`; false, with the reason in problem(), where
    // none can come. CZATOWIK_NO_PUSH=1 in the environment leaves them unasked, to compare.
    bool watch(const QString &dir);
    // Ends the watch, and any retry of a watch the server ended.
    void stop();

    // After the server ended a watch (a restart of the server ends every one), it is asked again
    // after this long, then twice as long each time it fails again, up to RetryMaxMs.
    static constexpr int RetryFirstMs = 5000;
    static constexpr int RetryMaxMs = 300000;

    bool active() const { return m_pid > 0; }
    QString problem() const { return m_problem; }

signals:
    void changed();
    // The server turned the request down (or the watch failed): polls alone until the watch,
    // asked again later, is taken up.
    void refused(const QString &problem);

private:
    bool start();
    void end();
    void onReadable();
    void retryLater();

    pid_t m_pid = -1;
    int m_readFd = -1;
    QSocketNotifier *m_readable = nullptr;
    QString m_problem;
    QString m_dir;
    QTimer *m_retry = nullptr;
    int m_retryMs = RetryFirstMs;
};

} // namespace chat
