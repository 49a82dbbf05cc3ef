#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGINT, SIGTERM and SIGHUP (the end of a terminal or desktop session) into a Qt signal
// delivered on the event loop, so that a copy can leave the chat before it ends.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // True once one of the signals has come, before the event loop delivers it: for work that
    // runs before the loop (a join waiting for a lock) and must end at once.
    bool terminationPending() const;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
