#pragma once

#include <QTimer>

// A timer that, like the component library's, is not restarted by switching it on while it is on.
class Timer : public QTimer {
    Q_OBJECT
public:
    explicit Timer(int intervalMs, QObject *parent = nullptr) : QTimer(parent) { setInterval(intervalMs); }
    bool enabled() const { return isActive(); }
    void setEnabled(bool on)
    {
        if (on && !isActive())
            start();
        else if (!on)
            stop();
    }
};
