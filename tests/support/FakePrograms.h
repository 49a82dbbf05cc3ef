#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A PATH holding only small scripts that stand in for desktop programs. Each script notes its
// name and arguments in a log, so a test can see which program a start reached. PATH is restored
// when the fixture goes.
class FakePrograms {
public:
    FakePrograms() : m_oldPath(qgetenv("PATH")) { qputenv("PATH", m_dir.path().toLocal8Bit()); }
    ~FakePrograms() { qputenv("PATH", m_oldPath); }
    FakePrograms(const FakePrograms &) = delete;
    FakePrograms &operator=(const FakePrograms &) = delete;

    bool isValid() const { return m_dir.isValid(); }

    // Only shell built-ins: the scripts run with this PATH, which holds no tools.
    void install(const QString &name)
    {
        write(name, "#!/bin/sh\necho \"${0##*/} $*\" >> '" + logPath().toLocal8Bit() + "'\n", true);
    }
    // Marked executable, but no program the system can start.
    void installBroken(const QString &name) { write(name, "no program here\n", true); }
    // A file of that name that is not executable.
    void installPlainFile(const QString &name) { write(name, "#!/bin/sh\n", false); }

    // "name args" of every start so far, trimmed, in order.
    QStringList started() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                lines << QString::fromLocal8Bit(line.trimmed());
        }
        return lines;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("started.log")); }

    void write(const QString &name, const QByteArray &content, bool executable)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(content);
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        file.setPermissions(permissions);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
