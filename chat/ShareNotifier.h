#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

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
    void stop();

    bool active() const { return m_pid > 0; }
    QString problem() const { return m_problem; }

signals:
    void changed();
    // The server turned the request down (or the watch failed): polls alone from here on.
    void refused(const QString &problem);

private:
    void onReadable();

    pid_t m_pid = -1;
    int m_readFd = -1;
    QSocketNotifier *m_readable = nullptr;
    QString m_problem;
};

} // namespace chat
