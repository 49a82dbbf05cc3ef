#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Points the user's data folder (XDG_DATA_HOME, where the history goes) at a fresh folder for the
// test's lifetime, so that a test which joins a chat leaves nothing in the user's home.
class TempDataHome {
public:
    TempDataHome() : m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME")), m_was(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
    }
    ~TempDataHome()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_was);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TempDataHome(const TempDataHome &) = delete;
    TempDataHome &operator=(const TempDataHome &) = delete;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_was;
};
