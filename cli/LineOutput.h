#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cli {

// Writes whole lines in UTF-8 to a file descriptor, unbuffered: each call is one write, so that a
// script reading the other end sees the lines as soon as they are printed, and a long conversation
// costs one write per batch rather than one per line. On a terminal, control characters that
// another copy put into the log are shown as U+FFFD instead of reaching the terminal as commands.
class LineOutput {
public:
    explicit LineOutput(int fd);
    void writeLine(const QString &line) const;
    void writeLines(const QStringList &lines) const;

    static QString terminalSafe(const QString &text);

private:
    mutable QByteArray m_buffer; // reused by every write
    int m_fd;
    bool m_terminal;
};

} // namespace cli
