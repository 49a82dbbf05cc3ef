#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A desktop of the test's own: its application entries and default applications, in fresh
// folders that the XDG variables point at. The desktop's registry reads these once per process,
// so create the fixture before anything asks it, and write every entry before the first question.
class FakeDesktop {
public:
    FakeDesktop()
    {
        for (const char *folder : {"data-home/applications", "data-dir/applications", "config-home", "config-dir"})
            QDir(m_dir.path()).mkpath(QLatin1String(folder));
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data-home")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", m_dir.filePath(QStringLiteral("data-dir")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config-home")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", m_dir.filePath(QStringLiteral("config-dir")).toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

    // An application entry installed system-wide, "[Desktop Entry]" and the lines given.
    void addEntry(const QString &id, const QByteArray &lines)
    {
        write(QStringLiteral("data-dir/applications/") + id,
              "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + '\n' + lines);
    }
    // The user's default application for each type, as the desktop's settings keep them.
    void setDefaults(const QByteArray &lines)
    {
        write(QStringLiteral("config-home/mimeapps.list"), "[Default Applications]\n" + lines);
    }

private:
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(QDir(m_dir.path()).filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    QTemporaryDir m_dir;
};
