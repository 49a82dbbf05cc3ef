#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

// For a check that runs inside a modal window: past `ms`, every modal window still open is
// closed, so that a failed check (which leaves the window open) ends the test, not hangs it
// until CTest's timeout. fired() tells the test that the window did not close by itself.
class ModalGuard {
public:
    static constexpr int DefaultMs = 10000;

    explicit ModalGuard(int ms = DefaultMs)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            m_fired = true;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            m_timer.start(100); // the next one, where modal windows were nested
        });
        m_timer.start(ms);
    }
    ModalGuard(const ModalGuard &) = delete;
    ModalGuard &operator=(const ModalGuard &) = delete;

    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};
