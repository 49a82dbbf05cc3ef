#pragma once

#include "chat/ChatSession.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/Error.h"
#include "tests/support/Files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

// The conversation in the log at `path` as copies show it: its lines without the banner.
inline QStringList loggedLines(const QString &path)
{
    const QStringList lines = store::cp1250::decode(fileBytes(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.mid(store::ChatLog::bannerLines().size());
}

// Appends bytes to the log as another copy does: a copy that reads the log at that moment turns
// the append away, and a copy tries again. False, saying why, where the log refused them otherwise.
[[nodiscard]] inline bool appendAsAnotherCopy(const QString &logPath, QByteArrayView bytes)
{
    const QDeadlineTimer deadline(10000);
    for (;;) {
        try {
            store::ChatLog(logPath).append(bytes);
            return true;
        } catch (const store::FileError &e) {
            if (e.code() != store::FileError::SharingViolation || deadline.hasExpired()) {
                qWarning("the log refused the lines: %s", e.what());
                return false;
            }
        } catch (const std::exception &e) {
            qWarning("the log refused the lines: %s", e.what());
            return false;
        }
        QThread::msleep(2);
    }
}

// A chat folder "chat" in a fresh temporary root, with the paths of its two files, and what
// another copy pointed at it would see.
class ChatFolder {
public:
    bool isValid() const { return m_root.isValid(); }
    QString root() const { return m_root.path(); }
    QString rootPath(const QString &name) const { return m_root.filePath(name); }
    QString chatDir() const { return m_root.filePath(QStringLiteral("chat")); }
    QString registryPath() const { return chatDir() + QStringLiteral("/Set.usr"); }
    QString logPath() const { return chatDir() + QStringLiteral("/Cache.ch"); }

    // Empties the root and makes the chat folder anew; false when that failed.
    bool reset()
    {
        QDir root(m_root.path());
        return root.removeRecursively() && root.mkpath(QStringLiteral("chat"));
    }

    // The user list as another copy would read it; empty when the folder is refused.
    QStringList usersSeenByOthers() const
    {
        chat::ChatSession other;
        return other.acceptDirectory(chatDir()) ? other.users() : QStringList();
    }

private:
    QTemporaryDir m_root;
};
