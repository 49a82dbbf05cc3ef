#pragma once

#include "app/Attention.h"

#include <QList>

// Stands for the desktop's notifications: keeps what it was told in the test's own lists, which
// outlive it (the window that owns it may go first).
struct RecordingNotifier : attention::Notifier {
    explicit RecordingNotifier(QList<attention::Notice> *shown, int *withdrawn = nullptr)
        : m_shown(shown), m_withdrawn(withdrawn)
    {
    }
    void show(const attention::Notice &notice) override { m_shown->append(notice); }
    void withdraw() override
    {
        if (m_withdrawn)
            ++*m_withdrawn;
    }

private:
    QList<attention::Notice> *m_shown;
    int *m_withdrawn;
};
