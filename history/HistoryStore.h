#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace history {

// One line of a kept conversation, with the local time at which this copy showed it.
struct Line {
    QDateTime arrived;
    QString text;
    bool operator==(const Line &) const = default;
};

struct Conversation {
    QString path;      // the file that holds it
    QString folder;    // the chat folder, absolute
    QDateTime started; // when its first line arrived
    QDateTime last;    // when its last line arrived
};

// The conversations this machine's user has seen, one file each in a folder of their own that
// only that user can read. A file is UTF-8 text: two header lines, then one line per chat line,
// "yyyy-MM-dd HH:mm:ss", a tab, and the line as shown. The shared log stays without times.
class HistoryStore {
public:
    explicit HistoryStore(QString dir);
    // $XDG_DATA_HOME/Czatowik/historia (~/.local/share/... when that is not set).
    static QString defaultDir();
    const QString &dir() const { return m_dir; }

    // The latest begun first.
    QList<Conversation> conversations() const;
    // The conversation of a chat folder last written to, if there is one.
    std::optional<Conversation> latestIn(const QString &folder) const;
    QList<Line> read(const QString &path) const;
    // The same without holding them all: a long conversation is walked line by line.
    void forEachLine(const QString &path, const std::function<void(const QDateTime &, const QString &)> &each) const;

    // The lines of a conversation file from byte `from` on (0: from its start, header included),
    // whole lines only; returns where the next read goes on, or -1 when it cannot be read.
    qint64 readFrom(const QString &path, qint64 from,
                    const std::function<void(const QDateTime &, const QString &)> &each) const;
    // Cuts off what follows `size`: the piece of a line that a writer killed mid-write left.
    bool cutTo(const QString &path, qint64 size) const;
    // The file whose lock gives the right to write `folder`'s history on this machine (made with
    // the history folder); empty when the folder cannot be made.
    QString writerLockFile(const QString &folder) const;

    // A new, empty conversation file (mode 0600, in a folder of mode 0700); empty on failure.
    QString create(const QString &folder, const QDateTime &started) const;
    // Appends them in order; false when the file could not take them.
    bool append(const QString &path, const QList<Line> &lines) const;

    // Deletes the conversations whose last line is older than `days` days; returns how many.
    int removeOlderThan(int days, const QDateTime &now = QDateTime::currentDateTime()) const;

    static QString absoluteFolder(const QString &folder);

private:
    bool makeDir() const;
    QString m_dir;
};

} // namespace history
